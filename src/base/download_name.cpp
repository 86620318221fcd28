#include "base/download_name.h"

#include <array>

#include "base/ascii.h"
#include "base/unicode_text.h"

namespace larkspan {
namespace {

constexpr unsigned kMaxNumber = 999;

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool isRefusedByWindows(char32_t c) {
  return c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*';
}

// The component after the last separator, bytes as given.
std::string_view lastComponent(std::string_view text) {
  const std::size_t separator = text.find_last_of("/\\");
  return separator == std::string_view::npos ? text : text.substr(separator + 1);
}

// Valid UTF-8 only, controls dropped, the characters Windows refuses replaced.
std::string cleanCharacters(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    const std::size_t length = decodeUtf8At(text, pos, c);
    if (length == 0) {
      ++pos;
      continue;
    }
    pos += length;
    if (isControl(c)) continue;
    if (isRefusedByWindows(c)) {
      out += '_';
    } else {
      appendUtf8(out, c);
    }
  }
  return out;
}

// Leading and trailing white space and dots, repeatedly: Windows drops trailing ones
// itself, and a leading dot hides the file on Linux.
std::string_view trimSpaceAndDots(std::string_view text) {
  for (;;) {
    const std::string_view trimmed = trimUnicodeSpace(text);
    std::size_t begin = 0;
    std::size_t end = trimmed.size();
    while (begin < end && trimmed[begin] == '.') ++begin;
    while (end > begin && trimmed[end - 1] == '.') --end;
    const std::string_view next = trimmed.substr(begin, end - begin);
    if (next.size() == text.size()) return next;
    text = next;
  }
}

// The stem and the extension (from the last dot, which is not the first character).
std::size_t extensionStart(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

// Windows opens a device for these names, whatever follows the first dot.
bool isReservedWindowsName(std::string_view name) {
  const std::string_view stem = trimUnicodeSpace(name.substr(0, name.find('.')));
  static constexpr std::array<std::string_view, 6> kPlain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const std::string_view reserved : kPlain) {
    if (equalsIgnoringAsciiCase(stem, reserved)) return true;
  }
  if (stem.size() == 4 && (startsWithIgnoringAsciiCase(stem, "COM") || startsWithIgnoringAsciiCase(stem, "LPT"))) {
    return stem[3] >= '0' && stem[3] <= '9';
  }
  return false;
}

// The longest prefix of `text` of at most `bytes` bytes that ends on a character boundary.
std::string_view cutAtCharacter(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string safeDownloadName(std::string_view suggested, std::string_view fallback) {
  const std::string cleaned = cleanCharacters(lastComponent(suggested));
  std::string name(trimSpaceAndDots(cleaned));
  if (name.empty()) return std::string(fallback);
  if (isReservedWindowsName(name)) name.insert(0, "_");
  if (name.size() > kMaxDownloadNameBytes) {
    const std::size_t dot = extensionStart(name);
    std::string_view extension = std::string_view(name).substr(dot);
    // An extension that does not leave room for a stem is not kept.
    if (extension.size() > kMaxDownloadNameBytes / 2) extension = {};
    const std::string_view stem = cutAtCharacter(std::string_view(name).substr(0, dot),
                                                 kMaxDownloadNameBytes - extension.size());
    name = std::string(trimSpaceAndDots(stem)) + std::string(extension);
  }
  return name.empty() ? std::string(fallback) : name;
}

std::string numberedDownloadName(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const std::size_t dot = extensionStart(name);
  return std::string(name.substr(0, dot)) + " (" + std::to_string(n) + ")" + std::string(name.substr(dot));
}

std::optional<std::string> claimDownloadName(std::string_view name,
                                             const std::function<ClaimResult(const std::string&)>& tryCreate) {
  for (unsigned n = 0; n <= kMaxNumber; ++n) {
    std::string candidate = numberedDownloadName(name, n);
    switch (tryCreate(candidate)) {
      case ClaimResult::created:
        return candidate;
      case ClaimResult::taken:
        continue;
      case ClaimResult::failed:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace larkspan
