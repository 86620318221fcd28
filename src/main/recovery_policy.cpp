#include "main/recovery_policy.h"

namespace larkspan {

using namespace std::chrono_literals;

std::chrono::seconds RetrySchedule::nextDelay() {
  constexpr std::chrono::seconds kDoubling[] = {2s, 4s, 8s, 16s};
  const int failure = failures_;
  if (failures_ < 4) ++failures_;
  return failure < 4 ? kDoubling[failure] : 30s;
}

bool CrashCounter::countAndCheck(RecoveryClock::time_point at) {
  constexpr auto kWindow = 1min;
  constexpr std::size_t kLimit = 3;
  while (!recent_.empty() && at - recent_.front() >= kWindow) recent_.pop_front();
  recent_.push_back(at);
  if (recent_.size() < kLimit) return false;
  // The next page starts counting afresh: one more end after this is not yet a fourth.
  recent_.clear();
  return true;
}

}  // namespace larkspan
