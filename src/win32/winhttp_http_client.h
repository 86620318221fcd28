#pragma once

#include <chrono>
#include <memory>

#include "update/http_client.h"

namespace larkspan {

// The version check's HTTP client on WinHTTP: system proxy settings and certificate
// store, no cookies, up to ten redirects with the request's headers sent again, and
// `timeLimit` for the whole exchange from connecting to the body's last byte.
std::unique_ptr<HttpClient> makeWinHttpClient(std::chrono::seconds timeLimit);

}  // namespace larkspan
