/*
 * Checks where a page's new windows go, how large they are and how a second window is set up. The
 * target and the size are plain functions, tested by tables. The policy itself runs on a fake
 * desktop and a fake window that write their calls into one shared journal, so a test can check
 * both that a call was made and its place in the order. Time is a field of the fixture that a test
 * moves by hand.
 */
#include "main/new_window_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/testing/test_fakes.h"

namespace larkspan {
namespace {

using namespace std::chrono_literals;
using testing::FakeDesktop;
using testing::FakeWindow;
using testing::Journal;

// The scheme and host compare without regard to case, and https with port 443 equals https with no
// port. The host must match whole: one that merely starts with the base's host goes to the
// browser.
TEST(NewWindowPolicy, TargetByOriginAndScheme) {
  const struct {
    const char* url;
    const char* base;
    NewWindowTarget target;
  } cases[] = {
      {"https://app.example/chart?s=FPT", "https://app.example", NewWindowTarget::programWindow},
      {"HTTPS://App.Example/", "https://app.example", NewWindowTarget::programWindow},
      {"https://app.example:443/x", "https://app.example", NewWindowTarget::programWindow},
      {"http://127.0.0.1:47615/chart", "http://127.0.0.1:47615", NewWindowTarget::programWindow},
      // Another port, scheme or host is another origin: the browser's.
      {"https://app.example:8443/", "https://app.example", NewWindowTarget::defaultBrowser},
      {"http://app.example/", "https://app.example", NewWindowTarget::defaultBrowser},
      {"https://app.example.evil.example/", "https://app.example", NewWindowTarget::defaultBrowser},
      {"http://127.0.0.1:47616/", "http://127.0.0.1:47615", NewWindowTarget::defaultBrowser},
      {"https://news.example/a", "https://app.example", NewWindowTarget::defaultBrowser},
      // Not a web site: nothing opens anywhere.
      {"", "https://app.example", NewWindowTarget::nowhere},
      {"about:blank", "https://app.example", NewWindowTarget::nowhere},
      {"javascript:alert(1)", "https://app.example", NewWindowTarget::nowhere},
      {"file:///etc/passwd", "https://app.example", NewWindowTarget::nowhere},
      {"mailto:someone@example.com", "https://app.example", NewWindowTarget::nowhere},
      {"data:text/html,<p>x", "https://app.example", NewWindowTarget::nowhere},
      {"blob:https://app.example/5b1c", "https://app.example", NewWindowTarget::nowhere},
      {"https://", "https://app.example", NewWindowTarget::nowhere},
  };
  for (const auto& c : cases) {
    // Prints the base as well, since the same kind of URL can be the program's own or foreign
    // depending on it.
    EXPECT_EQ(newWindowTarget(c.url, c.base), c.target) << c.url << " from " << c.base;
  }
}

// Each side is settled alone: a missing one takes the default, a given one is clamped. So 500 with
// no height gives 500 x 680, while -5 counts as given and becomes 400, not 1024.
TEST(NewWindowPolicy, SizeFromTheFeaturesWithinLimits) {
  const struct {
    const char* fault;
    NewWindowFeatures features;
    PixelSize size;
  } cases[] = {
      {"no features is not the default size", {}, {1024, 680}},
      {"the page's size is not taken", {800, 600}, {800, 600}},
      {"smaller than 400 x 300", {100, 50}, {400, 300}},
      {"a side the page did not give is not the default one", {500, std::nullopt}, {500, 680}},
      {"the other side", {std::nullopt, 900}, {1024, 900}},
      {"a negative size", {-5, -1}, {400, 300}},
      {"an absurd size reaches the scaling", {2000000000, 2000000000}, {16384, 16384}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(newWindowSize(c.features), c.size) << c.fault;
  }
}

// The order of the members matters: the desktop is built on the journal, and the policy on the
// desktop and the limit. The lambda reads `now` at each call, so a test that changes the field
// moves the policy's clock too.
struct PolicyFixture : ::testing::Test {
  Journal journal;
  FakeDesktop desktop{journal};
  std::shared_ptr<LinkRateLimit> limit = std::make_shared<LinkRateLimit>();
  LinkRateLimit::Clock::time_point now{};
  std::shared_ptr<NewWindowPolicy> policy = std::make_shared<NewWindowPolicy>(
      "https://app.example", NewWindowServices{desktop, limit, [this] { return now; }});
};

TEST_F(PolicyFixture, AnotherSiteGoesToTheBrowserOnceInItsSafeForm) {
  EXPECT_FALSE(policy->opensProgramWindow({"https://news.example/a\"b c"}));
  EXPECT_FALSE(policy->opensProgramWindow({"https://news.example/a\"b c"}));  // the same link again at once
  // Past the 2 s gap for the same link, so the third request goes through.
  now += 3s;
  EXPECT_FALSE(policy->opensProgramWindow({"https://news.example/a\"b c"}));
  // Three requests leave two entries, the middle one being dropped. The quote arrives as %22 and
  // the space as %20.
  EXPECT_EQ(journal.entries(),
            (std::vector<std::string>{"openExternalURLInBackground https://news.example/a%22b%20c",
                                      "openExternalURLInBackground https://news.example/a%22b%20c"}));
}

TEST_F(PolicyFixture, TheLimitIsTheOneTeskOpenExternalCountsAgainst) {
  ASSERT_TRUE(limit->admit("https://news.example/a", now));  // the page's own teskOpenExternal call
  // The burst still has four places, so only the same-link rule can drop this one.
  EXPECT_FALSE(policy->opensProgramWindow({"https://news.example/a"}));
  // Four different links fill the burst of five together with the one above; /b is new, so only
  // the spent burst can stop it.
  for (int i = 0; i < 4; ++i) limit->admit("https://other.example/" + std::to_string(i), now);
  EXPECT_FALSE(policy->opensProgramWindow({"https://news.example/b"}));  // the burst is spent
  EXPECT_EQ(journal.entries(), std::vector<std::string>{});
}

TEST_F(PolicyFixture, TheOwnOriginOpensAWindowAndAnythingElseNothing) {
  EXPECT_TRUE(policy->opensProgramWindow({"https://app.example/chart"}));
  EXPECT_FALSE(policy->opensProgramWindow({""}));
  EXPECT_FALSE(policy->opensProgramWindow({"about:blank"}));
  EXPECT_FALSE(policy->opensProgramWindow({"javascript:alert(1)"}));
  // A false answer alone could also mean the default browser; the empty journal shows that nothing
  // was handed to the desktop.
  EXPECT_EQ(journal.entries(), std::vector<std::string>{});
  EXPECT_EQ(policy->windowSize({}), (PixelSize{1024, 680}));
}

TEST_F(PolicyFixture, ASecondWindowIsDarkHasTheSmallestSizeAndReloadsAfterACrash) {
  // The events keep a plain reference to the window. It is declared before them, so it is
  // destroyed after them.
  auto window = std::make_shared<FakeWindow>(journal);
  const std::shared_ptr<PageEvents> opened = policy->opened(*window);
  const auto handle = std::to_string(FakeWindow::kHandle);
  // The comparison is exact, so a call added to opened(), or a new order of its calls, changes
  // this list.
  EXPECT_EQ(journal.entries(),
            (std::vector<std::string>{"nativeHandle", "applyDarkTitleBar " + handle,
                                      "applyDarkWindowBackground " + handle, "setSize 400x300 minimum"}));
  // Stops the test here on null, since the next line dereferences the pointer.
  ASSERT_NE(opened, nullptr);
  PageEvents& events = *opened;
  // The engine's own error page stands; no connection page, no question box.
  EXPECT_FALSE(events.mainFrameLoadFailed("https://app.example/chart", LoadFailure::serverNotAnswering));
  // The first two events must leave no entry; the last two leave one each, in this order.
  events.pageUnresponsive(10s);
  events.networkBack();
  events.webProcessEnded();
  events.browserLost();
  const auto entries = journal.entries();
  // Skips the four entries opened() wrote, checked above; the 4 has to follow that list if it
  // changes.
  EXPECT_EQ(std::vector<std::string>(entries.begin() + 4, entries.end()),
            (std::vector<std::string>{"reloadPage", "closeWindow"}));
  window->dropReferences();
}

}  // namespace
}  // namespace larkspan
