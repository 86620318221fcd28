#include "base/ascii.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

TEST(AsciiCase, ComparesAndLowersOnlyAsciiLetters) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
    const char* fault;
  } cases[] = {
      {"HTTPS", "https", true, "capitals not folded"},
      {"hTtP", "HtTp", true, "mixed case not folded both ways"},
      {"", "", true, "empty texts differ"},
      {"http", "https", false, "a prefix compares equal"},
      {"@[`{", "`{@[", false, "the neighbours of A-Z and a-z folded into each other"},
      {"\xC3\x89", "\xC3\xA9", false, "UTF-8 letters folded (É and é)"},
      {"\xC0", "\xE0", false, "a Latin-1 byte folded as a locale would"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.equal) << c.fault;
    EXPECT_EQ(toAsciiLower(c.a) == toAsciiLower(c.b), c.equal) << c.fault;
  }
  EXPECT_EQ(toAsciiLower("Location: HTTP://X\xC3\x89"), "location: http://x\xC3\x89");
}

TEST(AsciiCase, StartsWithIgnoresCaseOfThePrefixOnly) {
  struct Case {
    std::string_view text;
    std::string_view prefix;
    bool starts;
  } cases[] = {
      {"LOCATION: /next", "location:", true},
      {"HTTP/1.1 200 OK", "http/", true},
      {"http", "http/", false},  // shorter than the prefix
      {"", "", true},
      {"Locatio: x", "location:", false},
  };
  for (const auto& c : cases) EXPECT_EQ(startsWithIgnoringAsciiCase(c.text, c.prefix), c.starts) << c.text;
  static_assert(equalsIgnoringAsciiCase("ExeUrl", "exeurl"));
}

}  // namespace
}  // namespace larkspan
