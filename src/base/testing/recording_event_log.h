#pragma once

// The program's log as tests read it: every line kept as "LEVEL AREA: MESSAGE".

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/event_log.h"

namespace larkspan::testing {

class RecordingEventLog final : public EventLog {
 public:
  void write(LogLevel level, std::string_view area, std::string_view message) override {
    const char* name = level == LogLevel::info ? "info" : level == LogLevel::warning ? "warning" : "error";
    std::lock_guard lock(mutex_);
    lines_.push_back(std::string(name) + " " + std::string(area) + ": " + std::string(message));
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace larkspan::testing
