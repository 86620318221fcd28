#pragma once

// The polling task's schedule, kept apart from the checks so that tests can run it
// through many ticks on a fake clock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "update/poll_scheduler.h"

namespace larkspan {

// A periodic timer that keeps its own period from the moment it is made: ticks fall
// due at start + k * period. A tick that fell due while the caller was busy is taken
// at once; ticks never pile up, so at most one is pending and missed ones are dropped.
class PollTicker {
 public:
  explicit PollTicker(const PollScheduler& scheduler);
  // Returns when a tick is due: at once when one is pending, otherwise at the next one.
  void waitForTick();

 private:
  const PollScheduler& scheduler_;
  std::chrono::nanoseconds period_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point next_;
};

// One check at once, then one per tick of a ticker started when that check returned.
// With `checks` given it stops after that many (tests); the polling task gives none,
// and the loop then runs for as long as the process lives.
void runPollSchedule(const PollScheduler& scheduler, const std::function<void()>& check,
                     std::optional<std::uint64_t> checks = std::nullopt);

}  // namespace larkspan
