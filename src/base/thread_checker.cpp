#include "base/thread_checker.h"

#include <cstdio>
#include <cstdlib>

namespace larkspan {

bool ThreadChecker::isCalledOnBoundThread() const {
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id expected{};
  // Binds when unbound; otherwise `expected` receives the bound thread.
  if (bound_.compare_exchange_strong(expected, self, std::memory_order_acq_rel)) return true;
  return expected == self;
}

void ThreadChecker::check(const char* file, int line) const {
  if (isCalledOnBoundThread()) return;
  std::fprintf(stderr, "%s:%d: called on the wrong thread\n", file, line);
  std::fflush(stderr);
  std::abort();
}

void ThreadChecker::detach() { bound_.store(std::thread::id{}, std::memory_order_release); }

}  // namespace larkspan
