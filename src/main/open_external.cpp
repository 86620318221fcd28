#include "main/open_external.h"

#include <cctype>

#include "base/unicode_text.h"
#include "base/url_reference.h"

namespace larkspan {
namespace {

bool equalsLowered(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> validateExternalLink(std::string_view text) {
  const std::string_view trimmed = trimUnicodeSpace(text);
  const auto url = parseUrlReference(trimmed);
  if (!url || !(equalsLowered(url->scheme, "http") || equalsLowered(url->scheme, "https"))) return std::nullopt;
  if (!url->hasAuthority || url->host.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string toShellSafeUrl(std::string_view url) {
  constexpr std::string_view kUnsafe = " \"<>\\^`{|}";
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string safe;
  safe.reserve(url.size());
  for (char c : url) {
    if (kUnsafe.find(c) == std::string_view::npos) {
      safe += c;
    } else {
      safe += '%';
      safe += kHex[static_cast<unsigned char>(c) >> 4];
      safe += kHex[static_cast<unsigned char>(c) & 0xF];
    }
  }
  return safe;
}

}  // namespace larkspan
