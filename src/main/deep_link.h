#pragma once

// Links into the program: a `larkspan:` link names a page of the web application, and
// only of it. "larkspan://open/PATH?QUERY#FRAGMENT" and the short "larkspan:/PATH" both
// open PATH?QUERY#FRAGMENT on the application's origin; the scheme and the host "open"
// are matched without regard to case, everything after them is kept as written but for
// its dot segments, which are resolved here so that a path that would climb above the
// origin's root is refused rather than quietly clamped.

#include <optional>
#include <string>
#include <string_view>

namespace larkspan {

// What a link opens: the whole URL, and its path alone, the part the log may hold.
struct DeepLink {
  std::string url;
  std::string path;
};

// The longest link taken; a longer one is refused, not cut.
inline constexpr std::size_t kDeepLinkMaxLength = 32 * 1024;

// The URL `link` opens on `baseOrigin` (computeBaseOrigin's form), or none with `why`
// set to a few words for the log (never a part of the link).
std::optional<DeepLink> mapDeepLink(std::string_view link, std::string_view baseOrigin,
                                    std::string_view* why = nullptr);

// Whether an argument is meant as a `larkspan:` link at all (its scheme), valid or not.
bool looksLikeDeepLink(std::string_view argument);

}  // namespace larkspan
