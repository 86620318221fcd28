// The hostile-server soak: the update service's polling loop, at an accelerated period
// and with the real libsoup client, against hostile_cycle_server.py: a good record,
// then a long run of bad answers of every kind, then two good records.
//
// usage: hostile_soak ORIGIN TIME_LIMIT_SECONDS DEADLINE_SECONDS
//
// After every exchange it checks the decision's state against what the good answers
// alone allow, and samples the resident set. It ends once the offer of the last good
// record has arrived (or at the deadline), prints what it saw as "soak: <name> <value>"
// lines and exits with 0 when every check held.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "linux/soup_http_client.h"
#include "update/app_updater.h"

namespace {

using namespace larkspan;
using Clock = std::chrono::steady_clock;

// Exchanges before the resident set counts as warmed up: every kind of answer has
// come by more than once by then, so the allocator's pools are as large as they get.
constexpr std::uint64_t kWarmUpExchanges = 120;
constexpr long kRssGrowthLimitKib = 4 * 1024;
constexpr auto kExchangeSlack = std::chrono::milliseconds(1000);

long residentKib() {
  std::ifstream statm("/proc/self/statm");
  long sizePages = 0, residentPages = 0;
  statm >> sizePages >> residentPages;
  return residentPages * (sysconf(_SC_PAGESIZE) / 1024);
}

// What the soak has seen. The reactions write it while the decision holds the
// updater's lock; the exchange hook reads it under that lock too.
struct Observations {
  int reloads = 0;
  int offers = 0;
  std::string offerUrl;
  std::string offerName;
  bool baselineSeen = false;
  std::uint64_t exchanges = 0;
  std::uint64_t exchangesBeforeReload = 0;  // the baseline's and the bad answers'
  Clock::duration longestExchange{};
  long rssWarm = 0;
  long rssPeak = 0;
  long rssLast = 0;
  std::string fault;  // the first broken expectation
};

class Soak {
 public:
  Soak(std::string origin, std::chrono::seconds timeLimit) : origin_(std::move(origin)), timeLimit_(timeLimit) {}

  // Called on the polling task when an exchange has ended: its response body is
  // closed, and the decision on its record, if any, has been taken.
  void exchangeEnded(Clock::time_point started) {
    const Clock::duration took = Clock::now() - started;
    const long rss = residentKib();
    std::lock_guard lock(updater_->mu);
    Observations& o = observed_;
    ++o.exchanges;
    o.longestExchange = std::max(o.longestExchange, took);
    if (took > timeLimit_ + kExchangeSlack) {
      noteFault("an exchange outlasted the time limit: " +
                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + " ms");
    }
    if (o.exchanges == kWarmUpExchanges) o.rssWarm = rss;
    if (o.exchanges >= kWarmUpExchanges) o.rssPeak = std::max(o.rssPeak, rss);
    o.rssLast = rss;
    if (o.reloads == 0) o.exchangesBeforeReload = o.exchanges;
    checkState();
  }

  int run(Clock::duration deadline);

 private:
  void noteFault(const std::string& what) {
    if (observed_.fault.empty()) observed_.fault = what;
  }

  // Only the good records may move the state: the baseline "w1", then "w2" with one
  // reload, then the offer of build 9. Caller holds the updater's lock.
  void checkState() {
    Observations& o = observed_;
    const std::string& id = updater_->initialWebBuildID;
    const std::int64_t prompted = updater_->promptedVersion;
    if (o.reloads == 0 && o.offers == 0) {
      if (id == "w1") o.baselineSeen = true;
      const bool expected = prompted == 0 && (id == "w1" || (!o.baselineSeen && id.empty()));
      if (!expected) noteFault("a bad answer moved the state: id \"" + id + "\", prompted " + std::to_string(prompted));
    } else if (o.reloads == 1 && o.offers == 0) {
      if (id != "w2" || prompted != 0) noteFault("the new web build was not taken as it came");
    } else if (o.reloads == 1 && o.offers == 1) {
      if (id != "w2" || prompted != 9) noteFault("the offer was not taken as it came");
    } else {
      noteFault("reactions beyond the good answers: " + std::to_string(o.reloads) + " reloads, " +
                std::to_string(o.offers) + " offers");
    }
  }

  std::string origin_;
  std::chrono::seconds timeLimit_;
  std::shared_ptr<appUpdater> updater_;
  Observations observed_;
  std::mutex doneMutex_;
  std::condition_variable done_;
  bool offered_ = false;
};

// The response body, passed through; closing it ends the exchange.
class WatchedBody final : public HttpBody {
 public:
  WatchedBody(std::unique_ptr<HttpBody> body, Soak& soak, Clock::time_point started)
      : body_(std::move(body)), soak_(soak), started_(started) {}
  ~WatchedBody() override {
    body_.reset();
    soak_.exchangeEnded(started_);
  }
  std::size_t read(char* buffer, std::size_t size) override { return body_->read(buffer, size); }
  bool failed() const override { return body_->failed(); }

 private:
  std::unique_ptr<HttpBody> body_;
  Soak& soak_;
  Clock::time_point started_;
};

// The real client, with each exchange timed from the request to the body's closing.
class WatchedClient final : public HttpClient {
 public:
  WatchedClient(std::unique_ptr<HttpClient> client, Soak& soak) : client_(std::move(client)), soak_(soak) {}
  std::optional<HttpResponse> get(const HttpRequest& request) override {
    const Clock::time_point started = Clock::now();
    std::optional<HttpResponse> response = client_->get(request);
    if (!response) {
      soak_.exchangeEnded(started);
      return response;
    }
    response->body = std::make_unique<WatchedBody>(std::move(response->body), soak_, started);
    return response;
  }

 private:
  std::unique_ptr<HttpClient> client_;
  Soak& soak_;
};

int Soak::run(Clock::duration deadline) {
  updater_ = std::make_shared<appUpdater>();
  updater_->baseOrigin = origin_;
  updater_->localVersionCode = 1;
  updater_->httpClient = std::make_unique<WatchedClient>(makeSoupHttpClient(timeLimit_), *this);
  updater_->scheduler = realPollScheduler(std::chrono::milliseconds(1));
  // The reactions run on the polling task with the lock held, as in the program.
  updater_->onWebOtaReload = [this] { ++observed_.reloads; };
  updater_->onNativeUpdateReq = [this](std::string url, std::string name, bool) {
    ++observed_.offers;
    observed_.offerUrl = std::move(url);
    observed_.offerName = std::move(name);
    std::lock_guard lock(doneMutex_);
    offered_ = true;
    done_.notify_all();
  };

  const Clock::time_point start = Clock::now();
  updater_->startLoop();
  {
    std::unique_lock lock(doneMutex_);
    done_.wait_for(lock, deadline, [this] { return offered_; });
  }

  // The polling task goes on; the state is read under its lock, as it was written.
  std::lock_guard lock(updater_->mu);
  Observations& o = observed_;
  if (o.offers == 0) noteFault("the good answers after the bad ones were not acted on before the deadline");
  if (o.offers == 1 && (o.offerUrl != origin_ + "/download/Larkspan-9.exe" || o.offerName != "9.0")) {
    noteFault("the offer carried \"" + o.offerUrl + "\", \"" + o.offerName + "\"");
  }
  if (o.rssWarm == 0) noteFault("fewer exchanges than the warm-up");
  if (o.rssPeak - o.rssWarm > kRssGrowthLimitKib) noteFault("the resident set grew past the limit");

  const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  std::printf("soak: seconds %.1f\n", std::chrono::duration<double>(Clock::now() - start).count());
  std::printf("soak: exchanges %llu\n", static_cast<unsigned long long>(o.exchanges));
  std::printf("soak: exchanges-before-reload %llu\n", static_cast<unsigned long long>(o.exchangesBeforeReload));
  std::printf("soak: longest-exchange-ms %lld\n", static_cast<long long>(ms(o.longestExchange)));
  std::printf("soak: rss-warm-kib %ld\n", o.rssWarm);
  std::printf("soak: rss-peak-kib %ld\n", o.rssPeak);
  std::printf("soak: rss-last-kib %ld\n", o.rssLast);
  std::printf("soak: reloads %d\n", o.reloads);
  std::printf("soak: offers %d\n", o.offers);
  std::printf("soak: web-build-id %s\n", updater_->initialWebBuildID.c_str());
  std::printf("soak: prompted-version %lld\n", static_cast<long long>(updater_->promptedVersion));
  if (!o.fault.empty()) {
    std::printf("soak: FAULT %s\n", o.fault.c_str());
    return 1;
  }
  std::printf("soak: ok\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s ORIGIN TIME_LIMIT_SECONDS DEADLINE_SECONDS\n", argv[0]);
    return 2;
  }
  Soak soak(argv[1], std::chrono::seconds(std::atol(argv[2])));
  const int status = soak.run(std::chrono::seconds(std::atol(argv[3])));
  std::fflush(stdout);
  // The polling task never ends, as in the program: leave without running destructors
  // under its feet.
  std::_Exit(status);
}
