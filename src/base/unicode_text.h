#pragma once

// Unicode-aware helpers for UTF-8 text that no library here does to the letter:
// the White_Space property, and trimming by it.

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

// True for the 25 code points that carry the Unicode White_Space property.
bool isUnicodeWhiteSpace(char32_t c);

// The text without leading and trailing White_Space characters. Bytes that are not
// valid UTF-8 are never white space and stop the trimming.
std::string_view trimUnicodeSpace(std::string_view text);

}  // namespace larkspan
