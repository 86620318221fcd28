/*
 * Runs the logging client over a fake one that gives a fixed answer, and compares the whole log
 * with the one line expected. The request and the body carry marked secrets, so a line that let
 * any of them through would not match.
 */
#include "main/version_check_log.h"

#include <gtest/gtest.h>

#include <cstring>

#include "main/testing/test_fakes.h"

namespace larkspan {
namespace {

// A body of `text`, or one that breaks off after it.
class TextBody final : public HttpBody {
 public:
  TextBody(std::string text, bool breaksOff) : text_(std::move(text)), breaksOff_(breaksOff) {}
  std::size_t read(char* buffer, std::size_t size) override {
    // Becomes 0 once at_ reaches the end, which is what stops the test's reading loop.
    const std::size_t n = std::min(size, text_.size() - at_);
    std::memcpy(buffer, text_.data() + at_, n);
    at_ += n;
    return n;
  }
  // Fails only when the text has been read to its end, so a body left unread does not count as
  // broken off.
  bool failed() const override { return breaksOff_ && at_ == text_.size(); }

 private:
  std::string text_;
  bool breaksOff_;
  std::size_t at_ = 0;
};

class OneAnswer final : public HttpClient {
 public:
  explicit OneAnswer(std::optional<int> status, bool breaksOff = false) : status_(status), breaksOff_(breaksOff) {}
  std::optional<HttpResponse> get(const HttpRequest&) override {
    if (!status_) return std::nullopt;
    // This text is 28 bytes long, the count the expected lines name.
    return HttpResponse{*status_, std::make_unique<TextBody>(R"({"webBuildId":"body-secret"})", breaksOff_)};
  }

 private:
  std::optional<int> status_;
  bool breaksOff_;
};

// One line per check, when its body closes: the status and what was read of it, never
// the URL's query, a header's value or the body.
TEST(VersionCheckLog, OneLinePerCheckWithStatusAndLengthOnly) {
  struct Case {
    const char* what;
    std::optional<int> status;
    bool breaksOff;
    bool readsBody;
    std::string line;
  } cases[] = {
      {"a record read", 200, false, true, "info update: version check: status 200, 28 bytes"},
      {"an error status, body unread", 503, false, false, "warning update: version check: status 503, 0 bytes"},
      {"a body that broke off", 200, true, true,
       "warning update: version check: status 200, 28 bytes, the body broke off"},
      {"no answer", std::nullopt, false, false,
       "warning update: version check: no answer (no connection, refused, or out of time)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto log = std::make_shared<MemoryEventLog>();
    const auto client = logVersionChecks(std::make_unique<OneAnswer>(c.status, c.breaksOff), log);
    HttpRequest request{"https://app.example/api/app/version?t=1767000000&query-secret",
                        {{"Cookie", "c=cookie-secret"}}};
    {
      std::optional<HttpResponse> response = client->get(request);
      if (c.readsBody) {
        // Smaller than the body on purpose: 28 bytes arrive as 8, 8, 8 and 4, so the count must
        // add up over several reads.
        char buffer[8];
        while (response->body->read(buffer, sizeof buffer) > 0) {
        }
      }
      // With no answer there is no body to wait for, and the line is there already.
      EXPECT_TRUE(log->lines().empty() || !response) << "written before the body closed";
    }
    // Checked after the block, whose end destroys the response and with it the body.
    EXPECT_EQ(log->lines(), std::vector<std::string>{c.line});
  }
}

}  // namespace
}  // namespace larkspan
