#pragma once

#include <string>
#include <string_view>

namespace larkspan {

// A document script that, in documents of `origin` (scheme, host and port as the page's
// own URL parser reads them), answers Notification.requestPermission from
// Notification.permission whenever that is already "granted" or "denied": the answer
// is the same with or without the user's gesture, the legacy callback included, and no
// question comes up. WebKit answers a call without a gesture "denied" even for an
// origin granted up front. Where the permission is still "default" the engine's own
// function answers; documents of another origin are left as they are.
std::string buildNotificationScript(std::string_view origin);

}  // namespace larkspan
