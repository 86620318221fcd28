#include "base/unicode_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <string>

namespace larkspan {
namespace {

TEST(UnicodeWhiteSpace, HoldsExactlyTheWhiteSpaceProperty) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                            0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : white) EXPECT_TRUE(isUnicodeWhiteSpace(c)) << std::hex << static_cast<std::uint32_t>(c);
  // Look-alikes that are not White_Space: zero-width space, BOM, mongolian vowel
  // separator (dropped from the set in Unicode 6.3), NUL, unit/record separators.
  const char32_t notWhite[] = {0x00, 0x1C, 0x1F, 0x200B, 0xFEFF, 0x180E, 0x2060, 'a'};
  for (char32_t c : notWhite) EXPECT_FALSE(isUnicodeWhiteSpace(c)) << std::hex << static_cast<std::uint32_t>(c);
}

TEST(Utf16Units, EncodesOneUnitOrASurrogatePair) {
  struct Case {
    char32_t in;
    std::size_t count;
    char16_t first;
    char16_t second;
    const char* fault;
  } cases[] = {
      {0x41, 1, 0x41, 0, "ASCII not one unit"},
      {0xFFFF, 1, 0xFFFF, 0, "the last one-unit code point split"},
      {0x10000, 2, 0xD800, 0xDC00, "the first pair off by one"},
      {0x1F600, 2, 0xD83D, 0xDE00, "an emoji's pair wrong"},
      {0x10FFFF, 2, 0xDBFF, 0xDFFF, "the last code point's pair wrong"},
  };
  for (const auto& c : cases) {
    const Utf16Units units = toUtf16Units(c.in);
    ASSERT_EQ(units.count, c.count) << c.fault;
    EXPECT_EQ(units.units[0], c.first) << c.fault;
    if (c.count == 2) {
      EXPECT_EQ(units.units[1], c.second) << c.fault;
    }
  }
}

TEST(UnicodeWhiteSpace, MatchesTheCharacterDatabase) {
  // Lines "0009..000D    ; White_Space # ..." or "0020          ; White_Space # ...".
  std::ifstream propList(LARKSPAN_PROP_LIST);
  ASSERT_TRUE(propList) << LARKSPAN_PROP_LIST;
  std::set<char32_t> listed;
  for (std::string line; std::getline(propList, line);) {
    const std::size_t semicolon = line.find(';');
    if (semicolon == std::string::npos || line.find("; White_Space ", semicolon - 1) != semicolon) continue;
    const std::string range = line.substr(0, line.find_first_of(" ;"));
    const std::size_t dots = range.find("..");
    const auto first = static_cast<char32_t>(std::stoul(range.substr(0, dots), nullptr, 16));
    const auto last = dots == std::string::npos
                          ? first
                          : static_cast<char32_t>(std::stoul(range.substr(dots + 2), nullptr, 16));
    for (char32_t c = first; c <= last; ++c) listed.insert(c);
  }
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    EXPECT_EQ(isUnicodeWhiteSpace(c), listed.count(c) == 1) << std::hex << static_cast<std::uint32_t>(c);
  }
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
      {"\u200Bword\u200B", "\u200Bword\u200B"},        // zero-width space is not white space
      {"\xE2\x80", "\xE2\x80"},                        // a cut-off sequence is not trimmed away
      {" \xFF ", "\xFF"},                              // invalid byte stays, spaces around go
      {"\xC2\xA0\xC2\xA0", ""},
      {"a\xE3\x80\x80", "a"},
      {"\xC0\xA0x", "\xC0\xA0x"},  // overlong NBSP is not NBSP
  };
  for (const auto& c : cases) EXPECT_EQ(trimUnicodeSpace(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace larkspan
