#include "base/url_reference.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace larkspan {
namespace {

struct Parsed {
  std::string_view text;
  std::string_view scheme;
  bool hasAuthority;
  bool hasUserInfo;
  std::string_view host;
  std::string_view port;
  std::string_view fault;  // what a parser that got this row wrong would do
};

TEST(ParseUrlReference, SplitsTheParts) {
  const Parsed cases[] = {
      {"https://app.example/a/b?q=1#f", "https", true, false, "app.example", "", "keeps the path in the host"},
      {"HTTPS://App.Example:8443/", "HTTPS", true, false, "App.Example", "8443",
       "normalises what it should only split"},
      {"https://app.example:/x", "https", true, false, "app.example", "", "refuses an empty port"},
      {"https://app.example:0443", "https", true, false, "app.example", "0443", "reads the port as a number"},
      {"https://u:p@app.example", "https", true, true, "app.example", "", "misses user info"},
      {"https://@app.example", "https", true, true, "app.example", "", "misses empty user info"},
      {"https://a@b@app.example", "https", true, true, "app.example", "", "splits at the first @"},
      {"https://app.example#@evil.example", "https", true, false, "app.example", "",
       "lets the fragment reach the authority"},
      {"https://app.example?@evil.example", "https", true, false, "app.example", "",
       "lets the query reach the authority"},
      {"https://app.example/@evil.example", "https", true, false, "app.example", "", "reads past the authority's end"},
      {"https:app.example/path", "https", false, false, "", "", "finds an authority without //"},
      {"mailto:someone@app.example", "mailto", false, false, "", "", "finds user info without an authority"},
      {"//app.example/path", "", true, false, "app.example", "", "misses a scheme-relative authority"},
      {"/path/only", "", false, false, "", "", "finds a host in a path"},
      {"a/b:c", "", false, false, "", "", "refuses a colon after the first segment"},
      {"", "", false, false, "", "", "refuses empty text"},
      {"https://", "https", true, false, "", "", "refuses an empty authority"},
      {"https://[::1]:443/x", "https", true, false, "::1", "443", "keeps the brackets"},
      {"https://[::1]", "https", true, false, "::1", "", "needs a port after ]"},
      {"https://[2001:db8:0:0:0:0:0:1]", "https", true, false, "2001:db8:0:0:0:0:0:1", "", "refuses eight groups"},
      {"https://[::ffff:192.0.2.1]", "https", true, false, "::ffff:192.0.2.1", "", "refuses an embedded IPv4 tail"},
      {"https://[1:2:3:4:5:6:7::]", "https", true, false, "1:2:3:4:5:6:7::", "", "refuses :: for one group"},
      {"https://xn--bcher-kva.example", "https", true, false, "xn--bcher-kva.example", "", "refuses ASCII labels"},
      {"https://bücher.example", "https", true, false, "bücher.example", "", "refuses a host written in Unicode"},
      {"https://app%2Eexample", "https", true, false, "app%2Eexample", "", "decodes or refuses an escape"},
      {"git+ssh.v2-x://h", "git+ssh.v2-x", true, false, "h", "", "refuses the scheme's other characters"},
  };
  for (const Parsed& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " — fault: " + std::string(c.fault));
    const auto url = parseUrlReference(c.text);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->hasAuthority, c.hasAuthority);
    EXPECT_EQ(url->hasUserInfo, c.hasUserInfo);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
  }
}

TEST(ParseUrlReference, RefusesWhatTheRulesForbid) {
  const std::string_view cases[] = {
      // scheme syntax
      ":app.example",          // ":" at the very start
      "1https://app.example",  // a scheme must start with a letter; the first segment then holds ":"
      "ht_tp://app.example",   // "_" is no scheme character, so a relative first segment with ":"
      // port
      "https://app.example:https",  // letters
      "https://app.example:44 3",   // a space
      "https://app.example:-1",
      "https://[::1]x",  // text after the bracket that is no port
      // bracketed literals
      "https://[127.0.0.1]",  // IPv4 in brackets
      "https://[::1",         // unclosed
      "https://[]",
      "https://[1:2:3:4:5:6:7:8:9]",
      "https://[1::2::3]",
      "https://[1:2:3:4:5:6:7:8::]",
      "https://[12345::]",
      "https://[::1.2.3.256]",
      "https://[::01.2.3.4]",
      "https://[fe80::1%25eth0]",  // zone identifiers are no part of an address to compare
      "https://[v1.fe]",           // IPvFuture
      // host characters
      "https://app.example\\.evil.example/",  // browsers read "\" as "/"
      "https://app example/",
      "https://app.example\xC2\xA0/",  // no-break space
      "https://a<b/",
      "https://a[b]/",
      "https://app:8080:9090/",
      "https://app%2/",
      "https://app%zz/",
      "https://app\xFF.example/",  // not UTF-8
      "https://app\xC3.example/",  // cut-off UTF-8
      // control characters anywhere
      "https://app.example/\n",
      "https://app.example/a\tb",
      "https://app.example/\x7F",
      "https://app.example/\xC2\x85",  // C1 control NEL
      std::string_view("https://app.example/\0", 21),
  };
  for (std::string_view text : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    EXPECT_FALSE(parseUrlReference(text).has_value());
  }
}

// The same link as the generic syntax splits it and as a browser does: only "\\" in a web
// scheme's authority and escapes in its host read differently.
TEST(ParseWebLink, EndsTheAuthorityWhereABrowserDoes) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> genericHost;  // none: refused
    std::optional<std::string_view> browserHost;
    bool browserUserInfo;
  } cases[] = {
      {"http://h\\@evil.example/", "evil.example", "h", false},
      {"HTTPS://h\\@evil.example/", "evil.example", "h", false},
      {"https://app.example\\.evil.example/", std::nullopt, "app.example", false},
      {"https://u@app.example\\@evil.example/", "evil.example", "app.example", true},
      {"ws://h\\@evil.example/", "evil.example", "h", false},
      {"https://app.example:8443\\x", std::nullopt, "app.example", false},
      // Other schemes keep the generic reading.
      {"foo://h\\@evil.example/", "evil.example", "evil.example", true},
      // A browser decodes an escape in a host into another name: refused.
      {"https://app%2Eexample/", "app%2Eexample", std::nullopt, false},
      {"https://evil.example%2F@app.example/", "app.example", "app.example", true},
      {"https://%65vil.example/", "%65vil.example", std::nullopt, false},
      // Everything else as before.
      {"https://app.example/a\\b", "app.example", "app.example", false},
      {"https://app.example?\\@evil.example", "app.example", "app.example", false},
      {"https://[::1]:443\\x", std::nullopt, "::1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto generic = parseUrlReference(c.text);
    const auto browser = parseWebLink(c.text);
    EXPECT_EQ(generic ? std::optional<std::string_view>(generic->host) : std::nullopt, c.genericHost);
    ASSERT_EQ(browser ? std::optional<std::string_view>(browser->host) : std::nullopt, c.browserHost);
    if (browser) {
      EXPECT_EQ(browser->hasUserInfo, c.browserUserInfo);
    }
  }
}

}  // namespace
}  // namespace larkspan
