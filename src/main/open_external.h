#pragma once

// Checks on links that a page or the server hands over before one reaches the desktop.

#include <optional>
#include <string>
#include <string_view>

namespace larkspan {

// The trimmed link when it is an absolute http or https URL with a host; none otherwise.
std::optional<std::string> validateExternalLink(std::string_view text);

// The link with the characters that could break out of a browser's command line, or
// that a URL may not hold, percent-encoded: space " < > \ ^ ` { | }. Nothing else changes.
std::string toShellSafeUrl(std::string_view url);

}  // namespace larkspan
