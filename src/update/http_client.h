#pragma once

// The HTTP exchange of a version check, behind one interface so that libsoup (Linux)
// and WinHTTP (Windows) serve the same caller.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace larkspan {

struct HttpRequest {
  std::string url;
  // Set, not added: each name is sent once, and again on every redirected request.
  std::vector<std::pair<std::string, std::string>> headers;
};

// A response body read as a stream. Destroying it closes it (and the connection).
class HttpBody {
 public:
  virtual ~HttpBody() = default;
  // Reads up to `size` bytes; 0 at the end of the body, or when the exchange failed
  // or ran out of its time limit (failed() then says which).
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
  virtual bool failed() const = 0;
};

struct HttpResponse {
  int status = 0;
  std::unique_ptr<HttpBody> body;  // never null in a returned response
};

// One client, used by one thread. Sends a GET without a body and without cookies;
// follows up to ten redirects; the client's time limit covers the whole exchange,
// reading the body included.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // None when the exchange failed before a final response arrived (bad URL, no
  // connection, TLS failure, time limit, too many redirects).
  [[nodiscard]] virtual std::optional<HttpResponse> get(const HttpRequest& request) = 0;
};

}  // namespace larkspan
