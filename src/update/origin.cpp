#include "update/origin.h"

#include <string>

#include "base/ascii.h"
#include "base/unicode_text.h"
#include "base/url_reference.h"
#include "update/lower_case.h"

namespace larkspan {
namespace {

std::string effectivePort(const UrlReference& url, std::string_view lowerCaseScheme) {
  if (!url.port.empty()) return url.port;
  if (lowerCaseScheme == "http") return "80";
  if (lowerCaseScheme == "https") return "443";
  return {};
}

}  // namespace

bool isSameOrigin(std::string_view candidate, std::string_view base) {
  const auto candidateUrl = parseUrlReference(trimUnicodeSpace(candidate));
  if (!candidateUrl || candidateUrl->hasUserInfo) return false;
  const auto baseUrl = parseUrlReference(trimUnicodeSpace(base));
  if (!baseUrl) return false;

  const std::string candidateScheme = toAsciiLower(candidateUrl->scheme);
  const std::string baseScheme = toAsciiLower(baseUrl->scheme);
  if (candidateScheme.empty() || candidateScheme != baseScheme) return false;

  const std::string candidateHost = toUnicodeLower(candidateUrl->host);
  if (candidateHost.empty() || candidateHost != toUnicodeLower(baseUrl->host)) return false;

  return effectivePort(*candidateUrl, candidateScheme) == effectivePort(*baseUrl, baseScheme);
}

}  // namespace larkspan
