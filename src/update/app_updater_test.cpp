/*
 * Tests the updater from the decision outward: single records go straight to handlePayload, whole
 * checks run through checkOnce over a fake HTTP client, the polling task runs under a fake clock,
 * and last the real scheduler is tried. Reactions write into a list or a queue, and the tests
 * compare that with the updater's stored state, initialWebBuildID and promptedVersion. Many tests
 * send the id "w1" first, because the first id only sets the baseline and a different one then
 * shows as "reload". The fake clock jumps to each wake-up time, so no test waits out a polling
 * period.
 */
#include "update/app_updater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <thread>
#include <vector>

namespace larkspan {
namespace {

constexpr std::string_view kOrigin = "https://app.larkspan.example";
constexpr std::string_view kExeUrl = "https://app.larkspan.example/dl/Larkspan-Setup.exe";

// An updater whose reactions write what they were called with into `events`.
struct RecordingUpdater {
  // Held by a shared_ptr because startLoop calls shared_from_this, which needs one.
  std::shared_ptr<appUpdater> updater = std::make_shared<appUpdater>();
  std::vector<std::string> events;

  // The reactions capture `this`, so the object must stay where it was built: a copy's updater
  // would still write into the first one's list.
  explicit RecordingUpdater(std::int64_t localVersionCode = 3) {
    updater->baseOrigin = kOrigin;
    updater->localVersionCode = localVersionCode;
    updater->onWebOtaReload = [this] { events.push_back("reload"); };
    updater->onNativeUpdateReq = [this](std::string url, std::string name, bool flag) {
      // A false flag adds text that no expected string has, so every comparison of an offer checks
      // the flag too.
      events.push_back("offer " + url + " [" + name + "]" + (flag ? "" : " flag=false"));
    };
  }
  // What one record made happen: "", "reload" or "offer <url> [<name>]".
  std::string apply(const appVersionPayload& payload) {
    events.clear();
    updater->handlePayload(payload);
    std::string joined;
    // All events are joined, so a record that set off two reactions would show as "a, b" and match
    // neither.
    for (const auto& e : events) joined += (joined.empty() ? "" : ", ") + e;
    return joined;
  }
};

appVersionPayload web(std::string id) {
  appVersionPayload p;
  p.WebBuildID = std::move(id);
  return p;
}

// A record that offers build `code` (name "1.<code>") to builds below `minimum`.
appVersionPayload offer(std::int64_t code, std::int64_t minimum, std::string url = std::string(kExeUrl)) {
  appVersionPayload p;
  p.ExeAvailable = true;
  p.ExeURL = std::move(url);
  p.ExeVersionCode = code;
  p.MinExeVersionCode = minimum;
  p.ExeVersionName = "1." + std::to_string(code);
  return p;
}

// Takes the record by value and returns the changed copy, as forced does, so that calls can be
// nested: with(offer(5, 4), "w1").
appVersionPayload with(appVersionPayload p, std::string webBuildId) {
  p.WebBuildID = std::move(webBuildId);
  return p;
}

appVersionPayload forced(appVersionPayload p) {
  p.ForceUpdate = true;
  return p;
}

// Must spell an offer as RecordingUpdater does, with the version name that offer() makes from the
// code: code 5 gives "[1.5]".
std::string offered(std::int64_t code, std::string url = std::string(kExeUrl)) {
  return "offer " + url + " [1." + std::to_string(code) + "]";
}

// One record and the text that apply must return for it.
struct Step {
  appVersionPayload payload;
  std::string expected;
};

// All steps go to one updater, so each expectation depends on the records before it: the baseline
// id and the highest code offered carry over.
void runSequence(std::string_view name, std::int64_t localVersionCode, const std::vector<Step>& steps) {
  RecordingUpdater r(localVersionCode);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(r.apply(steps[i].payload), steps[i].expected) << name << ", record " << i + 1;
  }
}

// The last step of the first sequence shows that the baseline moves with each change: after w2,
// going back to w1 is a change again and reloads.
TEST(HandlePayload, WebBuildSequences) {
  runSequence("w1 w1 w2 w2 w1", 3,
              {{web("w1"), ""}, {web("w1"), ""}, {web("w2"), "reload"}, {web("w2"), ""}, {web("w1"), "reload"}});
  // The bytes E3 80 80 are the ideographic space U+3000 in UTF-8, so trimming has to know Unicode
  // spaces and not just the ASCII ones.
  runSequence(
      "padded ids equal bare ones", 3,
      {{web("  w1\t"), ""}, {web("w1"), ""}, {web("\xE3\x80\x80w1\n"), ""}, {web(" w2 "), "reload"}, {web("w2"), ""}});
  // An empty id neither sets the baseline nor clears it. The leading "" leaves it unset, so the
  // first w2 is taken silently; the blanks after it, one of them the no-break space C2 A0, leave
  // w2 in place, so that the next w2 is no change and w3 is.
  runSequence("empty ids change nothing", 3,
              {{web(""), ""},
               {web("w2"), ""},
               {web(""), ""},
               {web(" \xC2\xA0 "), ""},
               {appVersionPayload{}, ""},
               {web("w2"), ""},
               {web("w3"), "reload"}});
  runSequence("ids compare by bytes, so letter case counts", 3, {{web("w1"), ""}, {web("W1"), "reload"}});
}

TEST(HandlePayload, StoresTheTrimmedId) {
  RecordingUpdater r;
  // The id is trimmed before it is stored, not just for the comparison; otherwise a bare "w1"
  // later would differ from the stored one.
  r.apply(web(" w1 "));
  EXPECT_EQ(r.updater->initialWebBuildID, "w1");
  r.apply(web(""));
  EXPECT_EQ(r.updater->initialWebBuildID, "w1");
}

TEST(HandlePayload, OfferRule) {
  // Each record also carries the web build id "w1": a record that makes no offer goes
  // on to the web build step and records it as the baseline; an offer skips that step.
  const struct {
    bool download;  // available and on the origin
    // Both tests against the local code are strict: local 3 with minimum 4 is below it, local 3
    // with minimum 3 is not.
    std::int64_t local, minimum;
    bool force;
    // promptedVersion starts at 0 and the new code must exceed it. So with nothing offered yet,
    // codes 0 and -1 are turned down although local 3 is below minimum 4.
    std::int64_t exe, promptedBefore;
    bool offers;
    std::string_view row;
  } cases[] = {
      {false, 3, 4, true, 5, 0, false, "no download address"},
      {true, 3, 4, false, 5, 0, true, "below the minimum"},
      {true, 3, 4, true, 5, 0, true, "below the minimum, forced too"},
      {true, 3, 1, true, 5, 0, true, "forced and older"},
      {true, 3, 1, false, 5, 0, false, "not below the minimum, not forced"},
      {true, 3, 1, true, 3, 0, false, "forced but not older"},
      {true, 3, 1, true, 2, 0, false, "forced but newer"},
      {true, 3, 4, false, 5, 5, false, "already offered"},
      {true, 3, 4, false, 5, 6, false, "a higher code already offered"},
      {true, 3, 4, false, 5, 4, true, "a lower code offered before"},
      {true, 3, 4, false, 2, 0, true, "below the minimum with the newest at or below the local code"},
      {true, 3, 4, false, 0, 0, false, "newest code 0 is never offered"},
      {true, 3, 4, false, -1, 0, false, "a negative newest code is never offered"},
      {true, 3, 3, false, 5, 0, false, "at the minimum is not below it"},
      {true, INT64_MAX, INT64_MAX, true, INT64_MAX, 0, false, "comparisons at the top of the range"},
      {true, INT64_MIN + 1, INT64_MAX, false, INT64_MAX, INT64_MAX - 1, true, "signed comparisons across the range"},
  };
  for (const auto& c : cases) {
    // A new updater for each row, so that no row inherits a baseline or an offered code.
    RecordingUpdater r(c.local);
    // Set without taking mu: no other thread knows this updater.
    r.updater->promptedVersion = c.promptedBefore;
    appVersionPayload p = with(offer(c.exe, c.minimum), "w1");
    p.ForceUpdate = c.force;
    // Withdraws the download by the flag alone; the address stays valid.
    if (!c.download) p.ExeAvailable = false;
    const std::string result = r.apply(p);
    EXPECT_EQ(result, c.offers ? "offer " + std::string(kExeUrl) + " [" + p.ExeVersionName + "]" : "") << c.row;
    // The stored code moves only with an offer. In the row with 6 offered before, a record with
    // code 5 leaves it at 6.
    EXPECT_EQ(r.updater->promptedVersion, c.offers ? c.exe : c.promptedBefore) << c.row;
    // Tells which way the record went: an offer returns before the web build step, so the id stays
    // empty; otherwise "w1" has become the baseline.
    EXPECT_EQ(r.updater->initialWebBuildID, c.offers ? "" : "w1") << c.row << ": the web build step";
  }
}

TEST(HandlePayload, OfferSequences) {
  // The first record offers 5 and returns without noting w1. The second finds 5 < 5 false, goes on
  // and takes w1 as the baseline, so the third, with w2, reloads.
  runSequence(
      "the same offer once per run, then the web build step", 3,
      {{with(offer(5, 4), "w1"), offered(5)}, {with(offer(5, 4), "w1"), ""}, {with(offer(5, 4), "w2"), "reload"}});
  // Local 3 is not below minimum 1, so the first record offers nothing and leaves promptedVersion
  // at 0; with the force flag 3 < 5 is enough.
  runSequence("forceUpdate turns the offer on", 3,
              {{offer(5, 1), ""}, {forced(offer(5, 1)), offered(5)}, {forced(offer(5, 1)), ""}});
  // After 6 was offered, 5 and 6 are not above it, and 7 is. The lowered code in between does not
  // lower what is stored, or the second 6 would be offered again.
  runSequence("a lowered code is not offered; a higher one is", 3,
              {{offer(6, 10), offered(6)}, {offer(5, 10), ""}, {offer(6, 10), ""}, {offer(7, 10), offered(7)}});
  // A code of 0 makes no offer even though local 3 is below minimum 10, so these records reach the
  // web build step like any other.
  runSequence("missing or zero newest code", 3,
              {{offer(0, 10), ""}, {with(offer(0, 10), "w1"), ""}, {with(offer(0, 10), "w2"), "reload"}});
  // The offer leaves the baseline at w1. The same record at the next check is no longer offered,
  // finds w2 against w1 and reloads; only then is w2 stored.
  runSequence(
      "an offer with a new web build reloads only at the next check without an offer", 3,
      {{web("w1"), ""}, {with(offer(5, 4), "w2"), offered(5)}, {with(offer(5, 4), "w2"), "reload"}, {web("w2"), ""}});
  // The w2 that came with the offer was not stored, so the w1 after it equals the baseline and
  // nothing reloads.
  runSequence("an offer with a new id, then the id goes back before the next check", 3,
              {{web("w1"), ""}, {with(offer(5, 4), "w2"), offered(5)}, {web("w1"), ""}});

  // Local 3 is below minimum 4 and no code was offered yet, so the flag alone keeps this record
  // from being an offer.
  appVersionPayload unavailable = with(offer(5, 4), "w2");
  unavailable.ExeAvailable = false;
  runSequence("exeAvailable false: no offer, and the web build step runs", 3,
              {{web("w1"), ""}, {unavailable, "reload"}});
}

TEST(HandlePayload, DownloadAddressMustLieOnTheOrigin) {
  const struct {
    // Letter case in scheme and host and the default port 443 keep the origin. Plain http, another
    // port, a user name, another host or a relative address do not. E2 80 A8 is the line separator
    // U+2028, trimmed as a space.
    std::string url;
    std::string offeredUrl;  // empty: no offer
  } cases[] = {
      {"https://APP.LARKSPAN.EXAMPLE/dl/Larkspan-Setup.exe", "https://APP.LARKSPAN.EXAMPLE/dl/Larkspan-Setup.exe"},
      {"HTTPS://app.larkspan.example:443/dl/Larkspan-Setup.exe?v=5#x",
       "HTTPS://app.larkspan.example:443/dl/Larkspan-Setup.exe?v=5#x"},
      {" \t" + std::string(kExeUrl) + "\n\xE2\x80\xA8 ", std::string(kExeUrl)},
      {"https://downloads.example/Larkspan-Setup.exe", ""},
      {"http://app.larkspan.example/dl/Larkspan-Setup.exe", ""},
      {"https://app.larkspan.example:8443/dl/Larkspan-Setup.exe", ""},
      {"https://user@app.larkspan.example/dl/Larkspan-Setup.exe", ""},
      {"/dl/Larkspan-Setup.exe", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    RecordingUpdater r;
    // Sets the baseline, so that the w2 in the next record gives "reload" when the offer is turned
    // down: a refused address must not stop the web build step.
    r.apply(web("w1"));
    const std::string result = r.apply(with(offer(5, 4, c.url), "w2"));
    if (c.offeredUrl.empty()) {
      EXPECT_EQ(result, "reload") << c.url << ": no offer, then the web build step";
      EXPECT_EQ(r.updater->promptedVersion, 0) << c.url;
    } else {
      // The address is handed on as sent, not in the normal form the origin check may compare: the
      // upper-case host and ":443" are still there.
      EXPECT_EQ(result, offered(5, c.offeredUrl)) << c.url << ": trimmed, otherwise exactly as sent";
    }
  }
}

TEST(HandlePayload, PassesTheVersionNameUntrimmedAndTheFlagTrue) {
  RecordingUpdater r;
  appVersionPayload p = offer(5, 4);
  p.ExeVersionName = "  1.5 beta ";
  EXPECT_EQ(r.apply(p), "offer " + std::string(kExeUrl) + " [  1.5 beta ]");
  // A code above the 5 just offered and a minimum above local 3, so that this is an offer again.
  // An empty name does not hold it back.
  p = offer(6, 7);
  p.ExeVersionName = "";
  EXPECT_EQ(r.apply(p), "offer " + std::string(kExeUrl) + " []");
}

TEST(HandlePayload, UnsetReactionsAreSkippedAndTheStateStillChanges) {
  auto updater = std::make_shared<appUpdater>();
  updater->baseOrigin = kOrigin;
  updater->localVersionCode = 3;
  // promptedVersion is raised before the reaction is looked at, so 5 counts as offered although no
  // reaction was set. The offer still skips the web build step, which leaves the id empty.
  updater->handlePayload(with(offer(5, 4), "w1"));
  EXPECT_EQ(updater->promptedVersion, 5);
  EXPECT_EQ(updater->initialWebBuildID, "");
  updater->handlePayload(web("w1"));
  updater->handlePayload(web("w2"));
  EXPECT_EQ(updater->initialWebBuildID, "w2");
}

TEST(HandlePayload, HoldsTheLockWhileAReactionRuns) {
  RecordingUpdater r;
  bool lockedDuringReaction = false;
  r.updater->onWebOtaReload = [&] { lockedDuringReaction = !r.updater->mu.try_lock(); };
  // This record only sets the baseline; the next one calls the reaction.
  r.apply(web("w1"));
  r.apply(web("w2"));
  EXPECT_TRUE(lockedDuringReaction);
  EXPECT_TRUE(r.updater->mu.try_lock()) << "released after the decision";
  r.updater->mu.unlock();
}

// ---- checkOnce over a fake HTTP client ----

struct BodyLog {
  // Kept by a shared_ptr apart from the body, so that a test can still ask what was read after the
  // body is gone.
  std::size_t bytesRead = 0;
  bool destroyed = false;
};

class FakeBody : public HttpBody {
 public:
  FakeBody(std::string content, std::shared_ptr<BodyLog> log, bool failAtEnd)
      : content_(std::move(content)), log_(std::move(log)), failAtEnd_(failAtEnd) {}
  ~FakeBody() override { log_->destroyed = true; }
  std::size_t read(char* buffer, std::size_t size) override {
    // At most 7 bytes a call, so that the decoder has to put a record together from many reads; 0
    // at the end of the content.
    const std::size_t count = std::min({size, content_.size() - offset_, std::size_t{7}});  // small pieces
    std::memcpy(buffer, content_.data() + offset_, count);
    offset_ += count;
    log_->bytesRead += count;
    return count;
  }
  // The failure shows only after all the content was handed out, as when a connection drops late.
  bool failed() const override { return failAtEnd_ && offset_ == content_.size(); }

 private:
  std::string content_;
  std::size_t offset_ = 0;
  std::shared_ptr<BodyLog> log_;
  bool failAtEnd_;
};

// The tests fill this by position, as in {false, 200, "..."}, so a new field belongs at the end
// and the order must stay.
struct FakeAnswer {
  bool exchangeFails = false;
  int status = 200;
  std::string body;
  bool bodyFailsAtEnd = false;
};
const FakeAnswer kExchangeFails{true, 0, "", false};

class FakeHttpClient : public HttpClient {
 public:
  std::vector<HttpRequest> requests;
  std::deque<FakeAnswer> answers;
  std::vector<std::shared_ptr<BodyLog>> bodies;

  std::optional<HttpResponse> get(const HttpRequest& request) override {
    requests.push_back(request);
    // With no answers queued the exchange fails, so a test that counts only requests need not
    // queue any.
    FakeAnswer answer = answers.empty() ? kExchangeFails : answers.front();
    if (!answers.empty()) answers.pop_front();
    if (answer.exchangeFails) return std::nullopt;
    auto log = std::make_shared<BodyLog>();
    // Added only when a response is made, so bodies.back() belongs to the latest answered request,
    // not to a failed one after it.
    bodies.push_back(log);
    return HttpResponse{answer.status, std::make_unique<FakeBody>(answer.body, log, answer.bodyFailsAtEnd)};
  }
};

struct CheckingUpdater : RecordingUpdater {
  // Not the owner: the updater holds the client, and the pointer is good for as long as the
  // updater lives.
  FakeHttpClient* client;

  CheckingUpdater() {
    auto owned = std::make_unique<FakeHttpClient>();
    client = owned.get();
    updater->httpClient = std::move(owned);
    // A fixed time, so that the `t` in the request's URL can be compared exactly.
    updater->scheduler.unixSeconds = [] { return std::int64_t{1767052800}; };
  }
  std::string check(FakeAnswer answer) {
    client->answers.push_back(std::move(answer));
    events.clear();
    updater->checkOnce();
    // Only the first event is returned, unlike apply, which joins them all.
    return events.empty() ? "" : events.front();
  }
};

TEST(CheckOnce, SendsTheVersionRequest) {
  CheckingUpdater u;
  // The default answer is a 200 with an empty body; the decode fails, but the request has been
  // recorded by then.
  u.check({});
  ASSERT_EQ(u.client->requests.size(), 1u);
  EXPECT_EQ(u.client->requests[0].url, "https://app.larkspan.example/api/app/version?t=1767052800");
  using Headers = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(u.client->requests[0].headers, (Headers{{"Accept", "application/json"}, {"Cache-Control", "no-cache"}}));
}

TEST(CheckOnce, InsertsTheOriginVerbatimAndSkipsAUrlThatDoesNotParse) {
  CheckingUpdater u;
  // An origin with a path goes in front of the endpoint's path unchanged, and its "%20" is not
  // encoded a second time.
  u.updater->baseOrigin = "http://127.0.0.1:47615/prefix%20x";
  u.check({});
  ASSERT_EQ(u.client->requests.size(), 1u);
  EXPECT_EQ(u.client->requests[0].url, "http://127.0.0.1:47615/prefix%20x/api/app/version?t=1767052800");

  // A space in the host, a line break and a missing scheme: checkOnce parses the URL before it
  // calls the client, so no request is recorded.
  for (std::string bad :
       {"https://app larkspan.example", "https://app.larkspan.example\r\nX-Injected: 1", ":nothing"}) {
    CheckingUpdater v;
    v.updater->baseOrigin = bad;
    v.check({});
    EXPECT_TRUE(v.client->requests.empty()) << bad;
  }
}

TEST(CheckOnce, FailedChecksLeaveTheStateAndEveryBodyIsClosed) {
  // A complete record with a new id. Had checkOnce ignored the status, the answers 201, 304, 404
  // and 500 would reload the page for w2.
  const std::string good =
      R"({"webBuildId":"w2","exeAvailable":true,"exeUrl":"https://app.larkspan.example/x","exeVersionCode":9,"minExeVersionCode":1})";
  const struct {
    FakeAnswer answer;
    // Whether the body must be closed without a byte read, as after a status other than 200.
    bool closedUnread;
    bool accepted;
    std::string_view what;
  } cases[] = {
      {kExchangeFails, false, false, "the exchange failed"},
      {{false, 201, good}, true, false, "201"},
      {{false, 204, ""}, true, false, "204"},
      {{false, 304, good}, true, false, "304"},
      {{false, 404, good}, true, false, "404"},
      {{false, 500, good}, true, false, "500"},
      {{false, 200, ""}, false, false, "empty body"},
      {{false, 200, R"({"webBuildId":"w2",)"}, false, false, "cut-off body"},
      {{false, 200, R"({"webBuildId":"w2",)", true}, false, false, "the exchange failed inside the body"},
      {{false, 200, R"({"webBuildId":"w2","exeVersionCode":"5"})"}, false, false, "integer as a string"},
      {{false, 200, "[]"}, false, false, "not an object"},
      {{false, 200, "null"}, false, false, "null changes nothing"},
      {{false, 200, "{}"}, false, false, "{} changes nothing"},
      {{false, 200, R"({"webBuildId":"w2"})"}, false, true, "a good record, for contrast"},
      {{false, 200, R"({"webBuildId":"w2"})", true},
       false,
       true,
       "the whole record arrived before the exchange failed"},
  };
  for (const auto& c : cases) {
    CheckingUpdater u;
    u.updater->localVersionCode = 10;  // the good record offers nothing
    // Gives the updater w1 to start from, so that an accepted w2 shows as a reload and a failed
    // check as nothing.
    ASSERT_EQ(u.check({false, 200, R"({"webBuildId":"w1"})"}), "") << "baseline";
    EXPECT_EQ(u.check(c.answer), c.accepted ? "reload" : "") << c.what;
    EXPECT_EQ(u.updater->initialWebBuildID, c.accepted ? "w2" : "w1") << c.what;
    EXPECT_EQ(u.updater->promptedVersion, 0) << c.what;
    // Includes the baseline's body, and for the failed exchange that is the only one.
    for (const auto& body : u.client->bodies) EXPECT_TRUE(body->destroyed) << c.what;
    if (c.closedUnread) {
      EXPECT_EQ(u.client->bodies.back()->bytesRead, 0u) << c.what << ": closed unread";
    }
    // w3 differs from both w1 and w2, so it reloads whichever of them the case left as the
    // baseline.
    EXPECT_EQ(u.check({false, 200, R"({"webBuildId":"w3"})"}), "reload") << c.what << ": the next check still works";
  }
}

TEST(CheckOnce, ClosesTheBodyOnlyAfterTheDecisionReturned) {
  CheckingUpdater u;
  bool openDuringReaction = false;
  // Looks at the body from inside the reaction. The response is a local of checkOnce, which is
  // still waiting for handlePayload, so the body must be open here and gone once check returns.
  u.updater->onWebOtaReload = [&] { openDuringReaction = !u.client->bodies.back()->destroyed; };
  u.check({false, 200, R"({"webBuildId":"w1"})"});
  u.check({false, 200, R"({"webBuildId":"w2"})"});
  EXPECT_TRUE(openDuringReaction);
  EXPECT_TRUE(u.client->bodies.back()->destroyed);
}

TEST(CheckOnce, ReadsTheBodyNoFurtherThanTheRecord) {
  CheckingUpdater u;
  const std::string record = R"({"webBuildId":"w1"})";
  // What follows the record is not JSON, yet the record is accepted: decoding ends where the
  // object does.
  u.check({false, 200, record + std::string(100000, 'x')});
  EXPECT_EQ(u.updater->initialWebBuildID, "w1");
  // The record has 19 bytes, so fewer than 19 + 4096 + 7 = 4122 of the 100019 may be read; 7 is
  // the largest piece FakeBody gives.
  EXPECT_LT(u.client->bodies.back()->bytesRead, record.size() + 4096 + 7) << "at most one buffer beyond the record";
}

// ---- the polling task ----

struct StopPolling {};

TEST(StartLoop, ReturnsAtOnceAndTheTaskKeepsTheUpdaterAlive) {
  // Declared outside the block, so that it outlives the local updater pointer and becomes the one
  // owner left.
  Task task;
  std::weak_ptr<appUpdater> alive;
  FakeHttpClient* client = nullptr;
  std::vector<std::chrono::steady_clock::time_point> sleeps;
  {
    auto updater = std::make_shared<appUpdater>();
    auto owned = std::make_unique<FakeHttpClient>();
    client = owned.get();
    updater->baseOrigin = kOrigin;
    updater->httpClient = std::move(owned);
    // Shared by the lambdas, which live on in the scheduler after this block has ended.
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    updater->scheduler.period = std::chrono::seconds(300);
    updater->scheduler.unixSeconds = [] { return std::int64_t{1767052800}; };
    updater->scheduler.now = [now] { return *now; };
    updater->scheduler.sleepUntil = [now, &sleeps](std::chrono::steady_clock::time_point until) {
      // The fourth sleep ends the run. The order is check, sleep, check, sleep, check, sleep,
      // check, throw: four requests and three recorded sleeps.
      if (sleeps.size() == 3) throw StopPolling{};
      sleeps.push_back(until);
      *now = until;
    };
    // Keeps the task without running it, so that the test decides when and on which thread polling
    // begins.
    updater->scheduler.startTask = [&task](Task t) { task = std::move(t); };
    updater->startLoop();
    EXPECT_TRUE(client->requests.empty()) << "startLoop does not wait for the first check";
    alive = updater;
  }
  ASSERT_TRUE(task);
  EXPECT_FALSE(alive.expired()) << "the task holds the updater";
  // Both checkOnce and handlePayload belong to the polling thread, so the whole run takes place on
  // this one.
  std::thread polling([&] {
    try {
      task();
    } catch (const StopPolling&) {
    }
  });
  polling.join();
  EXPECT_EQ(client->requests.size(), 4u) << "one check at once, then one per tick";
  ASSERT_EQ(sleeps.size(), 3u);
  // Each wake-up lies one period after the one before.
  EXPECT_EQ(sleeps[1] - sleeps[0], std::chrono::seconds(300));
  // Dropping the task lets go of the last reference, so the updater goes and `client` with it; the
  // requests had to be counted before this line.
  task = nullptr;
  EXPECT_TRUE(alive.expired());
}

// A queue like the UI thread's: any thread posts, one thread takes.
struct PostedTasks {
  std::mutex mu;
  std::condition_variable posted;
  std::deque<std::string> items;
  void post(std::string item) {
    {
      std::lock_guard lock(mu);
      items.push_back(std::move(item));
    }
    // Called after the lock is released, so that the woken thread need not wait for it.
    posted.notify_one();
  }
};

TEST(StartLoop, ReactionsPostFromThePollingThreadWhileAnotherThreadReads) {
  constexpr int kChecks = 200;
  auto updater = std::make_shared<appUpdater>();
  auto owned = std::make_unique<FakeHttpClient>();
  FakeHttpClient* client = owned.get();
  for (int i = 0; i < kChecks; ++i) {
    // Alternating web builds, and every tenth record a newer desktop build.
    std::string body = R"({"webBuildId":"w)" + std::to_string(i % 2) + "\"";
    // Records 5, 15 and so on up to 195 carry an offer. Their codes rise, so each exceeds the one
    // offered before, and local 3 is below the minimum of 1000 each time.
    if (i % 10 == 5) {
      body +=
          R"(,"exeAvailable":true,"exeUrl":"https://app.larkspan.example/x","minExeVersionCode":1000,"exeVersionCode":)" +
          std::to_string(i);
    }
    client->answers.push_back({false, 200, body + "}"});
  }
  // Every record after the first changes the id, except the offers (which skip the
  // web build step) and the record after each offer (which finds the id it left).
  constexpr int kOffers = kChecks / 10;
  // 200 - 1 - 2 * 20 = 159. Around the first offer: record 4 stores w0, record 5 offers and leaves
  // its w1 unstored, record 6 brings w0 again and changes nothing.
  constexpr int kReloads = kChecks - 1 - 2 * kOffers;
  updater->baseOrigin = kOrigin;
  updater->localVersionCode = 3;
  updater->httpClient = std::move(owned);

  PostedTasks queue;
  // Reactions run while the updater holds its mu, so these only post and return; waiting here for
  // the reading thread could block both.
  updater->onWebOtaReload = [&queue] { queue.post("reload"); };
  updater->onNativeUpdateReq = [&queue](std::string url, std::string, bool) { queue.post("offer " + url); };

  // A fake clock on the polling thread, so that checks follow each other at full speed.
  std::thread polling;
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  updater->scheduler.period = std::chrono::seconds(300);
  updater->scheduler.unixSeconds = [] { return std::int64_t{1767052800}; };
  updater->scheduler.now = [now] { return *now; };
  updater->scheduler.sleepUntil = [now, client](std::chrono::steady_clock::time_point until) {
    // Ends polling once the answers are used up, so exactly kChecks requests are made. From
    // startLoop until the join, the polling thread alone touches the client.
    if (client->answers.empty()) throw StopPolling{};
    *now = until;
  };
  updater->scheduler.startTask = [&polling](Task t) {
    polling = std::thread([t = std::move(t)] {
      try {
        t();
      } catch (const StopPolling&) {
      }
    });
  };
  updater->startLoop();

  int reloads = 0, offers = 0;
  while (reloads + offers < kReloads + kOffers) {
    std::unique_lock lock(queue.mu);
    // The time limit turns a lost reaction into failed counts below instead of a test that hangs.
    if (!queue.posted.wait_for(lock, std::chrono::seconds(10), [&] { return !queue.items.empty(); })) break;
    const std::string item = queue.items.front();
    queue.items.pop_front();
    // Released before the updater's mu is taken. A reaction takes queue.mu while it holds the
    // updater's mu; taking them here in the opposite order could deadlock.
    lock.unlock();
    (item == "reload" ? reloads : offers)++;
    std::lock_guard stateLock(updater->mu);
    // The first record stores w0 before any reaction runs, and no later one empties the id.
    EXPECT_FALSE(updater->initialWebBuildID.empty());
  }
  // Joined before the counts and the client are read, and before the queue that the reactions
  // refer to goes away.
  polling.join();
  EXPECT_EQ(offers, kOffers);
  EXPECT_EQ(reloads, kReloads);
  EXPECT_TRUE(queue.items.empty());
  EXPECT_EQ(client->requests.size(), static_cast<std::size_t>(kChecks));
}

TEST(RealPollScheduler, CountsWholeSecondsAndRunsTheTaskOnAThreadOfItsOwn) {
  const PollScheduler s = realPollScheduler(std::chrono::seconds(300));
  EXPECT_EQ(s.period, std::chrono::seconds(300));
  const std::int64_t before = std::time(nullptr);
  const std::int64_t t = s.unixSeconds();
  EXPECT_GE(t, before);
  EXPECT_LE(t, std::time(nullptr));
  // Present-day Unix time has 10 digits in seconds and 13 in milliseconds.
  EXPECT_EQ(std::to_string(t).size(), 10u) << "seconds, not milliseconds";

  const auto start = s.now();
  s.sleepUntil(start + std::chrono::milliseconds(20));
  EXPECT_GE(s.now() - start, std::chrono::milliseconds(20));

  std::mutex mu;
  std::condition_variable ran;
  // A default id stands for no thread, which lets the wait below tell that the task has not run
  // yet.
  std::thread::id taskThread;
  s.startTask([&] {
    std::lock_guard lock(mu);
    taskThread = std::this_thread::get_id();
    // Notified under the lock, so that the test cannot wake, finish and destroy `ran` while this
    // call still uses it.
    ran.notify_one();
  });
  std::unique_lock lock(mu);
  // The condition is checked before waiting, so a task that finished before the test took the lock
  // is not missed.
  ASSERT_TRUE(ran.wait_for(lock, std::chrono::seconds(10), [&] { return taskThread != std::thread::id(); }));
  EXPECT_NE(taskThread, std::this_thread::get_id());
}

}  // namespace
}  // namespace larkspan
