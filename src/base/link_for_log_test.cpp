#include "base/link_for_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace larkspan {
namespace {

TEST(LinkForLog, SchemeAndHostAlone) {
  struct Case {
    const char* link;
    const char* shown;
  };
  // The user info, port, path, query and fragment may each carry a token.
  const std::vector<Case> cases = {
      {"https://example.test/a/b?token=s3cret#frag", "https://example.test"},
      {"https://user:pa55@example.test:8443/private", "https://example.test"},
      {"HTTP://Example.test", "HTTP://Example.test"},
      {"https://example.test?q=1", "https://example.test"},
      {"https://example.test#f", "https://example.test"},
      {"http://h\\@evil.example/", "http://h"},
      {"https://[::1]:8080/x", "https://[::1]"},
      {"file:///home/u/Downloads", "file://"},
      {"mailto:someone@example.test", "mailto:"},
      {"https://exa mple.test/", "https://(a host that cannot be shown)"},
      {"https://\"quoted\"/", "https://(a host that cannot be shown)"},
      {"/signals?session=s3cret", "a link without a scheme"},
      {"1http://example.test/", "a link without a scheme"},
      {"", "a link without a scheme"},
      {"https", "a link without a scheme"},
  };
  for (const Case& c : cases) EXPECT_EQ(linkForLog(c.link), c.shown) << c.link;
}

}  // namespace
}  // namespace larkspan
