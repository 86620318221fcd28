/*
 * Checks the two recovery rules as plain values, with no waiting. The schedule is read one call at
 * a time, while the crash counter is fed a list of times and its whole series of answers is
 * compared, so a stop that comes too early fails just like one that comes too late.
 */
#include "main/recovery_policy.h"

#include <gtest/gtest.h>

#include <vector>

namespace larkspan {
namespace {

using namespace std::chrono_literals;

TEST(RetrySchedule, DoublesFromTwoSecondsThenStaysAtThirty) {
  RetrySchedule schedule;
  std::vector<long> delays;
  for (int i = 0; i < 7; ++i) delays.push_back(static_cast<long>(schedule.nextDelay().count()));
  EXPECT_EQ(delays, (std::vector<long>{2, 4, 8, 16, 30, 30, 30}));
}

TEST(RetrySchedule, ASuccessStartsItOver) {
  RetrySchedule schedule;
  for (int i = 0; i < 6; ++i) schedule.nextDelay();
  schedule.reset();
  EXPECT_EQ(schedule.nextDelay(), 2s);
  EXPECT_EQ(schedule.nextDelay(), 4s);
}

TEST(CrashCounter, TheThirdEndWithinAMinuteStops) {
  const RecoveryClock::time_point t0{};
  struct Case {
    const char* fault;  // what a wrong counter would do
    std::vector<RecoveryClock::duration> ends;
    std::vector<bool> stops;
  };
  // An end exactly 60 s old is dropped: at 60s the one at 0s goes and two remain, while at 59999ms
  // all three still count. In the fourth case 70s drops only 0s, so 40s, 70s and 90s make three.
  const Case cases[] = {
      {"stops before the third", {0s, 1s, 2s}, {false, false, true}},
      {"counts ends a minute old", {0s, 30s, 60s}, {false, false, false}},
      {"a minute is not inclusive at its far end", {0s, 59s, 59999ms}, {false, false, true}},
      {"forgets only the oldest end", {0s, 40s, 70s, 90s}, {false, false, false, true}},
      {"keeps counting after it stopped", {0s, 1s, 2s, 3s, 4s}, {false, false, true, false, false}},
      {"spaced ends never stop", {0s, 61s, 122s, 183s}, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    CrashCounter counter;
    std::vector<bool> stops;
    for (const auto at : c.ends) stops.push_back(counter.countAndCheck(t0 + at));
    EXPECT_EQ(stops, c.stops) << c.fault;
  }
}

}  // namespace
}  // namespace larkspan
