/*
 * Wraps an HTTP client so that each get leaves one line in the log. A get that brings no body is
 * logged at once; otherwise the body is swapped for a counting one, which adds up what the caller
 * reads and writes the line from its destructor. The log is shared, so a body may outlive the
 * client that made it.
 */
#include "main/version_check_log.h"

#include <string>
#include <utility>

namespace larkspan {
namespace {

class CountingBody final : public HttpBody {
 public:
  CountingBody(std::unique_ptr<HttpBody> body, int status, std::shared_ptr<EventLog> log)
      : body_(std::move(body)), status_(status), log_(std::move(log)) {}

  // The check is over when its body closes, read or not.
  ~CountingBody() override {
    // Runs before the members are destroyed, so body_ can still say whether it failed.
    std::string line = "version check: status " + std::to_string(status_) + ", " + std::to_string(read_) + " bytes";
    if (body_->failed()) line += ", the body broke off";
    const bool fine = status_ == 200 && !body_->failed();
    log_->write(fine ? LogLevel::info : LogLevel::warning, "update", line);
  }

  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = body_->read(buffer, size);
    read_ += n;
    return n;
  }
  bool failed() const override { return body_->failed(); }

 private:
  const std::unique_ptr<HttpBody> body_;
  const int status_;
  const std::shared_ptr<EventLog> log_;
  std::size_t read_ = 0;
};

class LoggingClient final : public HttpClient {
 public:
  LoggingClient(std::unique_ptr<HttpClient> client, std::shared_ptr<EventLog> log)
      : client_(std::move(client)), log_(std::move(log)) {}

  std::optional<HttpResponse> get(const HttpRequest& request) override {
    std::optional<HttpResponse> response = client_->get(request);
    // A response without a body counts as no answer too, whatever its status, since no closing
    // would follow to write the line.
    if (!response || !response->body) {
      log_->write(LogLevel::warning, "update", "version check: no answer (no connection, refused, or out of time)");
      return response;
    }
    response->body = std::make_unique<CountingBody>(std::move(response->body), response->status, log_);
    return response;
  }

 private:
  const std::unique_ptr<HttpClient> client_;
  const std::shared_ptr<EventLog> log_;
};

}  // namespace

std::unique_ptr<HttpClient> logVersionChecks(std::unique_ptr<HttpClient> client, std::shared_ptr<EventLog> log) {
  // With either one null the client goes back as it came, unwrapped.
  if (!client || !log) return client;
  return std::make_unique<LoggingClient>(std::move(client), std::move(log));
}

}  // namespace larkspan
