// The init script's string quoting: the literal must be well formed whatever the
// origin holds, and must read back as exactly the text it quotes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/unicode_text.h"
#include "fuzz_check.h"
#include "main/init_script.h"
#include "webview/script_literal.h"

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // the quoting writes lower-case digits only
}

std::optional<unsigned> readHex(std::string_view text, std::size_t pos, std::size_t digits) {
  if (pos + digits > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const int digit = hexValue(text[pos + i]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

// Reads the literal's body back as JavaScript would, except that \xNN of a byte at or
// above 0x80 gives the byte itself: that is how the quoting writes a byte that is not
// UTF-8, so the read-back must equal the quoted text byte for byte.
std::string readBack(std::string_view body) {
  std::string out;
  for (std::size_t pos = 0; pos < body.size();) {
    char32_t cp = 0;
    const std::size_t length = larkspan::decodeUtf8At(body, pos, cp);
    FUZZ_CHECK(length > 0, "the literal is valid UTF-8");
    FUZZ_CHECK(cp >= 0x20 && cp != 0x7F, "no raw control character");
    FUZZ_CHECK(cp < 0x80 || cp > 0x9F, "no raw C1 control character");
    FUZZ_CHECK(cp != 0x2028 && cp != 0x2029, "no raw line or paragraph separator");
    FUZZ_CHECK(cp != '"', "no unescaped quote");
    if (cp != '\\') {
      out.append(body.substr(pos, length));
      pos += length;
      continue;
    }
    FUZZ_CHECK(pos + 1 < body.size(), "no backslash at the end");
    const char escape = body[pos + 1];
    pos += 2;
    switch (escape) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'v':
        out += '\v';
        break;
      case 'x': {
        const auto value = readHex(body, pos, 2);
        FUZZ_CHECK(value.has_value(), "\\x takes two lower-case hexadecimal digits");
        out += static_cast<char>(*value);
        pos += 2;
        break;
      }
      case 'u': {
        const auto unit = readHex(body, pos, 4);
        FUZZ_CHECK(unit.has_value(), "\\u takes four lower-case hexadecimal digits");
        pos += 4;
        char32_t value = *unit;
        if (value >= 0xD800 && value <= 0xDBFF) {
          FUZZ_CHECK(body.substr(pos, 2) == "\\u", "a high surrogate is followed by its low one");
          const auto low = readHex(body, pos + 2, 4);
          FUZZ_CHECK(low && *low >= 0xDC00 && *low <= 0xDFFF, "a high surrogate is followed by its low one");
          value = 0x10000 + ((value - 0xD800) << 10) + (*low - 0xDC00);
          pos += 6;
        } else {
          FUZZ_CHECK(value < 0xDC00 || value > 0xDFFF, "no lone low surrogate");
        }
        larkspan::appendUtf8(out, value);
        break;
      }
      default:
        FUZZ_CHECK(false, "only the quoting's own escapes follow a backslash");
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string literal = larkspan::quoteScriptString(text);
  FUZZ_CHECK(literal.size() >= 2 && literal.front() == '"' && literal.back() == '"',
             "the literal starts and ends with a double quote");
  FUZZ_CHECK(readBack(std::string_view(literal).substr(1, literal.size() - 2)) == text,
             "the literal reads back as the quoted text");

  // The origin reaches the script only through its four literals: no other byte of
  // the template moves.
  static const std::string marker = larkspan::quoteScriptString("\x01");
  static const std::string markedScript = larkspan::buildInitScript("\x01");
  std::string_view origin = text;
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  const std::string originLiteral = larkspan::quoteScriptString(origin);
  std::string expected;
  int fills = 0;
  for (std::size_t from = 0;;) {
    const std::size_t at = markedScript.find(marker, from);
    if (at == std::string::npos) {
      expected.append(markedScript, from);
      break;
    }
    expected.append(markedScript, from, at - from).append(originLiteral);
    from = at + marker.size();
    ++fills;
  }
  FUZZ_CHECK(fills == 4, "the origin stands in the script four times");
  FUZZ_CHECK(larkspan::buildInitScript(text) == expected, "the origin enters the script only as its literal");
  return 0;
}
