#pragma once

// A log kept in memory, every line as "LEVEL AREA: MESSAGE": what the self-check puts
// in its report, and what tests read of what the program writes down. Any thread.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/event_log.h"

namespace larkspan {

class MemoryEventLog final : public EventLog {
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

}  // namespace larkspan
