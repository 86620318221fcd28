#include "update/origin.h"

#include <gtest/gtest.h>

#include <string>

namespace larkspan {
namespace {

struct OriginCase {
  std::string_view candidate;
  bool same;
  std::string_view reason;
};

constexpr std::string_view kBase = "https://app.larkspan.example";

TEST(IsSameOrigin, CandidatesAgainstAnHttpsOriginWithoutPort) {
  const OriginCase cases[] = {
      {"https://app.larkspan.example/dl/Larkspan.exe?x=1#y", true, "path, query and fragment do not count"},
      {"HTTPS://app.larkspan.example/dl", true, "schemes are compared lower-cased"},
      {"https://APP.Larkspan.EXAMPLE/dl", true, "hosts are compared lower-cased"},
      {"https://app.larkspan.example:443/dl", true, "443 equals the base's default port"},
      {"https://app.larkspan.example:/dl", true, "no port digits, so the default 443"},
      {"https://app.larkspan.example:8443/dl", false, "ports differ"},
      {"https://app.larkspan.example:0443/dl", false, "ports are compared as text"},
      {"http://app.larkspan.example/dl", false, "schemes differ"},
      {"https://cdn.app.larkspan.example/dl", false, "hosts differ"},
      {"https://app.larkspan.example./dl", false, "a trailing dot makes the host differ"},
      {"/dl/Larkspan.exe", false, "relative reference: empty scheme"},
      {"//app.larkspan.example/dl", false, "scheme-relative: empty scheme"},
      {"https:app.larkspan.example/dl", false, "no authority, so an empty host"},
      {"https://user@app.larkspan.example/dl", false, "user info present"},
      {"https://@app.larkspan.example/dl", false, "user info present, though empty"},
      {"https://app.larkspan.example:abc/dl", false, "a port of letters does not parse"},
      {" \t\nhttps://app.larkspan.example/dl\r\n \xE2\x80\x83", true, "both ends are trimmed, Unicode spaces too"},
      {"", false, "empty scheme"},
      // Beyond the table: the parse failures that guard against a browser reading another host.
      {"https://evil.example\\.app.larkspan.example/", false, "a backslash is no host character"},
      {"https://evil.example#@app.larkspan.example", false, "the fragment is cut before the authority"},
      {"https://app.larkspan.example\n.evil.example/", false, "a control character inside"},
      {"https://app.larkspan.example@evil.example/", false, "user info, whatever it looks like"},
      {"ftp://app.larkspan.example/", false, "another scheme"},
      {"https://app.larkspan.example:443:443/", false, "a colon in the host does not parse"},
  };
  for (const OriginCase& c : cases) {
    EXPECT_EQ(isSameOrigin(c.candidate, kBase), c.same)
        << testing::PrintToString(std::string(c.candidate)) << ": " << c.reason;
  }
}

TEST(IsSameOrigin, VariantsOfTheBase) {
  const struct {
    std::string_view base;
    std::string_view candidate;
    bool same;
    std::string_view reason;
  } cases[] = {
      {"https://app.larkspan.example:443", "https://app.larkspan.example/dl", true,
       "explicit default port on the base"},
      {"https://app.larkspan.example/app", "https://app.larkspan.example/other", true,
       "only scheme, host and port count"},
      {"http://app.larkspan.example", "http://app.larkspan.example:80/dl", true, "http's default port is 80"},
      {"https://[::1]", "https://[::1]:443/dl", true, "IPv6 literal without brackets, default port"},
      {"https://[::1]", "https://[0:0:0:0:0:0:0:1]/dl", false, "literals are compared as written"},
      {"https://[::AB]", "https://[::ab]/dl", true, "hex digits of a literal are lower-cased like any host"},
      {"app.larkspan.example", "https://app.larkspan.example/dl", false, "a base without scheme"},
      {"//app.larkspan.example", "https://app.larkspan.example/dl", false, "a scheme-relative base"},
      {"https:app.larkspan.example", "https://app.larkspan.example/dl", false, "a base without authority"},
      {"https://u@app.larkspan.example", "https://app.larkspan.example/dl", true,
       "the base's user info is not looked at"},
      {"  https://app.larkspan.example\n", "https://app.larkspan.example/dl", true, "the base is trimmed too"},
      {"https://app.larkspan.example:abc", "https://app.larkspan.example/dl", false, "a base that does not parse"},
      {"foo://app.larkspan.example", "foo://app.larkspan.example/dl", true, "other schemes: both ports empty"},
      {"foo://app.larkspan.example:1", "foo://app.larkspan.example/dl", false, "other schemes: no default port"},
      {"https://ĐÀ.example", "https://đà.example/dl", true, "hosts lower-cased by Unicode mapping"},
      {"https://xn--0ca.example", "https://à.example/dl", false,
       "no conversion between internationalised and ASCII forms"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSameOrigin(c.candidate, c.base), c.same) << c.base << " / " << c.candidate << ": " << c.reason;
  }
}

}  // namespace
}  // namespace larkspan
