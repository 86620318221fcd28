/*
 * Turns link text from a page into the URL to open: the text is validated, its backslashes are
 * rewritten, the result is percent-encoded, and only the finished link is put to the rate limit.
 * The order matters, since encoding first would leave no backslash to rewrite.
 */
#include "main/open_external.h"

#include "base/ascii.h"
#include "base/unicode_text.h"
#include "base/url_reference.h"

namespace larkspan {

std::optional<std::string> validateExternalLink(std::string_view text) {
  const std::string_view trimmed = trimUnicodeSpace(text);
  const auto url = parseWebLink(trimmed);
  if (!url) return std::nullopt;
  if (!equalsIgnoringAsciiCase(url->scheme, "http") && !equalsIgnoringAsciiCase(url->scheme, "https"))
    return std::nullopt;
  if (!url->hasAuthority || url->host.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string withBrowserSlashes(std::string_view link) {
  std::string out(link);
  const std::size_t end = out.find_first_of("?#");
  // Without "?" or "#", `end` is npos and the size alone bounds the loop.
  for (std::size_t i = 0; i < out.size() && i < end; ++i) {
    if (out[i] == '\\') out[i] = '/';
  }
  return out;
}

std::string toShellSafeUrl(std::string_view url) {
  // "%" is not in the set, so an existing "%20" is not encoded twice.
  constexpr std::string_view kUnsafe = " \"<>\\^`{|}";
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string safe;
  safe.reserve(url.size());
  for (char c : url) {
    if (kUnsafe.find(c) == std::string_view::npos) {
      safe += c;
    } else {
      safe += '%';
      // High four bits first: a backslash, 0x5C, gives "%5C".
      safe += kHex[static_cast<unsigned char>(c) >> 4];
      safe += kHex[static_cast<unsigned char>(c) & 0xF];
    }
  }
  return safe;
}

std::optional<std::string> pageLinkToOpen(std::string_view text, LinkRateLimit& limit,
                                          LinkRateLimit::Clock::time_point now) {
  const auto link = validateExternalLink(text);
  if (!link) return std::nullopt;
  std::string safe = toShellSafeUrl(withBrowserSlashes(*link));
  if (!limit.admit(safe, now)) return std::nullopt;
  return safe;
}

}  // namespace larkspan
