#include "base/url_reference.h"

#include <cstddef>
#include <cstdint>

#include "base/ascii.h"
#include "base/unicode_text.h"

namespace larkspan {
namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isAllDigits(std::string_view text) {
  for (char c : text) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// C0 controls and DEL as bytes, and the C1 controls where they are written as UTF-8.
bool hasControlCharacter(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<std::uint8_t>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// dec-octet "." dec-octet "." dec-octet "." dec-octet, without leading zeros.
bool isIpv4Address(std::string_view text) {
  int octets = 0;
  while (true) {
    std::size_t length = 0;
    while (length < text.size() && isDigit(text[length])) ++length;
    if (length == 0 || length > 3 || (length > 1 && text[0] == '0')) return false;
    int value = 0;
    for (std::size_t i = 0; i < length; ++i) value = value * 10 + (text[i] - '0');
    if (value > 255) return false;
    text.remove_prefix(length);
    if (++octets == 4) return text.empty();
    if (text.empty() || text[0] != '.') return false;
    text.remove_prefix(1);
  }
}

// Counts the 16-bit groups of a ":"-separated run of h16 pieces, the last of which may
// be a dotted IPv4 address (two groups). -1 when the run is malformed.
int countIpv6Groups(std::string_view run, bool mayEndInIpv4) {
  if (run.empty()) return 0;
  int groups = 0;
  while (true) {
    const std::size_t colon = run.find(':');
    const std::string_view piece = run.substr(0, colon);
    if (colon == std::string_view::npos && mayEndInIpv4 && piece.find('.') != std::string_view::npos) {
      return isIpv4Address(piece) ? groups + 2 : -1;
    }
    if (piece.empty() || piece.size() > 4) return -1;
    for (char c : piece) {
      if (!isHexDigit(c)) return -1;
    }
    ++groups;
    if (colon == std::string_view::npos) return groups;
    run.remove_prefix(colon + 1);
  }
}

// The IPv6address rule of RFC 3986: eight groups, or fewer around one "::".
bool isIpv6Address(std::string_view text) {
  const std::size_t gap = text.find("::");
  if (gap == std::string_view::npos) return countIpv6Groups(text, true) == 8;
  const std::string_view before = text.substr(0, gap);
  const std::string_view after = text.substr(gap + 2);
  if (after.find("::") != std::string_view::npos) return false;
  const int head = countIpv6Groups(before, false);
  const int tail = countIpv6Groups(after, true);
  return head >= 0 && tail >= 0 && head + tail <= 7;
}

bool isUnreservedOrSubDelim(char c) {
  if (isAsciiLetter(c) || isDigit(c)) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// reg-name of RFC 3986, widened to the non-ASCII characters of an internationalised
// name written as such. White space and malformed escapes or UTF-8 are refused.
bool isRegName(std::string_view host) {
  for (std::size_t i = 0; i < host.size();) {
    const char c = host[i];
    if (static_cast<std::uint8_t>(c) >= 0x80) {
      char32_t codePoint = 0;
      const std::size_t length = decodeUtf8At(host, i, codePoint);
      if (length == 0 || isUnicodeWhiteSpace(codePoint)) return false;
      i += length;
    } else if (c == '%') {
      if (i + 2 >= host.size() || !isHexDigit(host[i + 1]) || !isHexDigit(host[i + 2])) return false;
      i += 3;
    } else if (isUnreservedOrSubDelim(c)) {
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

// host [ ":" port ] of an authority whose user info has been cut off.
bool parseHostAndPort(std::string_view hostPort, UrlReference& out) {
  std::string_view host = hostPort;
  std::string_view portPart;
  if (!hostPort.empty() && hostPort[0] == '[') {
    const std::size_t close = hostPort.find(']');
    if (close == std::string_view::npos) return false;
    host = hostPort.substr(1, close - 1);
    portPart = hostPort.substr(close + 1);
    if (!portPart.empty() && portPart[0] != ':') return false;
    if (!isIpv6Address(host)) return false;
  } else {
    const std::size_t colon = hostPort.rfind(':');
    if (colon != std::string_view::npos) {
      host = hostPort.substr(0, colon);
      portPart = hostPort.substr(colon);
    }
    if (!isRegName(host)) return false;
  }
  if (!portPart.empty()) portPart.remove_prefix(1);
  if (!isAllDigits(portPart)) return false;
  out.host = host;
  out.port = portPart;
  return true;
}

bool isWebScheme(std::string_view scheme) {
  for (const std::string_view web : {"http", "https", "ws", "wss", "ftp"}) {
    if (equalsIgnoringAsciiCase(scheme, web)) return true;
  }
  return false;
}

std::optional<UrlReference> parse(std::string_view text, bool asBrowser) {
  if (hasControlCharacter(text)) return std::nullopt;
  // The fragment and then the query go first, so that neither can lend the
  // authority an "@", a ":" or a "/".
  text = text.substr(0, text.find('#'));
  text = text.substr(0, text.find('?'));

  UrlReference out;
  std::string_view rest = text;
  std::size_t i = 0;
  while (i < text.size() && (isAsciiLetter(text[i]) ||
                             (i > 0 && (isDigit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.')))) {
    ++i;
  }
  if (i < text.size() && text[i] == ':') {
    if (i == 0) return std::nullopt;
    out.scheme = text.substr(0, i);
    rest = text.substr(i + 1);
  } else if (!text.starts_with('/')) {
    // A relative reference whose first segment holds a ":" would read as a scheme.
    const std::string_view firstSegment = text.substr(0, text.find('/'));
    if (firstSegment.find(':') != std::string_view::npos) return std::nullopt;
  }

  if (!rest.starts_with("//")) return out;
  rest.remove_prefix(2);
  const bool backslashIsSlash = asBrowser && isWebScheme(out.scheme);
  const std::string_view authority = rest.substr(0, rest.find_first_of(backslashIsSlash ? "/\\" : "/"));
  out.hasAuthority = true;
  std::string_view hostPort = authority;
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    out.hasUserInfo = true;
    hostPort = authority.substr(at + 1);
  }
  if (!parseHostAndPort(hostPort, out)) return std::nullopt;
  if (asBrowser && out.host.find('%') != std::string::npos) return std::nullopt;
  return out;
}

}  // namespace

std::optional<UrlReference> parseUrlReference(std::string_view text) { return parse(text, false); }

std::optional<UrlReference> parseWebLink(std::string_view text) { return parse(text, true); }

}  // namespace larkspan
