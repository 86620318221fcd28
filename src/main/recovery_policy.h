#pragma once

// The two clocks of the shell's recovery, as pure values: how long to wait before the
// next retry of a page that could not be loaded, and when a page that keeps dying has
// died too often to load again.

#include <chrono>
#include <deque>

namespace larkspan {

using RecoveryClock = std::chrono::steady_clock;

// 2, 4, 8, 16 s, then every 30 s; a success starts it over.
class RetrySchedule {
 public:
  // The wait before the next retry; each call counts one failure.
  std::chrono::seconds nextDelay();
  void reset() { failures_ = 0; }

 private:
  int failures_ = 0;
};

// Counts the ends of the page's content process: three within a minute are a page that
// would only die again.
class CrashCounter {
 public:
  // Counts an end at `at` (times never go back); true when it is the third within a minute.
  bool countAndCheck(RecoveryClock::time_point at);

 private:
  std::deque<RecoveryClock::time_point> recent_;
};

}  // namespace larkspan
