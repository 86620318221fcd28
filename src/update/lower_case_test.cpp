#include "update/lower_case.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

TEST(ToUnicodeLower, MapsEachCodePointByItsSimpleMapping) {
  const struct {
    std::string_view text;
    std::string_view lower;
  } cases[] = {
      {"APP.Example", "app.example"},
      {"ĐÀ-NẴNG.VN", "đà-nẵng.vn"},              // Latin runs of every other code point
      {"ÀÉÎ", "àéî"},                            // Latin-1 run
      {"ΑΘΗΝΑ", "αθηνα"},                        // Greek; no final-sigma rule in a simple mapping
      {"МОСКВА", "москва"},                      // Cyrillic
      {"İ", "i"},                                // the one mapping that is longer in full form
      {"\xE2\x84\xAA", "k"},                     // KELVIN SIGN
      {"ǅ", "ǆ"},                                // title-case letter
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // DESERET CAPITAL LONG I, outside the BMP
      {"ß", "ß"},                                // no single lower-case form to change to
      {"[::ABCD]:8443", "[::abcd]:8443"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toUnicodeLower(c.text), c.lower) << c.text;
  }
}

TEST(ToUnicodeLower, KeepsBytesThatAreNotUtf8) {
  // Replacing them (say by U+FFFD) would make two different hosts equal.
  EXPECT_EQ(toUnicodeLower("A\xFF"
                           "B\xC3"),
            "a\xFF"
            "b\xC3");
  EXPECT_NE(toUnicodeLower("\xFE"), toUnicodeLower("\xFF"));
  EXPECT_EQ(toUnicodeLower("\xED\xA0\x80"), "\xED\xA0\x80");  // an encoded surrogate
}

}  // namespace
}  // namespace larkspan
