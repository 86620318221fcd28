#include "base/one_shot_timer.h"

#include <thread>
#include <utility>

namespace larkspan {

void startOneShotTimer(std::chrono::nanoseconds delay, Task task) {
  std::thread([delay, task = std::move(task)] {
    std::this_thread::sleep_for(delay);
    task();
  }).detach();
}

}  // namespace larkspan
