#pragma once

// Unicode-aware helpers for UTF-8 text that no library here does to the letter: the
// UTF-8 codec, the UTF-16 encoding of a code point, the White_Space property, and
// trimming by it.

#include <cstddef>
#include <string>
#include <string_view>

namespace larkspan {

// Decodes the UTF-8 sequence that starts at `pos`: returns its length and sets
// `codePoint`, or returns 0 when no well-formed sequence starts there (overlong
// forms, surrogates and cut-off sequences included).
std::size_t decodeUtf8At(std::string_view text, std::size_t pos, char32_t& codePoint);

// Appends the UTF-8 encoding of a code point (at most U+10FFFF).
void appendUtf8(std::string& out, char32_t codePoint);

// The UTF-16 code units of a code point (at most U+10FFFF): the code point itself
// below U+10000, else its surrogate pair. Windows' wide texts and JavaScript's \u
// escapes both need it.
struct Utf16Units {
  char16_t units[2];
  std::size_t count;
};
constexpr Utf16Units toUtf16Units(char32_t c) {
  if (c < 0x10000) return {{static_cast<char16_t>(c), 0}, 1};
  const char32_t v = c - 0x10000;
  return {{static_cast<char16_t>(0xD800 + (v >> 10)), static_cast<char16_t>(0xDC00 + (v & 0x3FF))}, 2};
}

// True for the 25 code points that carry the Unicode White_Space property.
bool isUnicodeWhiteSpace(char32_t c);

// The text without leading and trailing White_Space characters. Bytes that are not
// valid UTF-8 are never white space and stop the trimming.
std::string_view trimUnicodeSpace(std::string_view text);

}  // namespace larkspan
