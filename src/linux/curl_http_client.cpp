#include "linux/curl_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "base/ascii.h"

namespace larkspan {
namespace {

// One exchange on a multi handle of its own, driven from the reading thread. The
// body is pulled: libcurl hands over at most one chunk (16 KiB by default) at a time
// and is paused until the reader has taken it, so a body of any length costs that
// much memory.
class CurlExchange : public HttpBody {
 public:
  CurlExchange() : easy_(curl_easy_init()), multi_(curl_multi_init()) {}

  ~CurlExchange() override {
    if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    curl_slist_free_all(headers_);
  }

  CurlExchange(const CurlExchange&) = delete;
  CurlExchange& operator=(const CurlExchange&) = delete;

  bool start(const HttpRequest& request, std::chrono::seconds timeLimit) {
    if (!easy_ || !multi_) return false;
    for (const auto& [name, value] : request.headers) {
      // A line break would smuggle in a header of its own.
      if ((name + value).find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return false;
      // "Name:" alone would remove the header; "Name;" sends it empty.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      curl_slist* grown = curl_slist_append(headers_, line.c_str());
      if (!grown) return false;
      headers_ = grown;
    }
    const long timeLimitMs = static_cast<long>(std::chrono::milliseconds(timeLimit).count());
    const bool configured =
        curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, timeLimitMs) == CURLE_OK &&
        // Other threads run too: no SIGALRM for name lookups.
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        // A proxy's answer to CONNECT is not the server's answer.
        curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlExchange::onHeader) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlExchange::onBody) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this) == CURLE_OK;
    return configured && curl_multi_add_handle(multi_, easy_) == CURLM_OK;
  }

  // Runs the exchange until the final answer's headers are in or it has ended; the
  // status then, or none when it failed before a final answer.
  std::optional<int> awaitFinalAnswer() {
    while (!finalHeaders_ && !done_) advance();
    if (!finalHeaders_ && result_ != CURLE_OK) return std::nullopt;
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (status == 0) return std::nullopt;
    return static_cast<int>(status);
  }

  std::size_t read(char* buffer, std::size_t size) override {
    while (offset_ == chunk_.size() && !done_) {
      if (paused_) {
        // Hands the held chunk to onBody, usually before it returns.
        paused_ = false;
        if (curl_easy_pause(easy_, CURLPAUSE_CONT) != CURLE_OK) fail();
        continue;
      }
      advance();
    }
    const std::size_t count = std::min(size, chunk_.size() - offset_);
    std::memcpy(buffer, chunk_.data() + offset_, count);
    offset_ += count;
    return count;
  }

  bool failed() const override { return done_ && result_ != CURLE_OK; }

 private:
  // One round of work for libcurl; waits for the socket when nothing moved. libcurl
  // shortens the wait to its own next deadline, so the time limit holds.
  void advance() {
    int running = 0;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) return fail();
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        done_ = true;
        result_ = message->data.result;
      }
    }
    if (done_ || finalHeaders_ || offset_ < chunk_.size() || paused_) return;
    if (curl_multi_poll(multi_, nullptr, 0, 1000, nullptr) != CURLM_OK) fail();
  }

  void fail() {
    done_ = true;
    result_ = CURLE_RECV_ERROR;
  }

  // Marks the end of the final answer's headers: not a 1xx, and not a redirect that
  // libcurl is about to follow (a 3xx with a Location).
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<CurlExchange*>(user);
    const std::string_view line(data, size * count);
    if (startsWithIgnoringAsciiCase(line, "HTTP/")) {
      self->location_ = false;
    } else if (startsWithIgnoringAsciiCase(line, "location:")) {
      self->location_ = line.find_first_not_of(" \t\r\n", 9) != std::string_view::npos;
    } else if (line == "\r\n" || line == "\n") {
      long status = 0;
      curl_easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &status);
      const bool informational = status >= 100 && status < 200;
      const bool redirect = status >= 300 && status < 400 && self->location_;
      if (!informational && !redirect) self->finalHeaders_ = true;
    }
    return size * count;
  }

  // libcurl passes on no body of a redirect it follows, so every byte here belongs to
  // the final answer.
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<CurlExchange*>(user);
    if (self->offset_ < self->chunk_.size()) {
      self->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self->finalHeaders_ = true;
    self->chunk_.assign(data, size * count);
    self->offset_ = 0;
    return size * count;
  }

  CURL* easy_;
  CURLM* multi_;
  curl_slist* headers_ = nullptr;
  std::string chunk_;
  std::size_t offset_ = 0;
  bool paused_ = false;
  bool location_ = false;
  bool finalHeaders_ = false;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
};

// libcurl's process-wide set-up (TLS among it, about a millisecond) happens on the
// first exchange, on the polling thread, not on the UI thread while the splash loads.
bool curlReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

class CurlHttpClient : public HttpClient {
 public:
  explicit CurlHttpClient(std::chrono::seconds timeLimit) : timeLimit_(timeLimit) {}

  std::optional<HttpResponse> get(const HttpRequest& request) override {
    if (!curlReady()) return std::nullopt;
    auto exchange = std::make_unique<CurlExchange>();
    if (!exchange->start(request, timeLimit_)) return std::nullopt;
    const std::optional<int> status = exchange->awaitFinalAnswer();
    if (!status) return std::nullopt;
    return HttpResponse{*status, std::move(exchange)};
  }

 private:
  std::chrono::seconds timeLimit_;
};

}  // namespace

std::unique_ptr<HttpClient> makeCurlHttpClient(std::chrono::seconds timeLimit) {
  return std::make_unique<CurlHttpClient>(timeLimit);
}

}  // namespace larkspan
