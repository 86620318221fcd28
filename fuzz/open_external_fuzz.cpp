// The open-external check on a page's text, and the safe form of a link that reaches
// the desktop's URL handler.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/unicode_text.h"
#include "base/url_reference.h"
#include "fuzz_check.h"
#include "main/open_external.h"

namespace {

constexpr std::string_view kUnsafe = " \"<>\\^`{|}";

bool isWebScheme(std::string scheme) {
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scheme == "http" || scheme == "https";
}

void checkWebLink(std::string_view link, const char* what) {
  const auto url = larkspan::parseUrlReference(link);
  FUZZ_CHECK(url && isWebScheme(url->scheme) && url->hasAuthority && !url->host.empty(), what);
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

  const std::string safeLink = larkspan::toShellSafeUrl(*link);
  checkWebLink(safeLink, "the safe form of a valid link is still a web link");
  FUZZ_CHECK(larkspan::parseUrlReference(safeLink)->host == larkspan::parseUrlReference(*link)->host,
             "the safe form keeps the host");
  return 0;
}
