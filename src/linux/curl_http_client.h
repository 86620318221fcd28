#pragma once

// The HTTP client of the Linux build, on libcurl.

#include <chrono>
#include <memory>

#include "update/http_client.h"

namespace larkspan {

// A client whose one setting beyond libcurl's defaults is `timeLimit`, which covers
// each whole exchange: connecting, the secure handshake, redirects and the body.
// Redirects go to http and https only; no cookie is sent or kept. One thread at a time.
std::unique_ptr<HttpClient> makeCurlHttpClient(std::chrono::seconds timeLimit);

}  // namespace larkspan
