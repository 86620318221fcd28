#pragma once

// Each version check's outcome in the program's log: the status and how many bytes of
// the body were read, or that no answer came; never the URL (its query), a header or
// the body itself.

#include <memory>

#include "base/event_log.h"
#include "update/http_client.h"

namespace larkspan {

// `client`, writing one line per check to `log`: when the body closes, or at once when
// no response came.
std::unique_ptr<HttpClient> logVersionChecks(std::unique_ptr<HttpClient> client, std::shared_ptr<EventLog> log);

}  // namespace larkspan
