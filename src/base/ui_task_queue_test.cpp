#include "base/ui_task_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

namespace larkspan {
namespace {

TEST(UiTaskQueue, RunsTasksQueuedBeforeTheLoopInOrder) {
  int wakes = 0;
  UiTaskQueue queue([&] { ++wakes; });
  std::vector<int> ran;
  for (int i = 0; i < 3; ++i) queue.post([&, i] { ran.push_back(i); });
  EXPECT_TRUE(ran.empty()) << "post must not run a task itself";
  EXPECT_EQ(wakes, 3);
  queue.runPending();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

// A message box inside a task spins a modal loop that delivers wake-ups; the tasks
// queued meanwhile must wait for the box's task to return, then run in order.
TEST(UiTaskQueue, ModalLoopInsideATaskRunsNothingUntilTheTaskReturns) {
  UiTaskQueue* self = nullptr;
  UiTaskQueue queue([&] {});
  self = &queue;
  std::vector<std::string> ran;
  queue.post([&] {
    ran.push_back("box opens");
    self->post([&] { ran.push_back("reload"); });
    self->post([&] { ran.push_back("hand-off"); });
    self->runPending();  // the modal loop's wake-up
    ran.push_back("box answered");
  });
  queue.post([&] { ran.push_back("queued before the box"); });
  queue.runPending();
  EXPECT_EQ(ran,
            (std::vector<std::string>{"box opens", "box answered", "queued before the box", "reload", "hand-off"}));
}

TEST(UiTaskQueue, TaskPostedByARunningTaskRunsInTheSameDrain) {
  UiTaskQueue* self = nullptr;
  UiTaskQueue queue([] {});
  self = &queue;
  int ran = 0;
  queue.post([&] { self->post([&] { ++ran; }); });
  queue.runPending();
  EXPECT_EQ(ran, 1);
}

// postOrRun saves the bridge a turn of the loop, but only where running at once is
// what the queue would have done anyway.
TEST(UiTaskQueue, PostOrRunRunsAtOnceOnlyWhenNothingWaitsOrRuns) {
  int wakes = 0;
  UiTaskQueue queue([&] { ++wakes; });
  std::vector<std::string> ran;

  queue.postOrRun([&] { ran.push_back("alone"); });
  EXPECT_EQ(ran, (std::vector<std::string>{"alone"}));
  EXPECT_EQ(wakes, 0);

  ran.clear();
  queue.post([&] { ran.push_back("queued first"); });
  queue.postOrRun([&] { ran.push_back("behind it"); });
  EXPECT_TRUE(ran.empty()) << "must not overtake a queued task";
  queue.runPending();
  EXPECT_EQ(ran, (std::vector<std::string>{"queued first", "behind it"}));

  ran.clear();
  queue.post([&] {
    queue.postOrRun([&] { ran.push_back("from inside a task"); });
    ran.push_back("the task returns");
  });
  queue.runPending();
  EXPECT_EQ(ran, (std::vector<std::string>{"the task returns", "from inside a task"}));
}

// A task run at once that spins a modal loop: a task posted meanwhile waits for it and
// is left to the loop (a new wake-up), not run by the caller, an event handler.
TEST(UiTaskQueue, PostOrRunLeavesTasksPostedDuringItToTheLoop) {
  int wakes = 0;
  UiTaskQueue queue([&] { ++wakes; });
  std::vector<std::string> ran;
  queue.postOrRun([&] {
    ran.push_back("box opens");
    queue.post([&] { ran.push_back("offer from the polling thread"); });
    queue.runPending();  // the modal loop's wake-up, spent on the drain flag
    ran.push_back("box answered");
  });
  EXPECT_EQ(ran, (std::vector<std::string>{"box opens", "box answered"}));
  EXPECT_EQ(wakes, 2) << "the spent wake-up must be asked for again";
  queue.runPending();
  EXPECT_EQ(ran.back(), "offer from the polling thread");
}

// Many posting threads against one UI thread that drains whenever it is woken: none
// lost, each thread's tasks in its posting order, never two tasks at once.
TEST(UiTaskQueue, ManyPostersOneUiThread) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 5000;
  std::mutex wakeMutex;
  std::condition_variable wakeCv;
  bool woken = false;
  UiTaskQueue queue([&] {
    std::lock_guard lock(wakeMutex);
    woken = true;
    wakeCv.notify_one();
  });

  std::vector<int> lastSeen(kThreads, -1);  // UI thread only
  int orderFaults = 0;
  int total = 0;
  std::atomic<int> running{0};
  std::atomic<int> overlaps{0};

  std::thread ui([&] {
    while (total < kThreads * kPerThread) {
      {
        std::unique_lock lock(wakeMutex);
        wakeCv.wait_for(lock, std::chrono::milliseconds(50), [&] { return woken; });
        woken = false;
      }
      queue.runPending();
    }
  });
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        queue.post([&, t, i] {
          if (running.fetch_add(1) != 0) overlaps.fetch_add(1);
          if (i != lastSeen[t] + 1) ++orderFaults;
          lastSeen[t] = i;
          ++total;
          running.fetch_sub(1);
        });
      }
    });
  }
  for (auto& p : posters) p.join();
  ui.join();
  EXPECT_EQ(total, kThreads * kPerThread);
  EXPECT_EQ(orderFaults, 0);
  EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
}  // namespace larkspan
