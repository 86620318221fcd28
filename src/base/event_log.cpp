#include "base/event_log.h"

namespace larkspan {
namespace {

class DiscardingEventLog final : public EventLog {
 public:
  void write(LogLevel, std::string_view, std::string_view) override {}
};

}  // namespace

EventLog& discardingEventLog() {
  // Stateless: one object serves every caller and thread.
  static DiscardingEventLog log;
  return log;
}

}  // namespace larkspan
