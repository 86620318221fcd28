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

void UiTaskQueue::runPending() {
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
