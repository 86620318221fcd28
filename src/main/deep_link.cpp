#include "main/deep_link.h"

#include <vector>

#include "base/ascii.h"
#include "base/unicode_text.h"

namespace larkspan {
namespace {

constexpr std::string_view kScheme = "larkspan:";
constexpr std::string_view kHost = "open";

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A segment the browser takes for "." or "..": an encoded dot counts as a dot.
int dotCount(std::string_view segment) {
  int dots = 0;
  while (!segment.empty()) {
    if (segment.front() == '.') {
      segment.remove_prefix(1);
    } else if (startsWithIgnoringAsciiCase(segment, "%2e")) {
      segment.remove_prefix(3);
    } else {
      return 0;
    }
    if (++dots > 2) return 0;
  }
  return dots;
}

// The part after the host, as it goes into the URL: every byte checked, what is not
// ASCII percent-encoded. False when it holds a byte no link may carry.
bool copyChecked(std::string_view part, bool isPath, std::string& out, std::string_view& why) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < part.size();) {
    const auto byte = static_cast<unsigned char>(part[i]);
    if (byte >= 0x80) {
      char32_t codePoint = 0;
      const std::size_t length = decodeUtf8At(part, i, codePoint);
      if (length == 0) {
        why = "not UTF-8";
        return false;
      }
      for (std::size_t k = 0; k < length; ++k) {
        const auto b = static_cast<unsigned char>(part[i + k]);
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
      }
      i += length;
      continue;
    }
    if (byte <= 0x20 || byte == 0x7F) {
      why = "a space or control character";
      return false;
    }
    // A browser reads a backslash in the path as a slash, which would hide dot segments.
    if (isPath && byte == '\\') {
      why = "a backslash in the path";
      return false;
    }
    if (byte == '%' && (i + 2 >= part.size() || !isHexDigit(part[i + 1]) || !isHexDigit(part[i + 2]))) {
      why = "a broken percent escape";
      return false;
    }
    out += static_cast<char>(byte);
    ++i;
  }
  return true;
}

// The path with its dot segments resolved; none when one climbs above the root.
std::optional<std::string> resolveDotSegments(std::string_view path) {
  std::vector<std::string_view> kept;
  std::string_view rest = path.substr(1);
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    const int dots = dotCount(segment);
    if (dots == 2) {
      if (kept.empty()) return std::nullopt;
      kept.pop_back();
    }
    if (dots == 0) {
      kept.push_back(segment);
    } else if (last) {
      kept.emplace_back();  // "/a/." and "/a/b/.." name a folder: the slash stays
    }
    if (last) break;
    rest.remove_prefix(slash + 1);
  }
  std::string resolved;
  for (const std::string_view segment : kept) {
    resolved += '/';
    resolved += segment;
  }
  if (resolved.empty()) resolved = "/";
  return resolved;
}

}  // namespace

bool looksLikeDeepLink(std::string_view argument) { return startsWithIgnoringAsciiCase(argument, kScheme); }

std::optional<DeepLink> mapDeepLink(std::string_view link, std::string_view baseOrigin, std::string_view* why) {
  std::string_view ignored;
  std::string_view& reason = why ? *why : ignored;
  if (link.size() > kDeepLinkMaxLength) {
    reason = "too long";
    return std::nullopt;
  }
  if (!looksLikeDeepLink(link)) {
    reason = "not a larkspan: link";
    return std::nullopt;
  }
  std::string_view rest = link.substr(kScheme.size());
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t end = rest.find_first_of("/?#");
    // Only the one host: user info, a port or another name make it another link.
    if (!equalsIgnoringAsciiCase(rest.substr(0, end), kHost)) {
      reason = "not larkspan://open";
      return std::nullopt;
    }
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  } else if (!rest.starts_with("/")) {
    reason = "neither larkspan://open/ nor larkspan:/";
    return std::nullopt;
  }

  const std::size_t pathEnd = rest.find_first_of("?#");
  const std::string_view rawPath = rest.substr(0, pathEnd);
  const std::string_view tail = pathEnd == std::string_view::npos ? std::string_view() : rest.substr(pathEnd);

  std::string path;
  if (!rawPath.empty() && !copyChecked(rawPath, true, path, reason)) return std::nullopt;
  if (path.empty()) path = "/";
  std::optional<std::string> resolved = resolveDotSegments(path);
  if (!resolved) {
    reason = "a path that leaves the origin's root";
    return std::nullopt;
  }
  std::string url(baseOrigin);
  url += *resolved;
  if (!copyChecked(tail, false, url, reason)) return std::nullopt;
  return DeepLink{std::move(url), std::move(*resolved)};
}

}  // namespace larkspan
