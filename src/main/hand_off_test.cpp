#include "main/hand_off.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "main/testing/test_fakes.h"

namespace larkspan {
namespace {

using testing::FakeWindow;
using testing::Journal;

TEST(HandOff, QueuesTheNavigationOnceAndNeverNavigatesItself) {
  Journal journal;
  auto window = std::make_shared<FakeWindow>(journal);
  HandOff handOff(window, "https://app.example/?source=windows-exe&wv=1&splash=native");
  handOff.run();
  handOff.run();
  EXPECT_EQ(journal.entries(), std::vector<std::string>{"postToUiThread"});
  window->runTasks();
  window->dropReferences();
  handOff.run();
  EXPECT_EQ(journal.entries(),
            (std::vector<std::string>{"postToUiThread",
                                      "navigate https://app.example/?source=windows-exe&wv=1&splash=native"}));
}

// The page (UI thread) and the fallback timer (its own thread) may meet: however many
// callers arrive at once, exactly one navigation is queued.
TEST(HandOff, ConcurrentCallersQueueExactlyOneNavigation) {
  for (int round = 0; round < 50; ++round) {
    Journal journal;
    auto window = std::make_shared<FakeWindow>(journal);
    HandOff handOff(window, "u");
    constexpr int kCallers = 8;
    std::latch start(kCallers);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&] {
        start.arrive_and_wait();
        handOff.run();
      });
    }
    for (auto& t : callers) t.join();
    ASSERT_EQ(window->queuedTasks(), 1u) << "round " << round;
    window->dropReferences();
  }
}

}  // namespace
}  // namespace larkspan
