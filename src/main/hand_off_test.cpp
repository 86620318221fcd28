#include "main/hand_off.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "main/testing/test_fakes.h"

namespace larkspan {
namespace {

using testing::FakeWindow;
using testing::Journal;

// Lets the callers go together once all are there. Not std::latch: the Windows build's
// C++ library waits on atomics without futexes and has missed the latch's wake-up under
// Wine, leaving the test hung.
class StartGate {
 public:
  explicit StartGate(int callers) : waiting_(callers) {}
  void arriveAndWait() {
    std::unique_lock lock(mutex_);
    if (--waiting_ == 0) allThere_.notify_all();
    allThere_.wait(lock, [this] { return waiting_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable allThere_;
  int waiting_;
};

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
    StartGate start(kCallers);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&] {
        start.arriveAndWait();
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
