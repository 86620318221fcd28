// The URL-reference parser and the origin comparison built on it. The input is split
// into a candidate and a base at the first NUL byte (a NUL never parses, so no URL
// that matters is lost).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/unicode_text.h"
#include "base/url_reference.h"
#include "fuzz_check.h"
#include "update/origin.h"

namespace {

using larkspan::UrlReference;

bool isSchemeSyntax(std::string_view scheme) {
  if (scheme.empty()) return true;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(scheme[0])) return false;
  for (char c : scheme) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

void checkParsed(const UrlReference& url) {
  FUZZ_CHECK(isSchemeSyntax(url.scheme), "a scheme is a letter followed by letters, digits, + - .");
  FUZZ_CHECK(url.port.find_first_not_of("0123456789") == std::string::npos, "a port is digits");
  FUZZ_CHECK(url.hasAuthority || (url.host.empty() && url.port.empty() && !url.hasUserInfo),
             "host, port and user info only come from an authority");
  FUZZ_CHECK(url.host.find_first_of("/?#@[] ") == std::string::npos, "the host holds no delimiter");
  for (char c : url.host) {
    const auto byte = static_cast<unsigned char>(c);
    FUZZ_CHECK(byte >= 0x20 && byte != 0x7F, "the host holds no control character");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view candidate = input.substr(0, split);
  const std::string_view base = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  if (const auto raw = larkspan::parseUrlReference(candidate)) checkParsed(*raw);
  if (const auto raw = larkspan::parseUrlReference(base)) checkParsed(*raw);

  // The comparison parses both sides after trimming them.
  const auto parsed = larkspan::parseUrlReference(larkspan::trimUnicodeSpace(candidate));
  const auto parsedBase = larkspan::parseUrlReference(larkspan::trimUnicodeSpace(base));

  if (parsed && !parsed->scheme.empty() && !parsed->host.empty() && !parsed->hasUserInfo) {
    FUZZ_CHECK(larkspan::isSameOrigin(candidate, candidate), "an address is on its own origin");
    const std::string padded = " \t\n" + std::string(candidate) + "\r\n ";
    FUZZ_CHECK(larkspan::isSameOrigin(padded, candidate), "white space around the candidate does not count");
  }

  const bool same = larkspan::isSameOrigin(candidate, base);
  if (same) {
    FUZZ_CHECK(parsed && !parsed->hasUserInfo && !parsed->scheme.empty() && !parsed->host.empty(),
               "a match needs a candidate with scheme and host and without user info");
    if (parsedBase && !parsedBase->hasUserInfo) {
      FUZZ_CHECK(larkspan::isSameOrigin(base, candidate), "the comparison is symmetric without user info");
    }
  }
  return 0;
}
