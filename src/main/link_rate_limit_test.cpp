/*
 * Checks the link limit against times the tests make up, so nothing sleeps and the results do not
 * hang on the machine's speed. One test replays short scripts, each on a fresh limit, and compares
 * the answer at every step. The other sends a long run of links through a single limit and checks
 * only how many opened.
 */
#include "main/link_rate_limit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace larkspan {
namespace {

using namespace std::chrono_literals;
using Clock = LinkRateLimit::Clock;

// One step of a script: at this time after the start, this link, and whether it opens.
struct Step {
  // Steps stand in order of time, equal times allowed, because admit() needs a `now` that never
  // goes back.
  std::chrono::milliseconds at;
  const char* link;
  bool opens;
};

// Both limits are inclusive, so the scripts step to either side of them: after a full burst 999 ms
// is too early and 1000 ms passes; a repeat fails at 1999 ms and passes at 2000 ms. Two seconds
// after a full burst restAt_ is still 3 s ahead, so two links fit and the third finds it 5 s
// ahead.
TEST(LinkRateLimit, FiveAtOnceThenOneASecondAndTheSameLinkOnceInTwoSeconds) {
  const struct {
    // Names what is broken when the case fails, not what is expected; the failure message starts
    // with it.
    const char* fault;
    std::vector<Step> steps;
  } cases[] = {
      {"the burst is not five",
       {{0ms, "a", true},
        {0ms, "b", true},
        {0ms, "c", true},
        {0ms, "d", true},
        {0ms, "e", true},
        {0ms, "f", false},
        {999ms, "g", false}}},
      {"no link a second after the burst",
       {{0ms, "a", true},
        {0ms, "b", true},
        {0ms, "c", true},
        {0ms, "d", true},
        {0ms, "e", true},
        {1000ms, "f", true},
        {1000ms, "g", false},
        {1999ms, "h", false},
        {2000ms, "i", true}}},
      {"the burst does not come back after a rest",
       {{0ms, "a", true},
        {0ms, "b", true},
        {0ms, "c", true},
        {0ms, "d", true},
        {0ms, "e", true},
        {5000ms, "f", true},
        {5000ms, "g", true},
        {5000ms, "h", true},
        {5000ms, "i", true},
        {5000ms, "j", true},
        {5000ms, "k", false}}},
      {"the burst comes back only as fast as the interval",
       {{0ms, "a", true},
        {0ms, "b", true},
        {0ms, "c", true},
        {0ms, "d", true},
        {0ms, "e", true},
        {2000ms, "f", true},
        {2000ms, "g", true},
        {2000ms, "h", false}}},
      {"one link a second never runs out",
       {{0ms, "a", true},
        {1000ms, "b", true},
        {2000ms, "c", true},
        {3000ms, "d", true},
        {4000ms, "e", true},
        {5000ms, "f", true},
        {6000ms, "g", true},
        {7000ms, "h", true}}},
      {"the same link opened twice within two seconds",
       {{0ms, "a", true}, {100ms, "a", false}, {1999ms, "a", false}, {2000ms, "a", true}, {2000ms, "a", false}}},
      {"a dropped repeat counted against the limit",
       {{0ms, "a", true},
        {0ms, "a", false},
        {0ms, "a", false},
        {0ms, "a", false},
        {0ms, "a", false},
        {0ms, "b", true},
        {0ms, "c", true},
        {0ms, "d", true},
        {0ms, "e", true}}},
      {"a link dropped by the limit blocked its later opening",
       {{0ms, "a", true},
        {0ms, "b", true},
        {0ms, "c", true},
        {0ms, "d", true},
        {0ms, "e", true},
        {0ms, "f", false},
        {1000ms, "f", true}}},
      {"links told apart by less than their whole text",
       {{0ms, "https://x.example/a", true}, {0ms, "https://x.example/a?", true}, {0ms, "https://x.example/A", true}}},
  };
  for (const auto& c : cases) {
    // A new limit for each case, or the burst one script spent would drop the next one's links.
    LinkRateLimit limit;
    const Clock::time_point start = Clock::time_point() + 1h;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      // The step's index is printed because a script may repeat the same link at the same time.
      EXPECT_EQ(limit.admit(step.link, start + step.at), step.opens)
          << c.fault << ": step " << i << " (" << step.link << " at " << step.at.count() << " ms)";
    }
  }
}

TEST(LinkRateLimit, AFloodOpensOnlyWhatTheRatesAllow) {
  // 2,000 links a millisecond apart, then the same 2,000 again: 5 + 1 per second.
  LinkRateLimit limit;
  const Clock::time_point start = Clock::time_point() + 1h;
  int opened = 0;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 2000; ++i) {
      // The second round brings each link back exactly 2000 ms later, when the same-link gap has
      // just ended, so only the rate drops links here. The bool adds 0 or 1.
      opened += limit.admit("https://flood.example/" + std::to_string(i),
                            start + std::chrono::milliseconds(round * 2000 + i));
    }
  }
  // The first five links, at 0 to 4 ms, put restAt_ at 5 s, so the next passes at 1000 ms, when
  // that is 4 s ahead. The last call comes at 3999 ms, just before a ninth could open.
  EXPECT_EQ(opened, 5 + 3);  // at 1, 2 and 3 s
}

}  // namespace
}  // namespace larkspan
