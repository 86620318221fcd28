/*
 * Drives a Recovery through the events an engine would report and checks what it asks of the
 * window. The fixture stands in for the clock, the UI timer, the hang question and the
 * lost-browser call, so no test waits: an armed timer is only recorded and runs when the test
 * fires it by its index. Retries show up in the journal as navigate, reloads as reloadPage and the
 * connection page as showErrorPage. The order of the reports matters, since the same event is
 * answered differently depending on what came before it.
 */
#include "main/recovery.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

#include "main/testing/test_fakes.h"
#include "main/user_texts.h"

namespace larkspan {
namespace {

using namespace std::chrono_literals;
using testing::FakeWindow;
using testing::Journal;

// Carries a query so that a retry that dropped or rewrote part of the URL would no longer match
// the expected journal entry.
constexpr char kEntry[] = "https://app.example/?source=linux-app&wv=42&splash=native";
constexpr char kSignals[] = "https://app.example/signals";

// The engine's side as a recording: the window's journal, a clock the test moves, the
// UI timers it fires by hand and the answers it gives to the hang question.
struct Fixture {
  // Declared before the window, which keeps a reference to it: it is built first and destroyed
  // last.
  Journal journal;
  FakeWindow window{journal};
  RecoveryClock::time_point now{};
  struct Timer {
    std::chrono::milliseconds delay;
    Task task;
  };
  std::vector<Timer> timers;
  std::vector<bool> answers;  // to the hang question, in order
  int questions = 0;
  int browserLost = 0;
  // The initializers are positional and must follow the field order of RecoveryServices. The
  // lambdas capture `this`, so the fixture has to stay where it was built. The object is held by a
  // shared_ptr because Recovery derives from enable_shared_from_this.
  std::shared_ptr<Recovery> recovery = std::make_shared<Recovery>(
      window, RecoveryServices{
                  [this] { return now; },
                  [this](std::chrono::milliseconds delay, Task task) {
                    timers.push_back({delay, std::move(task)});
                  },
                  [this] {
                    journal.add("ask");
                    // A question beyond the prepared answers counts as No; the size test comes
                    // first so that the list is not read past its end.
                    const bool yes = questions < static_cast<int>(answers.size()) && answers[questions];
                    ++questions;
                    return yes;
                  },
                  [this] { ++browserLost; },
                  "<script>var c = __LARKSPAN_CONNECTION__;</script>",
              });

  // Runs before the members are destroyed, so the window lets go of its functions, delegate and
  // tasks while everything they may refer to still exists.
  ~Fixture() { window.dropReferences(); }

  void fire(std::size_t timer) {
    // Timers stay in the list after firing, so an index keeps meaning the same timer for the whole
    // test. The copy also survives a task that arms another timer, since push_back may move the
    // vector's elements.
    Task task = timers.at(timer).task;  // a copy: a test may fire a stale timer again
    task();
  }
  std::vector<long> delays() const {
    std::vector<long> out;
    for (const auto& t : timers) out.push_back(static_cast<long>(t.delay.count()));
    return out;
  }
  std::size_t count(const std::string& entry) const { return journal.count(entry); }
  // The engine's view of one failed attempt: it started, then failed.
  void failAgain(const char* url, LoadFailure kind = LoadFailure::serverNotAnswering) {
    recovery->mainFrameLoadStarted();
    recovery->mainFrameLoadFailed(url, kind);
  }
};

TEST(Recovery, ANetworkFailureShowsTheConnectionPageWithItsReason) {
  const struct {
    LoadFailure kind;
    std::string_view text;
  } cases[] = {
      {LoadFailure::noNetwork, kNoNetworkText},
      {LoadFailure::serverNotAnswering, kServerNotAnsweringText},
      {LoadFailure::secureConnectionFailed, kSecureConnectionFailedText},
  };
  for (const auto& c : cases) {
    // A fresh fixture for each kind, so that each failure is the first on its schedule and waits 2
    // s.
    Fixture f;
    EXPECT_TRUE(f.recovery->mainFrameLoadFailed(kEntry, c.kind)) << "the engine's own error page would show";
    EXPECT_EQ(f.journal.entries(), std::vector<std::string>{std::string("showErrorPage ") + kEntry});
    EXPECT_NE(f.window.errorPage.find(std::string(c.text)), std::string::npos);
    EXPECT_NE(f.window.errorPage.find(std::string(kConnectionHeading)), std::string::npos);
    EXPECT_NE(f.window.errorPage.find("\"seconds\":2,"), std::string::npos) << "the first wait";
    EXPECT_NE(f.window.errorPage.find("\"url\":\"https://app.example/?source=linux-app&wv=42&splash=native\""),
              std::string::npos)
        << "the retry goes to exactly the URL that failed, query and all";
  }
}

TEST(Recovery, RetriesTheFailedUrlOnTheScheduleAndOnceOnSuccess) {
  Fixture f;
  f.recovery->mainFrameLoadFailed(kEntry, LoadFailure::serverNotAnswering);
  // The first failure armed timer 0. Each round fires the newest timer, which navigates, and fails
  // again, which arms the next: five rounds give five navigations and six timers.
  for (int attempt = 0; attempt < 5; ++attempt) {
    f.fire(f.timers.size() - 1);
    f.failAgain(kEntry);
  }
  EXPECT_EQ(f.delays(), (std::vector<long>{2000, 4000, 8000, 16000, 30000, 30000}));
  EXPECT_EQ(f.count(std::string("navigate ") + kEntry), 5u);

  // The sixth timer, index 5, makes the sixth navigation, and this attempt succeeds.
  f.fire(f.timers.size() - 1);
  f.recovery->mainFrameLoadStarted();
  f.recovery->mainFrameLoaded(kEntry);
  EXPECT_EQ(f.count(std::string("navigate ") + kEntry), 6u);
  // A stale timer, the network coming back and a late retry all find the page shown.
  f.fire(0);
  f.recovery->networkBack();
  EXPECT_EQ(f.count(std::string("navigate ") + kEntry), 6u) << "a success is retried no more";

  f.recovery->mainFrameLoadFailed(kSignals, LoadFailure::noNetwork);
  EXPECT_EQ(f.delays().back(), 2000) << "a success starts the schedule over";
}

// Three things can ask for a retry: the timer, the network's return and the page itself. Timer 0
// belongs to the first failure and timer 1 to the second; each is fired after another request has
// already started, so the count of navigations must stay at 1.
TEST(Recovery, OneRequestPerAttemptWhateverAsksForIt) {
  Fixture f;
  f.recovery->mainFrameLoadFailed(kEntry, LoadFailure::noNetwork);
  f.recovery->networkBack();
  EXPECT_EQ(f.count(std::string("navigate ") + kEntry), 1u) << "the network's return retries at once";
  f.recovery->mainFrameLoadStarted();
  f.recovery->networkBack();
  f.fire(0);
  EXPECT_EQ(f.count(std::string("navigate ") + kEntry), 1u) << "a second request while one is under way";

  // The page's own button navigates: the armed retry must not follow it.
  f.recovery->mainFrameLoadFailed(kEntry, LoadFailure::noNetwork);
  f.recovery->mainFrameLoadStarted();
  f.fire(1);
  EXPECT_EQ(f.count(std::string("navigate ") + kEntry), 1u);
}

// The deaths come at 0, 10 and 20 s, so the third falls inside the minute. The connection page
// then gets the URL of the last loaded document, because no load has failed that could supply one.
TEST(Recovery, ADeadPageIsReloadedAndTheThirdDeathInAMinuteStops) {
  Fixture f;
  f.recovery->mainFrameLoaded(kSignals);
  f.recovery->webProcessEnded();
  f.now += 10s;
  f.recovery->webProcessEnded();
  EXPECT_EQ(f.count("reloadPage"), 2u);
  EXPECT_TRUE(f.journal.entries().size() == 2u) << "nothing else than the two reloads";

  f.now += 10s;
  f.recovery->webProcessEnded();
  EXPECT_EQ(f.count("reloadPage"), 2u);
  EXPECT_EQ(f.journal.entries().back(), std::string("showErrorPage ") + kSignals);
  EXPECT_NE(f.window.errorPage.find(std::string(kPageStoppedText)), std::string::npos);
  EXPECT_NE(f.window.errorPage.find("\"seconds\":0,"), std::string::npos) << "a page that keeps dying is not retried";
  // With no timer armed and the network's return ignored, nothing but the page's own navigation
  // leaves this state.
  EXPECT_TRUE(f.timers.empty());
  f.recovery->networkBack();
  EXPECT_EQ(f.count(std::string("navigate ") + kSignals), 0u);

  // The button retries; the page lives, and a death much later is reloaded again.
  f.recovery->mainFrameLoadStarted();
  f.recovery->mainFrameLoaded(kSignals);
  f.now += 2min;
  f.recovery->webProcessEnded();
  EXPECT_EQ(f.count("reloadPage"), 3u);
}

// While the connection page is shown, an ended process leads to a navigation to the failed URL
// instead of a reload.
TEST(Recovery, TheConnectionPageDyingIsItsRetry) {
  Fixture f;
  f.recovery->mainFrameLoadFailed(kEntry, LoadFailure::serverNotAnswering);
  f.recovery->webProcessEnded();
  EXPECT_EQ(f.count(std::string("navigate ") + kEntry), 1u);
  EXPECT_EQ(f.count("reloadPage"), 0u);
  f.fire(0);
  EXPECT_EQ(f.count(std::string("navigate ") + kEntry), 1u) << "the armed retry follows it";
}

TEST(Recovery, AHungPageIsAskedAboutOncePerHang) {
  Fixture f;
  f.answers = {false, true};
  f.recovery->mainFrameLoaded(kEntry);
  // The 3 s the page has already been silent are taken off the 10 s, which leaves a timer of 7000
  // ms.
  f.recovery->pageUnresponsive(3s);
  ASSERT_EQ(f.delays(), std::vector<long>{7000}) << "asked when it has not answered for 10 s";
  f.fire(0);
  EXPECT_EQ(f.questions, 1);
  EXPECT_EQ(f.count("reloadPage"), 0u) << "No does not reload";

  f.recovery->pageResponsive();
  f.recovery->pageUnresponsive(3s);
  // Reported twice within the same hang: the second report arms nothing, so the list holds one
  // timer for each of the two hangs.
  f.recovery->pageUnresponsive(3s);
  EXPECT_EQ(f.timers.size(), 2u) << "one question per hang";

  // An answer before the 10 s are up cancels the question.
  f.recovery->pageResponsive();
  f.fire(1);
  EXPECT_EQ(f.questions, 1);

  // A third hang, reported with no silence behind it, waits the full 10 s. Its question is the
  // second one asked and so takes the second answer, Yes.
  f.recovery->pageUnresponsive(0s);
  EXPECT_EQ(f.delays().back(), 10000);
  f.fire(2);
  EXPECT_EQ(f.questions, 2);
  EXPECT_EQ(f.count("reloadPage"), 1u) << "Yes reloads";
}

// The answer list is empty, so the question gets No. Without pageResponsive in between, the next
// report still belongs to the same hang.
TEST(Recovery, NoWhileStillHungDoesNotAskAgain) {
  Fixture f;
  f.recovery->pageUnresponsive(3s);
  f.fire(0);
  f.recovery->pageUnresponsive(3s);
  EXPECT_EQ(f.timers.size(), 1u);
  EXPECT_EQ(f.questions, 1);
}

// The loss is passed on once, and the retry armed before it finds nothing left to do.
TEST(Recovery, ALostBrowserEndsTheRetries) {
  Fixture f;
  f.recovery->mainFrameLoadFailed(kEntry, LoadFailure::serverNotAnswering);
  f.recovery->browserLost();
  EXPECT_EQ(f.browserLost, 1);
  f.fire(0);
  EXPECT_EQ(f.count(std::string("navigate ") + kEntry), 0u);
}

TEST(ConnectionPage, TextsCannotEndThePageScript) {
  const std::string page = prepareConnectionPage("<script type=\"application/json\">__LARKSPAN_CONNECTION__</script>",
                                                 {kServerNotAnsweringText, 4,
                                                  "https://app.example/?q=</script><!--<script>alert(1)</script>\"\\"});
  // First and last match being the same position means there is exactly one end tag.
  EXPECT_EQ(page.find("</script>"), page.rfind("</script>")) << "only the page's own end tag";
  EXPECT_EQ(page.find("<!--"), std::string::npos);
  EXPECT_NE(
      page.find(R"("url":"https://app.example/?q=\u003c/script>\u003c!--\u003cscript>alert(1)\u003c/script>\"\\"})"),
      std::string::npos);
  // The data block reads back as the texts themselves.
  const std::size_t start = page.find('>') + 1;
  // Takes the text between the opening tag's > and the end tag. The parse throws on malformed
  // JSON, which fails the test.
  const auto content = nlohmann::json::parse(page.substr(start, page.rfind("</script>") - start));
  EXPECT_EQ(content["url"], "https://app.example/?q=</script><!--<script>alert(1)</script>\"\\");
  EXPECT_EQ(content["seconds"], 4);
  EXPECT_EQ(content["retryNow"], kRetryNowLabel);
  // A template without the placeholder comes back unchanged.
  EXPECT_EQ(prepareConnectionPage("no placeholder", {kNoNetworkText, 2, "x"}), "no placeholder");
}

}  // namespace
}  // namespace larkspan
