#include "update/poll_ticker.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

namespace larkspan {

// A period below one nanosecond would leave no grid to keep to.
PollTicker::PollTicker(const PollScheduler& scheduler)
    : scheduler_(scheduler),
      period_(std::max(scheduler.period, std::chrono::nanoseconds(1))),
      start_(scheduler.now()),
      next_(start_ + period_) {}

void PollTicker::waitForTick() {
  auto now = scheduler_.now();
  while (now < next_) {
    scheduler_.sleepUntil(next_);
    now = scheduler_.now();
  }
  // The tick at next_ is taken now; those between it and now found it still pending
  // and were dropped. The next one is the first grid point after now.
  next_ = start_ + period_ * ((now - start_) / period_ + 1);
}

void runPollSchedule(const PollScheduler& scheduler, const std::function<void()>& check,
                     std::optional<std::uint64_t> checks) {
  if (checks && *checks == 0) return;
  check();
  PollTicker ticker(scheduler);
  for (std::uint64_t done = 1; !checks || done < *checks; ++done) {
    ticker.waitForTick();
    check();
  }
}

PollScheduler realPollScheduler(std::chrono::nanoseconds period) {
  PollScheduler scheduler;
  scheduler.period = period;
  scheduler.unixSeconds = [] {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  scheduler.now = [] { return std::chrono::steady_clock::now(); };
  scheduler.sleepUntil = [](std::chrono::steady_clock::time_point until) {
    // libstdc++ sleeps once for a steady clock, and on Windows that sleep can end a
    // fraction of a millisecond before the time point.
    while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_until(until);
  };
  scheduler.startTask = [](Task task) {
    // Without a thread there are no version checks, which is as silent as a check
    // that fails; the shell itself goes on.
    try {
      std::thread(std::move(task)).detach();
    } catch (const std::system_error&) {
    }
  };
  return scheduler;
}

}  // namespace larkspan
