/*
 * Decides for one link at a time whether it may open, from a single time that stands for the spent
 * allowance and a short list of recent links.
 */
#include "main/link_rate_limit.h"

#include <algorithm>

namespace larkspan {

bool LinkRateLimit::admit(std::string_view link, Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front().first >= rules_.sameLinkGap) recent_.pop_front();
  for (const auto& [when, seen] : recent_) {
    if (seen == link) return false;
  }
  const Clock::time_point from = std::max(restAt_, now);
  // At rest, the fifth link at 0 s finds `from` 4 s ahead and passes; the sixth finds it 5 s ahead
  // and is dropped.
  if (from - now > (rules_.burst - 1) * rules_.interval) return false;
  restAt_ = from + rules_.interval;
  recent_.emplace_back(now, std::string(link));
  return true;
}

}  // namespace larkspan
