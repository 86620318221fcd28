#pragma once

// How often a page may have links opened: a few at once, then one a second, and the
// same link at most once in a short while. A page that asks more often is not a user
// clicking; what it asks beyond the limit is dropped. The clock is the caller's.

#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

namespace larkspan {

class LinkRateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  struct Rules {
    int burst = 5;                                       // links at once, from rest
    Clock::duration interval = std::chrono::seconds(1);  // then one per interval
    Clock::duration sameLinkGap = std::chrono::seconds(2);
  };

  LinkRateLimit() = default;
  explicit LinkRateLimit(Rules rules) : rules_(rules) {}

  // Whether `link` may open at `now`; when it may, it counts against the limit. A
  // dropped link counts for nothing. `now` never goes back.
  bool admit(std::string_view link, Clock::time_point now);

 private:
  Rules rules_;
  // When the limit is back at rest if nothing more opens: each admitted link adds one
  // interval, and a link may open while this is at most burst - 1 intervals ahead.
  Clock::time_point restAt_ = Clock::time_point::min();
  // The links admitted within the last sameLinkGap, oldest first: a few at most.
  std::deque<std::pair<Clock::time_point, std::string>> recent_;
};

}  // namespace larkspan
