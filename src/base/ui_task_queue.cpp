#include "base/ui_task_queue.h"

#include <utility>

namespace larkspan {

UiTaskQueue::UiTaskQueue(Task wake) : wake_(std::move(wake)) {}

void UiTaskQueue::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_();
}

void UiTaskQueue::postOrRun(Task task) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  bool idle = false;
  if (!draining_) {
    std::lock_guard lock(mutex_);
    idle = tasks_.empty();
  }
  if (!idle) {
    post(std::move(task));
    return;
  }
  // A task posted from here on comes after this one, as it would behind a posted one,
  // and cannot start before this one returns. A wake-up that the task's own modal loop
  // delivered met the drain flag and was spent: ask for another, and leave the tasks to
  // the loop, not to this caller, which may be an event handler where a modal box
  // must not open.
  draining_ = true;
  if (task) task();
  draining_ = false;
  bool queued = false;
  {
    std::lock_guard lock(mutex_);
    queued = !tasks_.empty();
  }
  if (queued) wake_();
}

void UiTaskQueue::runPending() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (draining_) return;  // a modal loop inside a task; the outer drain takes the rest
  draining_ = true;
  for (;;) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    if (task) task();
  }
  draining_ = false;
}

}  // namespace larkspan
