#pragma once

// Checks on links that a page or the server hands over before one reaches the desktop.

#include <optional>
#include <string>
#include <string_view>

#include "main/link_rate_limit.h"

namespace larkspan {

// The trimmed link when it is an absolute http or https URL with a host, as a browser
// reads it (base/url_reference.h: parseWebLink); none otherwise, and none for a host
// with a percent escape.
std::optional<std::string> validateExternalLink(std::string_view text);

// A valid link with each "\\" of its authority and path written "/", which is how a
// browser reads them; the query and the fragment keep theirs. The safe form below would
// otherwise escape them and so move the authority's end: "http://h\\@evil.example/"
// names the host "h", "http://h%5C@evil.example/" the host "evil.example".
std::string withBrowserSlashes(std::string_view link);

// The link with the characters that could break out of a browser's command line, or
// that a URL may not hold, percent-encoded: space " < > \ ^ ` { | }. Nothing else changes.
std::string toShellSafeUrl(std::string_view url);

// What a page's teskOpenExternal(text) opens at `now`: the valid link with the browser's
// slashes, shell-safe, when
// `limit` lets it through; none for an invalid link or one over the limit.
std::optional<std::string> pageLinkToOpen(std::string_view text, LinkRateLimit& limit,
                                          LinkRateLimit::Clock::time_point now);

}  // namespace larkspan
