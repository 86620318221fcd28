// The open-external check on a page's text, and the safe form of a link that reaches
// the desktop's URL handler: the host the browser gets is the host the check judged.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/unicode_text.h"
#include "base/url_reference.h"
#include "fuzz_check.h"
#include "main/open_external.h"

namespace {

using larkspan::LinkRateLimit;

constexpr std::string_view kUnsafe = " \"<>\\^`{|}";

bool isWebScheme(std::string scheme) {
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scheme == "http" || scheme == "https";
}

void checkWebLink(std::string_view link, const char* what) {
  const auto url = larkspan::parseWebLink(link);
  FUZZ_CHECK(url && isWebScheme(url->scheme) && url->hasAuthority && !url->host.empty(), what);
}

// The host as a browser's URL parser finds it in a web link without control characters,
// written out apart from the check's parser: slashes and backslashes after the scheme
// are skipped, the authority runs to the first "/", "\\", "?" or "#", the host follows
// its last "@" and ends at a ":" outside brackets; the brackets are dropped.
std::string browserHost(std::string_view link) {
  std::string_view rest = link.substr(link.find(':') + 1);
  rest.remove_prefix(std::min(rest.find_first_not_of("/\\"), rest.size()));
  rest = rest.substr(0, rest.find_first_of("/\\?#"));
  const std::size_t at = rest.rfind('@');
  if (at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.starts_with('[')) return std::string(rest.substr(1, rest.find(']') - 1));
  return std::string(rest.substr(0, rest.find(':')));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string safe = larkspan::toShellSafeUrl(text);
  FUZZ_CHECK(safe.find_first_of(kUnsafe) == std::string::npos, "the safe form holds none of the unsafe characters");
  for (std::size_t i = 0, j = 0; i < text.size(); ++i) {
    // Everything else stands as it was, in its place.
    if (kUnsafe.find(text[i]) == std::string_view::npos) {
      FUZZ_CHECK(safe[j] == text[i], "the safe form changes nothing else");
      ++j;
    } else {
      FUZZ_CHECK(safe[j] == '%' && safe.size() >= j + 3, "an unsafe character becomes a percent escape");
      j += 3;
    }
  }

  const auto link = larkspan::validateExternalLink(text);
  if (!link) return 0;
  FUZZ_CHECK(*link == larkspan::trimUnicodeSpace(text), "the link is the trimmed text, unchanged");
  FUZZ_CHECK(larkspan::trimUnicodeSpace(*link) == *link, "the link has no white space around it");
  checkWebLink(*link, "the link is an absolute http or https URL with a host");
  FUZZ_CHECK(larkspan::validateExternalLink(*link) == link, "a valid link stays valid as it is");

  const std::string judged = larkspan::parseWebLink(*link)->host;
  FUZZ_CHECK(judged.find('%') == std::string::npos, "a host with an escape is refused");
  FUZZ_CHECK(browserHost(*link) == judged, "the check judges the host a browser finds in the link");

  LinkRateLimit limit;
  const auto opened = larkspan::pageLinkToOpen(text, limit, LinkRateLimit::Clock::time_point());
  FUZZ_CHECK(opened.has_value(), "a valid link opens under a fresh limit");
  checkWebLink(*opened, "what opens is still a web link");
  FUZZ_CHECK(opened->find_first_of(kUnsafe) == std::string::npos, "what opens is in the safe form");
  FUZZ_CHECK(browserHost(*opened) == judged, "the host the browser gets is the host the check judged");
  FUZZ_CHECK(larkspan::parseWebLink(*opened)->host == judged, "the check reads the opened link alike");
  return 0;
}
