#include "win32/winhttp_http_client.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cwchar>
#include <mutex>
#include <optional>
#include <string>

#include "base/shell_identity.h"
#include "update/http_header.h"
#include "win32/system_functions.h"
#include "win32/wide_text.h"

namespace larkspan {
namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kMaxRedirects = 10;

// One WinHTTP handle, closed once.
class Handle {
 public:
  explicit Handle(HINTERNET handle = nullptr) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }

  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void close() {
    if (handle_ != nullptr) {
      DynWinHttpCloseHandle(handle_);
      handle_ = nullptr;
    }
  }

 private:
  HINTERNET handle_;
};

// What WinHTTP's worker threads report about the one operation in flight on a request.
// The request handle's context keeps it alive until WinHTTP reports that the handle is
// closing, so an operation abandoned at the deadline still has its buffer to write to.
struct Exchange {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  bool succeeded = false;
  DWORD bytes = 0;  // available or read
  std::array<char, 16 * 1024> buffer{};

  void start() {
    std::lock_guard lock(mutex);
    done = false;
    succeeded = false;
    bytes = 0;
  }
  void finish(bool success, DWORD count) {
    {
      std::lock_guard lock(mutex);
      done = true;
      succeeded = success;
      bytes = count;
    }
    changed.notify_all();
  }
  // The operation's byte count; none when it failed or the deadline came first.
  std::optional<DWORD> waitUntil(Clock::time_point deadline) {
    std::unique_lock lock(mutex);
    if (!changed.wait_until(lock, deadline, [this] { return done; }) || !succeeded) {
      return std::nullopt;
    }
    return bytes;
  }
};

using ExchangeAnchor = std::shared_ptr<Exchange>;

void CALLBACK onRequestStatus(HINTERNET, DWORD_PTR context, DWORD status, void* information, DWORD length) {
  if (context == 0) {
    return;  // the session's and the connection's own notifications
  }
  auto* anchor = reinterpret_cast<ExchangeAnchor*>(context);
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      delete anchor;  // the last notification for this request
      return;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      (*anchor)->finish(true, 0);
      return;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      (*anchor)->finish(true, *static_cast<const DWORD*>(information));
      return;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      (*anchor)->finish(true, length);
      return;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      (*anchor)->finish(false, 0);
      return;
    default:
      return;
  }
}

// The asynchronous session, shared by the client and the bodies it handed out.
struct Session {
  explicit Session(HINTERNET session) : handle(session) {}
  Handle handle;
};

std::shared_ptr<Session> openSession() {
  // The user agent of the version checks is the program's caption.
  const std::wstring agent = toUtf16(kCaption).value_or(std::wstring());
  HINTERNET handle = DynWinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (handle == nullptr) {
    // Systems before Windows 8.1 know only the registry's proxy setting.
    handle = DynWinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  }
  if (handle == nullptr) {
    return nullptr;
  }
  auto session = std::make_shared<Session>(handle);
  // Handles opened under the session inherit the callback.
  if (DynWinHttpSetStatusCallback(session->handle.get(), onRequestStatus,
                                  WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                  0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    return nullptr;
  }
  return session;
}

DWORD millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<DWORD>(std::clamp<long long>(left, 1, 0x7FFFFFFF));
}

struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring pathAndQuery;
  bool secure = false;
};

std::optional<Target> crackUrl(const std::string& url) {
  const std::optional<std::wstring> wide = toUtf16(url);
  if (!wide) {
    return std::nullopt;
  }
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!DynWinHttpCrackUrl(wide->c_str(), static_cast<DWORD>(wide->size()), 0, &parts) || parts.dwHostNameLength == 0 ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
    return std::nullopt;
  }
  Target target;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  target.pathAndQuery.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.pathAndQuery.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  // The fragment stays with the client.
  target.pathAndQuery = target.pathAndQuery.substr(0, target.pathAndQuery.find(L'#'));
  if (target.pathAndQuery.empty()) {
    target.pathAndQuery = L"/";
  }
  return target;
}

// "Name: value" for WinHttpAddRequestHeaders; none for a header the client does not send.
std::optional<std::wstring> headerLine(const std::string& name, const std::string& value) {
  if (!isSendableHeader(name, value)) {
    return std::nullopt;
  }
  const std::optional<std::wstring> wideName = toUtf16(name);
  const std::optional<std::wstring> wideValue = toUtf16(value);
  if (!wideName || !wideValue) {
    return std::nullopt;
  }
  return *wideName + L": " + *wideValue;
}

bool isUnfollowedRedirect(HINTERNET request, DWORD status) {
  if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) {
    return false;
  }
  DWORD size = 0;
  DynWinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                         WINHTTP_NO_HEADER_INDEX);
  return ::GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

// The length the response announces. The client asks for no compressed transfer, so
// it is also the length of the body it reads.
std::optional<unsigned long long> announcedLength(HINTERNET request) {
  wchar_t text[32] = {};
  DWORD size = sizeof text;
  if (!DynWinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                              WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  wchar_t* end = nullptr;
  const unsigned long long length = std::wcstoull(text, &end, 10);
  if (end == text || *end != L'\0') {
    return std::nullopt;
  }
  return length;
}

class WinHttpBody final : public HttpBody {
 public:
  WinHttpBody(std::shared_ptr<Session> session, std::unique_ptr<Handle> connection, std::unique_ptr<Handle> request,
              std::shared_ptr<Exchange> exchange, Clock::time_point deadline)
      : session_(std::move(session)),
        connection_(std::move(connection)),
        request_(std::move(request)),
        exchange_(std::move(exchange)),
        deadline_(deadline),
        expected_(announcedLength(request_->get())) {}

  ~WinHttpBody() override {
    request_->close();
    connection_->close();
  }

  std::size_t read(char* buffer, std::size_t size) override {
    if (failed_ || ended_ || size == 0) {
      return 0;
    }
    if (Clock::now() >= deadline_) {
      return fail();
    }
    // Asking what is there first keeps each read to bytes already received: a read of
    // more may wait for the rest inside the call itself, past the deadline.
    exchange_->start();
    if (!DynWinHttpQueryDataAvailable(request_->get(), nullptr)) {
      return fail();
    }
    const std::optional<DWORD> available = exchange_->waitUntil(deadline_);
    if (!available) {
      return fail();
    }
    if (*available == 0) {
      // A connection that closes before the announced length is a cut-off body.
      if (expected_ && received_ < *expected_) {
        return fail();
      }
      ended_ = true;
      return 0;
    }
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>({size, exchange_->buffer.size(), *available}));
    exchange_->start();
    if (!DynWinHttpReadData(request_->get(), exchange_->buffer.data(), wanted, nullptr)) {
      return fail();
    }
    const std::optional<DWORD> read = exchange_->waitUntil(deadline_);
    if (!read || *read == 0) {
      return fail();
    }
    const DWORD got = std::min(*read, wanted);
    std::copy_n(exchange_->buffer.data(), got, buffer);
    received_ += got;
    return got;
  }

  bool failed() const override { return failed_; }

 private:
  // Closing the request cancels the read in flight.
  std::size_t fail() {
    failed_ = true;
    request_->close();
    return 0;
  }

  std::shared_ptr<Session> session_;
  std::unique_ptr<Handle> connection_;
  std::unique_ptr<Handle> request_;
  std::shared_ptr<Exchange> exchange_;
  Clock::time_point deadline_;
  std::optional<unsigned long long> expected_;
  unsigned long long received_ = 0;
  bool failed_ = false;
  bool ended_ = false;
};

class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(std::chrono::seconds timeLimit) : timeLimit_(timeLimit), session_(openSession()) {}

  std::optional<HttpResponse> get(const HttpRequest& request) override {
    const Clock::time_point deadline = Clock::now() + timeLimit_;
    const std::optional<Target> target = crackUrl(request.url);
    if (!session_ || !target) {
      return std::nullopt;
    }
    std::wstring headers;
    for (const auto& [name, value] : request.headers) {
      const std::optional<std::wstring> line = headerLine(name, value);
      if (!line) {
        return std::nullopt;
      }
      headers += *line + L"\r\n";
    }

    auto connection = std::make_unique<Handle>(DynWinHttpConnect(session_->handle.get(), target->host.c_str(),
                                                                 target->port, 0));
    if (!*connection) {
      return std::nullopt;
    }
    auto handle = std::make_unique<Handle>(
        DynWinHttpOpenRequest(connection->get(), L"GET", target->pathAndQuery.c_str(), nullptr, WINHTTP_NO_REFERER,
                              WINHTTP_DEFAULT_ACCEPT_TYPES, target->secure ? WINHTTP_FLAG_SECURE : 0));
    if (!*handle) {
      return std::nullopt;
    }
    auto exchange = std::make_shared<Exchange>();
    auto* anchor = new ExchangeAnchor(exchange);
    auto context = reinterpret_cast<DWORD_PTR>(anchor);
    if (!DynWinHttpSetOption(handle->get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
      delete anchor;
      return std::nullopt;
    }
    // From here the request's closing notification releases the anchor.

    DWORD noCookies = WINHTTP_DISABLE_COOKIES;
    DWORD maxRedirects = kMaxRedirects;
    // Set, not left to the default: a redirect from https to http would send the check,
    // and read its answer, in the clear. libsoup's client refuses the same hop.
    DWORD redirectPolicy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    const int limit = static_cast<int>(millisecondsLeft(deadline));
    if (!DynWinHttpSetOption(handle->get(), WINHTTP_OPTION_DISABLE_FEATURE, &noCookies, sizeof noCookies) ||
        !DynWinHttpSetOption(handle->get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &maxRedirects,
                             sizeof maxRedirects) ||
        !DynWinHttpSetOption(handle->get(), WINHTTP_OPTION_REDIRECT_POLICY, &redirectPolicy, sizeof redirectPolicy) ||
        !DynWinHttpSetTimeouts(handle->get(), limit, limit, limit, limit)) {
      return std::nullopt;
    }
    // Headers added to the request handle go out again with every redirected request.
    if (!headers.empty() &&
        !DynWinHttpAddRequestHeaders(handle->get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                     WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      return std::nullopt;
    }

    exchange->start();
    if (!DynWinHttpSendRequest(handle->get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                               context) ||
        !exchange->waitUntil(deadline)) {
      return std::nullopt;
    }
    exchange->start();
    if (!DynWinHttpReceiveResponse(handle->get(), nullptr) || !exchange->waitUntil(deadline)) {
      return std::nullopt;
    }

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!DynWinHttpQueryHeaders(handle->get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return std::nullopt;
    }
    // WinHTTP hands back the redirect it stopped at (the eleventh, or one its policy
    // refuses); the exchange has then failed rather than answered.
    if (isUnfollowedRedirect(handle->get(), status)) {
      return std::nullopt;
    }

    HttpResponse response;
    response.status = static_cast<int>(status);
    response.body = std::make_unique<WinHttpBody>(session_, std::move(connection), std::move(handle),
                                                  std::move(exchange), deadline);
    return response;
  }

 private:
  std::chrono::seconds timeLimit_;
  std::shared_ptr<Session> session_;
};

}  // namespace

std::unique_ptr<HttpClient> makeWinHttpClient(std::chrono::seconds timeLimit) {
  return std::make_unique<WinHttpClient>(timeLimit);
}

}  // namespace larkspan
