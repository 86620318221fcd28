#include "linux/soup_http_client.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "update/app_updater.h"

extern char** environ;

namespace larkspan {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The test client's limit: short, so that the slow cases stay cheap.
constexpr auto kLimit = 2s;
// What a body of 100 MB, or one without end, may add to the peak resident set: a few
// buffers, and the allocator's and sanitizers' slack.
constexpr long kMemoryBoundKib = 8 * 1024;

struct LoggedRequest {
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;

  std::vector<std::string> values(std::string_view name) const {
    std::vector<std::string> found;
    for (const auto& [n, v] : headers) {
      if (std::equal(n.begin(), n.end(), name.begin(), name.end(),
                     [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); })) {
        found.push_back(v);
      }
    }
    return found;
  }
};

// tests/http/hostile_server.py as a child process on an ephemeral loopback port.
// It ends when its standard input closes, so it cannot outlive a crashed test.
class HostileServer {
 public:
  HostileServer() {
    char logTemplate[] = "/tmp/larkspan-hostile-XXXXXX";
    const int logFd = mkstemp(logTemplate);
    if (logFd < 0) return;
    close(logFd);
    logPath_ = logTemplate;

    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::string python = LARKSPAN_PYTHON, script = LARKSPAN_HOSTILE_SERVER, logFlag = "--log";
    char* argv[] = {python.data(), script.data(), logFlag.data(), logPath_.data(), nullptr};
    const int spawned = posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    stdin_ = toChild[1];
    if (spawned != 0) {
      pid_ = -1;
      close(fromChild[0]);
      return;
    }
    // "PORT <n>\n", within ten seconds.
    std::string line;
    const auto deadline = Clock::now() + 10s;
    while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
      pollfd p{fromChild[0], POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char buffer[64];
      const ssize_t n = ::read(fromChild[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    close(fromChild[0]);
    if (line.starts_with("PORT ")) port_ = std::atoi(line.c_str() + 5);
  }

  ~HostileServer() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!logPath_.empty()) unlink(logPath_.c_str());
  }

  bool running() const { return port_ > 0; }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

  std::vector<LoggedRequest> requests() const {
    std::vector<LoggedRequest> out;
    std::ifstream log(logPath_);
    for (std::string line; std::getline(log, line);) {
      const auto entry = nlohmann::json::parse(line, nullptr, false);
      if (entry.is_discarded()) continue;
      LoggedRequest request;
      request.path = entry.value("path", "");
      for (const auto& header : entry["headers"]) request.headers.emplace_back(header[0], header[1]);
      out.push_back(std::move(request));
    }
    return out;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
  std::string logPath_;
};

class SoupHttpClientTest : public testing::Test {
 protected:
  void SetUp() override {
    // A proxy from the environment must not stand between the client and loopback.
    setenv("no_proxy", "127.0.0.1", 1);
    ASSERT_TRUE(server_.running()) << "the stand-in server did not start";
  }

  std::optional<HttpResponse> get(std::string_view path, HttpClient& client) {
    return client.get(HttpRequest{server_.url(path), {{"Accept", "application/json"}, {"Cache-Control", "no-cache"}}});
  }
  std::optional<HttpResponse> get(std::string_view path) { return get(path, *client_); }

  HostileServer server_;
  std::unique_ptr<HttpClient> client_ = makeSoupHttpClient(kLimit);
};

struct BodyRead {
  std::string text;  // the first bytes only
  std::size_t bytes = 0;
  bool failed = false;
};

BodyRead readAll(HttpBody& body) {
  BodyRead r;
  char buffer[65536];
  // read() ends at the end of the body or at the client's time limit.
  while (const std::size_t n = body.read(buffer, sizeof buffer)) {
    if (r.text.size() < 4096) r.text.append(buffer, std::min<std::size_t>(n, 4096));
    r.bytes += n;
  }
  r.failed = body.failed();
  return r;
}

long procStatusKb(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

// The growth of the peak resident set over a stretch of code, in KiB. Resets the
// kernel's peak first, so an earlier peak cannot hide this one.
class PeakRssGrowth {
 public:
  PeakRssGrowth() {
    std::ofstream("/proc/self/clear_refs") << "5";
    before_ = procStatusKb("VmRSS:");
  }
  long kib() const { return procStatusKb("VmHWM:") - before_; }

 private:
  long before_;
};

TEST_F(SoupHttpClientTest, ReturnsTheStatusExactlyAndTheBodyAsSent) {
  const auto ok = get("/record/w1");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  const BodyRead body = readAll(*ok->body);
  EXPECT_EQ(body.text, R"({"webBuildId": "w1"})");
  EXPECT_FALSE(body.failed);

  for (int status : {201, 204, 304, 404, 500}) {
    const auto response = get("/status/" + std::to_string(status));
    ASSERT_TRUE(response) << status;
    EXPECT_EQ(response->status, status);
  }
}

TEST_F(SoupHttpClientTest, FollowsTenRedirectsWithTheHeadersOnEveryHopAndFailsOnEleven) {
  const auto ten = get("/redirect/10/w7");
  ASSERT_TRUE(ten);
  EXPECT_EQ(ten->status, 200);
  EXPECT_EQ(readAll(*ten->body).text, R"({"webBuildId": "w7"})");
  const auto hops = server_.requests();
  ASSERT_EQ(hops.size(), 11u);
  for (std::size_t i = 0; i < hops.size(); ++i) {
    SCOPED_TRACE("hop " + std::to_string(i) + ": " + hops[i].path);
    EXPECT_EQ(hops[i].values("Accept"), std::vector<std::string>{"application/json"});
    EXPECT_EQ(hops[i].values("Cache-Control"), std::vector<std::string>{"no-cache"});
    EXPECT_TRUE(hops[i].values("Cookie").empty());
  }
  EXPECT_EQ(hops.back().path, "/redirect/0/w7");

  EXPECT_FALSE(get("/redirect/11/w7")) << "eleven redirects in a row";
  EXPECT_EQ(server_.requests().size(), 11u + 11u) << "the twelfth request is never sent";
}

TEST_F(SoupHttpClientTest, RedirectsOnlyToHttpAndHttps) {
  EXPECT_FALSE(get("/redirect-scheme/file"));
  EXPECT_FALSE(get("/redirect-scheme/ftp"));
  EXPECT_FALSE(client_->get(HttpRequest{"file:///etc/hostname", {}}));
}

// The stand-in server speaks plain http only: the rules for secure origins, as a table.
TEST(SoupRedirectTarget, ResolvesAgainstTheRequestAndNeverStepsDownFromHttps) {
  const struct {
    std::string_view from, location;
    std::optional<std::string> to;
    std::string_view fault;
  } cases[] = {
      {"https://a.example/api/v?t=1", "/next?t=2", "https://a.example/next?t=2", "a path keeps the origin"},
      {"https://a.example/api/v", "other", "https://a.example/api/other", "a relative path resolves"},
      {"https://a.example/", "//b.example/x", "https://b.example/x", "a scheme-relative address keeps https"},
      {"https://a.example/", "https://b.example/x", "https://b.example/x", "https to https"},
      {"http://a.example/", "https://b.example/x", "https://b.example/x", "http up to https"},
      {"http://a.example/", "http://b.example/x", "http://b.example/x", "http to http"},
      {"https://a.example/", "HTTPS://b.example/x", "https://b.example/x", "the scheme in capitals"},
      {"https://a.example/", "http://a.example/x", std::nullopt, "https down to http"},
      {"https://a.example/", "HTTP://a.example/x", std::nullopt, "https down to http, in capitals"},
      {"http://a.example/", "file:///etc/hostname", std::nullopt, "a file"},
      {"https://a.example/", "ftp://a.example/x", std::nullopt, "ftp"},
      {"https://a.example/", "data:text/plain,x", std::nullopt, "data"},
      {"https://a.example/", "https:///x", std::nullopt, "no host"},
      {"https://a.example/", "http://bad host/", std::nullopt, "no address at all"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redirectTarget(std::string(c.from), c.location), c.to) << c.fault;
  }
}

TEST_F(SoupHttpClientTest, NeverSendsBackACookie) {
  const auto set = get("/cookie");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->status, 200);
  readAll(*set->body);
  const auto again = get("/record/w1");
  ASSERT_TRUE(again);
  const auto redirected = get("/cookie-redirect/w2");
  ASSERT_TRUE(redirected);
  EXPECT_EQ(redirected->status, 200);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& request : requests) EXPECT_TRUE(request.values("Cookie").empty()) << request.path;
}

TEST_F(SoupHttpClientTest, SendsNothingWhenAHeaderIsNotSendable) {
  EXPECT_FALSE(client_->get(HttpRequest{server_.url("/record/w1"), {{"Accept", "application/json\r\nX-Injected: 1"}}}));
  EXPECT_FALSE(client_->get(HttpRequest{server_.url("/record/w1"), {{"Accept", "x"}, {"Bad Name", "x"}}}));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(SoupHttpClientTest, SlowAndBrokenAnswersEndWithinTheLimit) {
  const struct {
    std::string_view path;
    bool response;  // a final answer arrives, and its body then fails
    std::string_view what;
  } cases[] = {
      {"/silent", false, "never answers"},
      {"/trickle", true, "a body that trickles past the limit"},
      {"/endless", true, "a body without end"},
      {"/reset", false, "connection reset before the answer"},
      {"/reset-body", true, "connection reset inside the body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = Clock::now();
    auto response = get(c.path);
    EXPECT_EQ(response.has_value(), c.response);
    if (response) {
      EXPECT_EQ(response->status, 200);
      EXPECT_TRUE(readAll(*response->body).failed);
    }
    EXPECT_LT(Clock::now() - start, kLimit + 1500ms);
  }
}

TEST_F(SoupHttpClientTest, ANonAnswerCostsTheWholeLimitAndNothingElse) {
  for (auto path : {"/silent", "/trickle"}) {
    const auto start = Clock::now();
    auto response = get(path);
    if (response) readAll(*response->body);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, kLimit - 100ms) << path;
    EXPECT_LT(elapsed, kLimit + 1500ms) << path;
    // The client is still good for the next exchange.
    const auto next = get("/record/w1");
    ASSERT_TRUE(next) << path;
    EXPECT_EQ(next->status, 200);
  }
}

// The shipped limit, once: eight seconds for an answer that never comes.
TEST_F(SoupHttpClientTest, ShippedLimitOfEightSeconds) {
  auto client = makeSoupHttpClient(8s);
  const auto start = Clock::now();
  EXPECT_FALSE(get("/silent", *client));
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, 7900ms);
  EXPECT_LT(elapsed, 9500ms);
}

TEST_F(SoupHttpClientTest, ConnectionRefusedFailsTheExchange) {
  // A port that was free a moment ago.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&address), &length), 0);
  close(s);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  EXPECT_FALSE(client_->get(HttpRequest{url, {}}));
  EXPECT_FALSE(client_->get(HttpRequest{"http://bad host/", {}}));
}

TEST_F(SoupHttpClientTest, MemoryStaysBoundedForHugeAndEndlessBodies) {
  {
    PeakRssGrowth growth;
    const auto big = get("/big/w1");
    ASSERT_TRUE(big);
    const BodyRead body = readAll(*big->body);
    EXPECT_FALSE(body.failed);
    EXPECT_EQ(body.bytes, 100u * 1024 * 1024 + std::string_view(R"({"webBuildId": "w1"})").size());
    EXPECT_LT(growth.kib(), kMemoryBoundKib) << "100 MB went through a small buffer";
  }
  {
    PeakRssGrowth growth;
    const auto endless = get("/endless");
    ASSERT_TRUE(endless);
    const BodyRead body = readAll(*endless->body);
    EXPECT_TRUE(body.failed);
    EXPECT_GT(body.bytes, 1u << 20);
    EXPECT_LT(growth.kib(), kMemoryBoundKib);
  }
}

// The version check over this client: after each bad answer the next check still
// works, and the decision's state is as it was.
TEST_F(SoupHttpClientTest, VersionChecksSurviveEveryBadAnswer) {
  auto updater = std::make_shared<appUpdater>();
  updater->httpClient = makeSoupHttpClient(kLimit);
  updater->localVersionCode = 3;
  updater->scheduler = realPollScheduler(300s);
  int reloads = 0;
  updater->onWebOtaReload = [&] { ++reloads; };
  const auto checkAt = [&](std::string_view answer) {
    updater->baseOrigin = server_.url(answer);
    updater->checkOnce();
  };

  checkAt("/record/w1");
  ASSERT_EQ(updater->initialWebBuildID, "w1");
  const auto first = server_.requests();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(std::regex_match(first[0].path, std::regex(R"(/record/w1/api/app/version\?t=\d{10})"))) << first[0].path;

  for (auto answer :
       {"/status/201", "/status/204", "/status/304", "/status/404", "/status/500", "/malformed", "/silent", "/trickle",
        "/redirect/11/w9", "/redirect-scheme/file", "/reset", "/reset-body", "/endless", "/endless-string"}) {
    PeakRssGrowth growth;
    checkAt(answer);
    EXPECT_EQ(updater->initialWebBuildID, "w1") << answer;
    EXPECT_EQ(reloads, 0) << answer;
    EXPECT_LT(growth.kib(), kMemoryBoundKib) << answer;
  }

  PeakRssGrowth growth;
  checkAt("/big/w2");
  EXPECT_LT(growth.kib(), kMemoryBoundKib) << "100 MB of white space before the record";
  EXPECT_EQ(updater->initialWebBuildID, "w2");
  EXPECT_EQ(reloads, 1);
  checkAt("/redirect/10/w3");
  EXPECT_EQ(reloads, 2);
  EXPECT_EQ(updater->promptedVersion, 0);
}

}  // namespace
}  // namespace larkspan
