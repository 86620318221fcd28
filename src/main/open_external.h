#pragma once

// Checks on links that a page or the server hands over before one reaches the desktop.

#include <optional>
#include <string>
#include <string_view>

#include "main/link_rate_limit.h"

namespace larkspan {

// The trimmed link when it is an absolute http or https URL with a host; none otherwise.
std::optional<std::string> validateExternalLink(std::string_view text);

// The link with the characters that could break out of a browser's command line, or
// that a URL may not hold, percent-encoded: space " < > \ ^ ` { | }. Nothing else changes.
std::string toShellSafeUrl(std::string_view url);

// What a page's teskOpenExternal(text) opens at `now`: the valid link, shell-safe, when
// `limit` lets it through; none for an invalid link or one over the limit.
std::optional<std::string> pageLinkToOpen(std::string_view text, LinkRateLimit& limit,
                                          LinkRateLimit::Clock::time_point now);

}  // namespace larkspan
