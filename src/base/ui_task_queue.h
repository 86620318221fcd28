#pragma once

#include <deque>
#include <mutex>

#include "base/task.h"
#include "base/thread_checker.h"

namespace larkspan {

// The UI thread's queue behind postToUiThread. Tasks run one at a time in the order
// they were posted; a task never starts while another is still running, also when
// the running task spins a modal loop that delivers wake-ups (a message box): the
// nested drain returns at once and the outer drain takes the rest when the task ends.
class UiTaskQueue {
 public:
  // `wake` asks the UI thread to call runPending() soon; it is called on the posting
  // thread after every post and must survive a modal loop.
  explicit UiTaskQueue(Task wake);

  UiTaskQueue(const UiTaskQueue&) = delete;
  UiTaskQueue& operator=(const UiTaskQueue&) = delete;

  // Any thread. Never blocks on a running task.
  void post(Task task);

  // UI thread only. Runs the task at once when nothing is queued and no task is
  // running, which is the moment it would run if posted: it saves a turn of the
  // thread's loop. Otherwise posts it behind the others.
  void postOrRun(Task task);

  // UI thread only. Runs queued tasks until the queue is empty; does nothing when
  // called from inside a task.
  void runPending();

 private:
  Task wake_;
  std::mutex mutex_;
  std::deque<Task> tasks_;
  bool draining_ = false;  // touched on the UI thread only
  ThreadChecker uiThread_;
};

}  // namespace larkspan
