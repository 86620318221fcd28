#include "win32/wide_text.h"

#include <cstdint>

#include "base/unicode_text.h"

namespace larkspan {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::optional<std::wstring> toUtf16(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::wstring out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t c = 0;
    const std::size_t length = decodeUtf8At(text, at, c);
    if (length == 0) {
      out.push_back(static_cast<wchar_t>(kReplacement));
      ++at;
      continue;
    }
    const Utf16Units units = toUtf16Units(c);
    out.append(units.units, units.units + units.count);
    at += length;
  }
  return out;
}

std::string toUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char32_t unit = static_cast<std::uint16_t>(text[at]);
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < text.size()) {
      const char32_t next = static_cast<std::uint16_t>(text[at + 1]);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++at;
        continue;
      }
    }
    appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
  }
  return out;
}

}  // namespace larkspan
