/*
 * Checks validation and encoding each on its own, then pageLinkToOpen, where the rate limit also
 * has a say. Time is passed in as a fixed value, so the results do not depend on the clock.
 */
#include "main/open_external.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

// `opened` is the trimmed text with nothing else changed: backslashes and capitals stay as
// written. The row with a NUL gives its length, 20 characters of URL plus the NUL and the "x",
// since a string built from the literal alone would stop at the NUL.
TEST(ValidateExternalLink, OpensOnlyAbsoluteWebLinksWithAHost) {
  struct Case {
    std::string text;
    std::optional<std::string> opened;
  } cases[] = {
      {"https://example.com/x?q=1#f", "https://example.com/x?q=1#f"},
      {"  https://example.com/x  \n", "https://example.com/x"},
      {"\u00A0\u2028http://example.com\u3000", "http://example.com"},
      {"HTTPS://Example.COM/Path", "HTTPS://Example.COM/Path"},
      {"https://user@example.com/", "https://user@example.com/"},
      {"", std::nullopt},
      {" \t\n", std::nullopt},
      {"/relative/path", std::nullopt},
      {"//example.com/x", std::nullopt},
      {"example.com", std::nullopt},
      {"https:example.com", std::nullopt},
      {"https://", std::nullopt},
      {"https:///path", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"mailto:a@example.com", std::nullopt},
      {"ftp://example.com/", std::nullopt},
      {"https://exa mple.com/", std::nullopt},
      {"https://example.com:port/", std::nullopt},
      {"https://example.com/\x01", std::nullopt},
      {std::string("https://example.com/\0x", 22), std::nullopt},
      // As a browser reads them: "\\" ends the authority, an escaped host is refused.
      {"http://h\\@evil.com/", "http://h\\@evil.com/"},
      {"https://example.com\\.evil.com/", "https://example.com\\.evil.com/"},
      {"https://evil%2Ecom/", std::nullopt},
      {"https://%65vil.com/", std::nullopt},
      {"https://example.com%2F@evil.com/", "https://example.com%2F@evil.com/"},
      {"https://\\evil.com/", std::nullopt},
      {"https:\\\\evil.com/", std::nullopt},
  };
  // Brackets make leading and trailing spaces visible in a failure message.
  for (const auto& c : cases) EXPECT_EQ(validateExternalLink(c.text), c.opened) << "[" << c.text << "]";
}

TEST(ToShellSafeUrl, EncodesOnlyTheCharactersThatCanBreakOut) {
  // The input holds each of the ten characters in the set once, with a letter between them; the
  // backslash, 0x5C, comes out as "%5C".
  EXPECT_EQ(toShellSafeUrl("https://example.com/a b\"c<d>e\\f^g`h{i|j}k"),
            "https://example.com/a%20b%22c%3Cd%3Ee%5Cf%5Eg%60h%7Bi%7Cj%7Dk");
  // Everything else, existing escapes and non-ASCII included, stays as it is.
  const std::string untouched = "https://ex.com/p%20a?x=1&y=[2]#f'()*!$;:@~\u1EC7";
  EXPECT_EQ(toShellSafeUrl(untouched), untouched);
}

// The link the browser gets names the host that the browser finds in the page's link.
TEST(PageLinkToOpen, TheBrowserGetsTheHostThePageNamed) {
  struct Case {
    std::string_view text;
    std::string_view opened;
  } cases[] = {
      {"http://h\\@evil.com/", "http://h/@evil.com/"},
      {"https://example.com\\.evil.com/", "https://example.com/.evil.com/"},
      {"https://example.com/a\\b\\c", "https://example.com/a/b/c"},
      {"https://u@example.com\\@evil.com/", "https://u@example.com/@evil.com/"},
      // The query and the fragment keep their "\\", escaped.
      {"https://example.com/p?q=\\@evil.com#\\f", "https://example.com/p?q=%5C@evil.com#%5Cf"},
      {"https://example.com#a\\b", "https://example.com#a%5Cb"},
  };
  for (const Case& c : cases) {
    // A new limit for each row: the rows use the same time point, and a shared limit could refuse
    // the later ones for their number.
    LinkRateLimit limit;
    EXPECT_EQ(pageLinkToOpen(c.text, limit, LinkRateLimit::Clock::time_point()), c.opened) << c.text;
  }
}

TEST(PageLinkToOpen, ValidatesThenLimitsTheShellSafeLink) {
  LinkRateLimit limit;
  // The same instant serves the whole test, so no time passes in which the limit could recover.
  const auto now = LinkRateLimit::Clock::time_point() + std::chrono::hours(1);
  EXPECT_EQ(pageLinkToOpen("javascript:alert(1)", limit, now), std::nullopt);
  EXPECT_EQ(pageLinkToOpen(" https://x.example/a b ", limit, now), "https://x.example/a%20b");
  // The same link however the page wrote it: the limit sees the link that would open.
  EXPECT_EQ(pageLinkToOpen("https://x.example/a%20b", limit, now), std::nullopt);
  // One link has been admitted already, so these four make five at the same instant, and the next
  // new link is refused.
  for (const char* link :
       {"https://x.example/1", "https://x.example/2", "https://x.example/3", "https://x.example/4"}) {
    EXPECT_EQ(pageLinkToOpen(link, limit, now), link);
  }
  EXPECT_EQ(pageLinkToOpen("https://x.example/5", limit, now), std::nullopt) << "past the burst";
  // Invalid links never count against the limit.
  LinkRateLimit fresh;
  // Ten refusals are more than the five links admitted above, so if they counted, the valid link
  // after them would be refused.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(pageLinkToOpen("file:///x", fresh, now), std::nullopt);
  EXPECT_EQ(pageLinkToOpen("https://x.example/", fresh, now), "https://x.example/");
}

}  // namespace
}  // namespace larkspan
