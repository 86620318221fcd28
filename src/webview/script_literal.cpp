/*
 * Turns a text into a JavaScript string literal, one character at a time. Each round decodes at
 * the current position, writes the character as it is or as an escape, and moves on by the bytes
 * it used. A byte that does not decode is escaped alone, so the text after it is still read.
 */
#include "webview/script_literal.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "base/unicode_text.h"

namespace larkspan {
namespace {

struct CodeRange {
  char32_t first;
  char32_t last;
};

constexpr CodeRange kPrintable[] = {
#include "printable_table.inc"
};

bool isPrintable(char32_t c) {
  // Finds the first range that starts after `c`; only the one before it can hold `c`. This needs
  // the table sorted and free of overlaps.
  const auto* it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), c,
                                    [](char32_t value, const CodeRange& r) { return value < r.first; });
  return it != std::begin(kPrintable) && c <= std::prev(it)->last;
}

void appendHex(std::string& out, std::uint32_t value, int digits) {
  constexpr char kDigits[] = "0123456789abcdef";
  // Highest digit first: 0x07 with two digits is shifted by 4, then by 0, and gives "07".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

}  // namespace

std::string quoteScriptString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp = 0;
    const std::size_t length = decodeUtf8At(text, pos, cp);
    if (length == 0) {  // not UTF-8: the byte itself
      out += "\\x";
      appendHex(out, static_cast<std::uint8_t>(text[pos]), 2);
      ++pos;
      continue;
    }
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      // JavaScript knows no "\a": the alert character goes as \x07 with the other controls.
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (cp < 0x20 || cp == 0x7F) {
          out += "\\x";
          appendHex(out, cp, 2);
        } else if (isPrintable(cp)) {
          out.append(text.substr(pos, length));
        } else {
          // JavaScript knows no "\U": above U+FFFF a surrogate pair reads back as the same
          // character.
          const Utf16Units units = toUtf16Units(cp);
          for (std::size_t i = 0; i < units.count; ++i) {
            out += "\\u";
            appendHex(out, units.units[i], 4);
          }
        }
    }
    pos += length;
  }
  out += '"';
  return out;
}

}  // namespace larkspan
