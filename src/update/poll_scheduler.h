#pragma once

// The polling task's clocks and thread, apart from the update service so that the
// ticker takes them without it.

#include <chrono>
#include <cstdint>
#include <functional>

#include "base/task.h"

namespace larkspan {

// Time and threads of the polling task, injectable so that tests run many ticks in
// milliseconds. realPollScheduler() is what the program uses.
struct PollScheduler {
  std::chrono::nanoseconds period = std::chrono::seconds(300);
  std::function<std::int64_t()> unixSeconds;                   // wall clock, for t=
  std::function<std::chrono::steady_clock::time_point()> now;  // for the ticker
  std::function<void(std::chrono::steady_clock::time_point)> sleepUntil;
  std::function<void(Task)> startTask;  // runs the loop on a thread of its own
};
PollScheduler realPollScheduler(std::chrono::nanoseconds period);

}  // namespace larkspan
