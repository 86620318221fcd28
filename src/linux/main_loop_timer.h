#pragma once

// The launch's one-shot timers on Linux: a source on the UI thread's main loop, not a
// thread that would only sleep until it fires.

#include <chrono>

#include "base/task.h"

namespace larkspan::desktop_linux {

// Runs `task` once on the default main context (the UI thread's), `delay` from now,
// rounded up to the millisecond; any thread may start one. Nothing keeps, stops or
// waits for it: it ends with the task, or with the process.
void startMainLoopTimer(std::chrono::nanoseconds delay, Task task);

}  // namespace larkspan::desktop_linux
