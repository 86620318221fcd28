#include "base/unicode_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace larkspan {
namespace {

TEST(UnicodeWhiteSpace, HoldsExactlyTheWhiteSpaceProperty) {
  const char32_t white[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005,
                            0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : white) EXPECT_TRUE(isUnicodeWhiteSpace(c)) << std::hex << static_cast<std::uint32_t>(c);
  // Look-alikes that are not White_Space: zero-width space, BOM, mongolian vowel
  // separator (dropped from the set in Unicode 6.3), NUL, unit/record separators.
  const char32_t notWhite[] = {0x00, 0x1C, 0x1F, 0x200B, 0xFEFF, 0x180E, 0x2060, 'a'};
  for (char32_t c : notWhite) EXPECT_FALSE(isUnicodeWhiteSpace(c)) << std::hex << static_cast<std::uint32_t>(c);
}

TEST(TrimUnicodeSpace, TrimsBothEndsByTheProperty) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  https://x.example/  ", "https://x.example/"},
      {"\u00A0\u3000mid dle\u2028\u0085", "mid dle"},  // inner space stays
      {"\u200Bword\u200B", "\u200Bword\u200B"},          // zero-width space is not white space
      {"\xE2\x80", "\xE2\x80"},                          // a cut-off sequence is not trimmed away
      {" \xFF ", "\xFF"},                                // invalid byte stays, spaces around go
      {"\xC2\xA0\xC2\xA0", ""},
      {"a\xE3\x80\x80", "a"},
      {"\xC0\xA0x", "\xC0\xA0x"},                        // overlong NBSP is not NBSP
  };
  for (const auto& c : cases) EXPECT_EQ(trimUnicodeSpace(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace larkspan
