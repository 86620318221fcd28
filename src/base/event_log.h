#pragma once

// Where the program writes down what happened to it: its start, every failure it does
// not show the user, its decisions (updates, recovery, permissions). One line an event.
// A line names the event and its reason (an HRESULT, a GError's text, a status and a
// length), never a cookie, a header's value, a query string or a page's content: the
// file is what a user hands to support.

#include <string_view>

namespace larkspan {

enum class LogLevel { info, warning, error };

class EventLog {
 public:
  virtual ~EventLog() = default;
  // Any thread; returns at once and never waits for the disk. `area` is one short word
  // for the part of the program that speaks ("start", "update", "recovery", "webview2",
  // "gtk", ...); `message` is one line.
  virtual void write(LogLevel level, std::string_view area, std::string_view message) = 0;
};

// A log that keeps nothing: for a caller that was given none.
EventLog& discardingEventLog();

}  // namespace larkspan
