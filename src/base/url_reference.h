#pragma once

// A URL-reference parser for the few points of the generic syntax (RFC 3986) that
// the origin comparison and the open-external check decide on. It validates, it
// does not normalise: every part is returned as written.

#include <optional>
#include <string>
#include <string_view>

namespace larkspan {

struct UrlReference {
  std::string scheme;  // as written; empty for a relative reference
  bool hasAuthority = false;
  bool hasUserInfo = false;  // an "@" in the authority, even with nothing before it
  std::string host;          // without the port and without IPv6 brackets; as written
  std::string port;          // digits, or empty when absent or when ":" has nothing after it
};

// Parses a URL reference; none when it breaks one of the rules the comparison needs
// (scheme syntax, port digits, bracketed IPv6, control or forbidden host characters).
std::optional<UrlReference> parseUrlReference(std::string_view text);

// The same, read as a browser reads a link of a web scheme (http, https, ws, wss, ftp):
// "\" counts as "/", so the authority ends at the first "/", "\", "?" or "#", and a host
// with a percent escape is refused, since a browser would decode it into another name.
// `http://h\@evil.example/` is host "h" here, where the generic syntax finds user info.
std::optional<UrlReference> parseWebLink(std::string_view text);

}  // namespace larkspan
