#include "webview/foreign_site.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace larkspan {
namespace {

TEST(ForeignSite, NamesTheSiteInFullAndNothingElse) {
  struct Case {
    std::string_view url;
    std::optional<std::string_view> text;  // none: no bar
    std::string_view fault;
  } cases[] = {
      {"https://app.example/chart?x=1", std::nullopt, "a bar over the application"},
      {"HTTPS://APP.example:443/", std::nullopt, "the application spelt otherwise taken for another site"},
      {"", std::nullopt, "a bar before the engine named a page"},
      {"about:blank", std::nullopt, "a bar over an empty page"},
      {"https://pay.example/checkout?card=1#x", "https://pay.example", "the path or query shown"},
      {"http://pay.example/", "http://pay.example \u00B7 không bảo mật", "plain http not called insecure"},
      {"https://PAY.Example:8443/", "https://pay.example:8443", "the port left out"},
      {"https://pay.example:443/", "https://pay.example", "the scheme's own port shown"},
      {"http://app.example/", "http://app.example \u00B7 không bảo mật", "the application's host over http"},
      {"https://app.example:8443/", "https://app.example:8443", "another port of the application's host"},
      {"https://app.example@evil.example/", "https://evil.example", "user info shown as the site"},
      {"https://app.example.evil.example/", "https://app.example.evil.example", "a prefix of the host trusted"},
      {"https://xn--bcher-kva.example/", "https://xn--bcher-kva.example", "the ASCII form changed"},
      {"http://[::1]:8080/", "http://[::1]:8080 \u00B7 không bảo mật", "an address literal without brackets"},
      {"data:text/html,<p>x", "data:", "a page without a host shown as its content"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " — fault: " + std::string(c.fault));
    const auto site = foreignSiteOf(c.url, "https://app.example");
    ASSERT_EQ(site.has_value(), c.text.has_value());
    if (site) {
      EXPECT_EQ(foreignSiteText(*site, "không bảo mật"), *c.text);
    }
  }
}

// The way back goes back one step at a time until an application page is committed,
// and to the entry URL when the history holds none.
TEST(WayBack, BackToTheLastApplicationPageElseTheEntry) {
  using Step = WayBack::Step;
  WayBack way;
  EXPECT_EQ(way.committed(false, true), Step::none) << "nothing before the button";
  EXPECT_EQ(way.start(true), Step::goBack);
  EXPECT_EQ(way.committed(false, true), Step::goBack) << "a second foreign page on the way";
  EXPECT_EQ(way.committed(true, true), Step::none) << "home";
  EXPECT_EQ(way.committed(false, true), Step::none) << "a later visit is the user's own";

  EXPECT_EQ(way.start(false), Step::navigateToEntry) << "no history at all";
  EXPECT_EQ(way.committed(false, true), Step::none);

  EXPECT_EQ(way.start(true), Step::goBack);
  EXPECT_EQ(way.committed(false, false), Step::navigateToEntry) << "the history ran out";
  EXPECT_EQ(way.committed(true, false), Step::none);

  std::vector<Step> steps{way.start(true)};
  for (int i = 0; i < 100 && steps.back() == Step::goBack; ++i) steps.push_back(way.committed(false, true));
  EXPECT_EQ(steps.back(), Step::navigateToEntry) << "a history without end is not walked for ever";
  EXPECT_LE(steps.size(), 51u);
}

}  // namespace
}  // namespace larkspan
