#include "main/deep_link.h"

#include <gtest/gtest.h>

#include <string>

namespace larkspan {
namespace {

constexpr std::string_view kOrigin = "https://app.larkspan.example";

TEST(DeepLink, OpensPagesOfTheApplicationsOwnOrigin) {
  const struct {
    const char* link;
    const char* url;
    const char* path;
  } cases[] = {
      {"larkspan://open/chart?symbol=VNM#1d", "https://app.larkspan.example/chart?symbol=VNM#1d", "/chart"},
      {"larkspan:/trading/orders", "https://app.larkspan.example/trading/orders", "/trading/orders"},
      {"LARKSPAN://OPEN/signals", "https://app.larkspan.example/signals", "/signals"},
      {"larkspan://open", "https://app.larkspan.example/", "/"},
      {"larkspan://open/", "https://app.larkspan.example/", "/"},
      {"larkspan:/", "https://app.larkspan.example/", "/"},
      {"larkspan://open?tab=2", "https://app.larkspan.example/?tab=2", "/"},
      {"larkspan://open#top", "https://app.larkspan.example/#top", "/"},
      // Dot segments are resolved as the browser would, inside the root.
      {"larkspan://open/a/./b/../c", "https://app.larkspan.example/a/c", "/a/c"},
      {"larkspan://open/a/b/..", "https://app.larkspan.example/a/", "/a/"},
      {"larkspan://open/a/%2E%2e/c", "https://app.larkspan.example/c", "/c"},
      {"larkspan://open/a/.%2e", "https://app.larkspan.example/", "/"},
      {"larkspan://open/.../x", "https://app.larkspan.example/.../x", "/.../x"},
      // An encoded slash is data inside one segment (a pair such as BTC/USDT), not a step.
      {"larkspan://open/pair/BTC%2FUSDT", "https://app.larkspan.example/pair/BTC%2FUSDT", "/pair/BTC%2FUSDT"},
      {"larkspan://open/..%2f..%2fx", "https://app.larkspan.example/..%2f..%2fx", "/..%2f..%2fx"},
      // A path that starts with two slashes stays a path: the authority is the origin's.
      {"larkspan://open//evil.example", "https://app.larkspan.example//evil.example", "//evil.example"},
      // The query and the fragment are kept as written, dots, slashes and backslashes too.
      {"larkspan://open/x?next=../../y&p=a\\b#/../z", "https://app.larkspan.example/x?next=../../y&p=a\\b#/../z", "/x"},
      {"larkspan://open/x?u=https://evil.example/", "https://app.larkspan.example/x?u=https://evil.example/", "/x"},
      // Letters outside ASCII are percent-encoded, once.
      {"larkspan://open/c\xE1\xBB\x95-phi\xE1\xBA\xBFu?q=%C3%A1",
       "https://app.larkspan.example/c%E1%BB%95-phi%E1%BA%BFu?q=%C3%A1", "/c%E1%BB%95-phi%E1%BA%BFu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const auto mapped = mapDeepLink(c.link, kOrigin);
    ASSERT_TRUE(mapped.has_value());
    EXPECT_EQ(mapped->url, c.url);
    EXPECT_EQ(mapped->path, c.path);
  }
}

TEST(DeepLink, RefusesWhatWouldLeaveTheOriginOrDoesNotParse) {
  const char* const cases[] = {
      // another scheme, or none
      "https://app.larkspan.example/chart", "larkspanx://open/chart", "javascript:alert(1)", "",
      // not the one host: user info, ports, other names, an empty authority
      "larkspan://evil.example/chart", "larkspan://open@evil.example/chart", "larkspan://evil.example@open/chart",
      "larkspan://open:443/chart", "larkspan://open:/chart", "larkspan:///chart", "larkspan:////evil.example/x",
      "larkspan://openx/chart", "larkspan://open.evil.example/chart", "larkspan://open\\evil.example/chart",
      // neither form
      "larkspan:", "larkspan:chart", "larkspan:?q=1",
      // a path that climbs above the root, plainly or encoded
      "larkspan://open/..", "larkspan://open/../etc", "larkspan://open/a/../../b", "larkspan:/%2e%2e/x",
      "larkspan:/.%2E/x",
      // backslashes in the path, which a browser reads as slashes
      "larkspan://open/\\evil.example", "larkspan://open/a\\..\\..\\b",
      // what no link carries
      "larkspan://open/a b", "larkspan://open/a\tb", "larkspan://open/a\nb", "larkspan://open/x?q=a\x7F",
      "larkspan://open/%zz", "larkspan://open/x?q=%4", "larkspan://open/\xC3",
      "larkspan://open/\xED\xA0\x80",  // a surrogate
  };
  for (const char* link : cases) {
    SCOPED_TRACE(link);
    std::string_view why;
    EXPECT_FALSE(mapDeepLink(link, kOrigin, &why).has_value());
    EXPECT_FALSE(why.empty());
  }
}

TEST(DeepLink, AVeryLongLinkIsRefusedWholeNotCut) {
  const std::string head = "larkspan://open/chart?q=";
  std::string fits = head + std::string(kDeepLinkMaxLength - head.size(), 'a');
  ASSERT_TRUE(mapDeepLink(fits, kOrigin).has_value());
  EXPECT_EQ(mapDeepLink(fits, kOrigin)->url.size(), fits.size() - head.size() + std::string(kOrigin).size() + 9);
  std::string_view why;
  EXPECT_FALSE(mapDeepLink(fits + "a", kOrigin, &why).has_value());
  EXPECT_EQ(why, "too long");
}

TEST(DeepLink, TheOriginMayHaveAPort) {
  EXPECT_EQ(mapDeepLink("larkspan:/x", "http://127.0.0.1:47615")->url, "http://127.0.0.1:47615/x");
}

TEST(DeepLink, TellsLinksFromOtherArguments) {
  EXPECT_TRUE(looksLikeDeepLink("Larkspan://open/x"));
  EXPECT_TRUE(looksLikeDeepLink("larkspan:nonsense"));
  EXPECT_FALSE(looksLikeDeepLink("--larkspan:/x"));
  EXPECT_FALSE(looksLikeDeepLink("/home/user/larkspan:/x"));
}

}  // namespace
}  // namespace larkspan
