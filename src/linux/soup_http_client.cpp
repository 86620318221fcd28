#include "linux/soup_http_client.h"

#include <libsoup/soup.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/thread_checker.h"
#include "update/http_header.h"

namespace larkspan {
namespace {

constexpr int kMaxRedirects = 10;

struct UriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriDeleter>;

bool isHttpScheme(const char* scheme) {
  return scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
}

// An address the client may ask: http or https, with a host.
UriPtr parseHttpUri(const char* text, GUri* base) {
  constexpr auto kFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);
  UriPtr uri(base ? g_uri_parse_relative(base, text, kFlags, nullptr) : g_uri_parse(text, kFlags, nullptr));
  if (!uri || !isHttpScheme(g_uri_get_scheme(uri.get()))) return nullptr;
  const char* host = g_uri_get_host(uri.get());
  if (!host || !*host) return nullptr;
  return uri;
}

// A redirect goes to http or https, and never from https down to http: the answer
// to a check sent securely must not come over the open network.
UriPtr followedUri(GUri* from, const char* location) {
  UriPtr to = parseHttpUri(location, from);
  if (!to) return nullptr;
  const bool downgrade = g_ascii_strcasecmp(g_uri_get_scheme(from), "https") == 0 &&
                         g_ascii_strcasecmp(g_uri_get_scheme(to.get()), "https") != 0;
  return downgrade ? nullptr : std::move(to);
}

// A redirect is a 3xx with a Location that says something; any other answer is final.
bool isRedirect(guint status, const char* location) {
  return status >= 300 && status < 400 && location &&
         std::string_view(location).find_first_not_of(" \t\r\n") != std::string_view::npos;
}

// Makes the client's own context the calling thread's default for a scope, so that
// every source and callback libsoup and GIO make for this exchange lands there, and
// none on the UI thread's context.
class ContextScope {
 public:
  explicit ContextScope(GMainContext* context) : context_(context) { g_main_context_push_thread_default(context_); }
  ~ContextScope() { g_main_context_pop_thread_default(context_); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  GMainContext* context_;
};

// One asynchronous step, run to its end on the client's context. The asynchronous
// calls, unlike the blocking ones, can all be cut short by the exchange's timer.
class Step {
 public:
  ~Step() {
    if (result_) g_object_unref(result_);
  }
  static void done(GObject*, GAsyncResult* result, gpointer self) {
    static_cast<Step*>(self)->result_ = G_ASYNC_RESULT(g_object_ref(result));
  }
  GAsyncResult* await(GMainContext* context) {
    while (!result_) g_main_context_iteration(context, TRUE);
    return result_;
  }

 private:
  GAsyncResult* result_ = nullptr;
};

// One exchange: the request, its redirects and then the final answer's body, all
// under one timer that cancels whatever is under way when the time limit is up. The
// body is pulled into the reader's buffer, one read at a time, so a body of any
// length costs libsoup's buffers and no more.
class SoupExchange : public HttpBody {
 public:
  SoupExchange(GMainContext* context, SoupSession* session, std::chrono::seconds timeLimit)
      : context_(g_main_context_ref(context)),
        session_(SOUP_SESSION(g_object_ref(session))),
        cancellable_(g_cancellable_new()),
        timer_(g_timeout_source_new(static_cast<guint>(std::chrono::milliseconds(timeLimit).count()))) {
    g_source_set_callback(timer_, &SoupExchange::timeUp, cancellable_, nullptr);
    g_source_attach(timer_, context_);
  }

  ~SoupExchange() override {
    ContextScope scope(context_);
    closeStream();
    if (message_) g_object_unref(message_);
    // Nothing stays open between version checks, minutes apart: the server would have
    // closed it by then, and nobody runs this context in between.
    soup_session_abort(session_);
    g_source_destroy(timer_);
    g_source_unref(timer_);
    g_object_unref(cancellable_);
    g_object_unref(session_);
    g_main_context_unref(context_);
  }

  SoupExchange(const SoupExchange&) = delete;
  SoupExchange& operator=(const SoupExchange&) = delete;

  // Sends the request and follows redirects until a final answer's headers are in;
  // its status then, or none when the exchange failed before one.
  std::optional<int> awaitFinalAnswer(const HttpRequest& request, UriPtr uri) {
    for (int redirects = 0;; ++redirects) {
      if (!send(request, uri.get())) return std::nullopt;
      const guint status = soup_message_get_status(message_);
      const char* location = soup_message_headers_get_one(soup_message_get_response_headers(message_), "Location");
      if (!isRedirect(status, location)) return static_cast<int>(status);
      if (redirects == kMaxRedirects) return std::nullopt;
      UriPtr next = followedUri(uri.get(), location);
      if (!next) return std::nullopt;
      uri = std::move(next);
    }
  }

  std::size_t read(char* buffer, std::size_t size) override {
    if (!stream_ || size == 0) return 0;
    ContextScope scope(context_);
    Step step;
    g_input_stream_read_async(stream_, buffer, size, G_PRIORITY_DEFAULT, cancellable_, &Step::done, &step);
    const gssize count = g_input_stream_read_finish(stream_, step.await(context_), nullptr);
    if (count > 0) return static_cast<std::size_t>(count);
    // The end of the body, or a reset, a broken length or the time limit.
    failed_ = count < 0;
    closeStream();
    return 0;
  }

  bool failed() const override { return failed_; }

 private:
  static gboolean timeUp(gpointer cancellable) {
    g_cancellable_cancel(G_CANCELLABLE(cancellable));
    return G_SOURCE_REMOVE;
  }

  // One request of the exchange, each with the caller's headers: the first, and each
  // redirected one alike. libsoup follows no redirect itself.
  bool send(const HttpRequest& request, GUri* uri) {
    closeStream();
    if (message_) g_object_unref(message_);
    message_ = soup_message_new_from_uri(SOUP_METHOD_GET, uri);
    soup_message_add_flags(message_, SOUP_MESSAGE_NO_REDIRECT);
    SoupMessageHeaders* headers = soup_message_get_request_headers(message_);
    for (const auto& [name, value] : request.headers)
      soup_message_headers_replace(headers, name.c_str(), value.c_str());
    Step step;
    soup_session_send_async(session_, message_, G_PRIORITY_DEFAULT, cancellable_, &Step::done, &step);
    stream_ = soup_session_send_finish(session_, step.await(context_), nullptr);
    return stream_ != nullptr;
  }

  // libsoup leaves an unread rest of the body unread and the connection closed.
  void closeStream() {
    if (!stream_) return;
    Step step;
    g_input_stream_close_async(stream_, G_PRIORITY_DEFAULT, cancellable_, &Step::done, &step);
    g_input_stream_close_finish(stream_, step.await(context_), nullptr);
    g_object_unref(stream_);
    stream_ = nullptr;
  }

  GMainContext* context_;
  SoupSession* session_;
  GCancellable* cancellable_;
  GSource* timer_;
  SoupMessage* message_ = nullptr;
  GInputStream* stream_ = nullptr;
  bool failed_ = false;
};

class SoupHttpClient : public HttpClient {
 public:
  explicit SoupHttpClient(std::chrono::seconds timeLimit) : timeLimit_(timeLimit), context_(g_main_context_new()) {}

  ~SoupHttpClient() override {
    if (session_) {
      ContextScope scope(context_);
      g_object_unref(session_);
    }
    g_main_context_unref(context_);
  }

  SoupHttpClient(const SoupHttpClient&) = delete;
  SoupHttpClient& operator=(const SoupHttpClient&) = delete;

  std::optional<HttpResponse> get(const HttpRequest& request) override {
    LARKSPAN_CHECK_THREAD(thread_);
    for (const auto& [name, value] : request.headers) {
      if (!isSendableHeader(name, value)) return std::nullopt;
    }
    UriPtr uri = parseHttpUri(request.url.c_str(), nullptr);
    if (!uri) return std::nullopt;
    ContextScope scope(context_);
    if (!session_) session_ = makeSession();
    auto exchange = std::make_unique<SoupExchange>(context_, session_, timeLimit_);
    const std::optional<int> status = exchange->awaitFinalAnswer(request, std::move(uri));
    if (!status) return std::nullopt;
    return HttpResponse{*status, std::move(exchange)};
  }

 private:
  // Made on the first exchange, on the thread that runs them: the session takes that
  // thread's default context as its own, and the TLS backend and the proxy settings
  // load then, not while the UI thread starts the window.
  static SoupSession* makeSession() {
    // libsoup 3 adds no cookie jar, cache or HSTS list and sends no User-Agent unless
    // told: nothing to turn off there.
    SoupSession* session = soup_session_new();
    // The body comes as it was sent, and no Accept-Encoding asks for it otherwise.
    soup_session_remove_feature_by_type(session, SOUP_TYPE_CONTENT_DECODER);
    return session;
  }

  std::chrono::seconds timeLimit_;
  GMainContext* context_;
  SoupSession* session_ = nullptr;
  ThreadChecker thread_;
};

}  // namespace

std::unique_ptr<HttpClient> makeSoupHttpClient(std::chrono::seconds timeLimit) {
  return std::make_unique<SoupHttpClient>(timeLimit);
}

std::optional<std::string> redirectTarget(const std::string& from, std::string_view location) {
  const UriPtr base = parseHttpUri(from.c_str(), nullptr);
  if (!base) return std::nullopt;
  const UriPtr to = followedUri(base.get(), std::string(location).c_str());
  if (!to) return std::nullopt;
  char* text = g_uri_to_string(to.get());
  std::string resolved = text;
  g_free(text);
  return resolved;
}

}  // namespace larkspan
