#include "update/poll_ticker.h"

#include <gtest/gtest.h>

#include <vector>

namespace larkspan {
namespace {

using std::chrono::seconds;
using TimePoint = std::chrono::steady_clock::time_point;

// A clock that only moves when a check takes time or the ticker sleeps. `wake`
// decides where a sleep ends: on time, late, or early (a spurious wake-up).
struct FakeClock {
  TimePoint now = TimePoint(seconds(1000));
  std::function<TimePoint(TimePoint now, TimePoint until)> wake = [](TimePoint, TimePoint until) { return until; };

  PollScheduler scheduler(std::chrono::nanoseconds period) {
    PollScheduler s;
    s.period = period;
    s.now = [this] { return now; };
    s.sleepUntil = [this](TimePoint until) { now = std::max(now, wake(now, until)); };
    return s;
  }
};

// Runs `durations.size()` checks, check i taking durations[i]; returns when each one
// started, in seconds after the first.
std::vector<long> checkStarts(FakeClock& clock, const std::vector<long>& durations) {
  const PollScheduler scheduler = clock.scheduler(seconds(300));
  const TimePoint origin = clock.now;
  std::vector<long> starts;
  runPollSchedule(
      scheduler,
      [&] {
        starts.push_back(std::chrono::duration_cast<seconds>(clock.now - origin).count());
        clock.now += seconds(durations[starts.size() - 1]);
      },
      durations.size());
  return starts;
}

TEST(PollSchedule, KeepsItsOwnPeriodAndNeverPilesTicksUp) {
  const struct {
    std::vector<long> durations;
    std::vector<long> starts;
    std::string_view rule;
  } cases[] = {
      {{0, 0, 0, 0}, {0, 300, 600, 900}, "first check at once, then one per period"},
      {{7, 0, 0, 0}, {0, 307, 607, 907}, "the ticker starts when the first check returned"},
      {{7, 8, 9, 0}, {0, 307, 607, 907}, "later checks' durations do not shift the grid"},
      {{0, 450, 0, 0}, {0, 300, 750, 900}, "a tick that fell due during a check is taken as it returns"},
      {{0, 1000, 0, 0}, {0, 300, 1300, 1500}, "at most one tick pending: the missed ones are dropped"},
      {{0, 300, 0, 0}, {0, 300, 600, 900}, "a check that ends exactly on a tick takes it at once"},
      {{8000, 0, 0}, {0, 8300, 8600}, "a slow first check still starts the ticker only when it returned"},
  };
  for (const auto& c : cases) {
    FakeClock clock;
    EXPECT_EQ(checkStarts(clock, c.durations), c.starts) << c.rule;
  }
}

TEST(PollSchedule, WakesUpOnTheGridWhateverTheSleepDoes) {
  {
    FakeClock clock;
    clock.wake = [](TimePoint now, TimePoint until) { return now + (until - now) / 2 + std::chrono::nanoseconds(1); };
    EXPECT_EQ(checkStarts(clock, {0, 0, 0}), (std::vector<long>{0, 300, 600})) << "early wake-ups sleep again";
  }
  {
    FakeClock clock;
    clock.wake = [](TimePoint, TimePoint until) { return until + seconds(50); };
    EXPECT_EQ(checkStarts(clock, {0, 0, 0, 0}), (std::vector<long>{0, 350, 650, 950}))
        << "a late wake-up takes its tick late; the next one stays on the grid";
  }
}

TEST(PollSchedule, ZeroChecksRunNothingAndAZeroPeriodDoesNotStopTheLoop) {
  FakeClock clock;
  int checks = 0;
  runPollSchedule(
      clock.scheduler(seconds(300)), [&] { ++checks; }, 0);
  EXPECT_EQ(checks, 0);
  runPollSchedule(
      clock.scheduler(seconds(0)), [&] { ++checks; }, 5);
  EXPECT_EQ(checks, 5);
}

}  // namespace
}  // namespace larkspan
