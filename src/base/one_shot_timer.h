#pragma once

#include <chrono>

#include "base/task.h"

namespace larkspan {

// Runs `task` once, `delay` from now, on a thread of its own. Nothing keeps, stops or
// waits for the timer: it ends with the task, or with the process.
void startOneShotTimer(std::chrono::nanoseconds delay, Task task);

}  // namespace larkspan
