#pragma once

// The HTTP client of the Linux build, on libsoup 3, which WebKitGTK links into the
// program already: the version check costs no library of its own at start.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "update/http_client.h"

namespace larkspan {

// A client whose one setting beyond libsoup's defaults is `timeLimit`, which covers
// each whole exchange: connecting, the secure handshake, redirects and the body.
// Redirects go to http and https only, never from https down to http; no cookie is
// sent or kept. Made on any thread, then used by one thread only, which runs the
// client's own main context and never another thread's.
std::unique_ptr<HttpClient> makeSoupHttpClient(std::chrono::seconds timeLimit);

// Where a redirect from `from` to the Location value `location` leads: the address
// resolved against `from`, or none when it is no http or https address or steps down
// from https to http.
std::optional<std::string> redirectTarget(const std::string& from, std::string_view location);

}  // namespace larkspan
