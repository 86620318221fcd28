#include "webview/foreign_site.h"

#include "base/ascii.h"
#include "base/url_reference.h"
#include "update/origin.h"

namespace larkspan {

std::optional<ForeignSite> foreignSiteOf(std::string_view url, std::string_view appOrigin) {
  if (url.empty() || equalsIgnoringAsciiCase(url, "about:blank")) return std::nullopt;
  if (isSameOrigin(url, appOrigin)) return std::nullopt;
  ForeignSite site;
  const auto parsed = parseWebLink(url);
  if (!parsed || parsed->scheme.empty()) {
    // Nothing a host can be read from: the scheme says what it is.
    const std::size_t colon = url.find(':');
    site.origin = colon == std::string_view::npos ? std::string("?") : std::string(url.substr(0, colon + 1));
    return site;
  }
  std::string scheme = parsed->scheme;
  for (char& c : scheme) c = toAsciiLower(c);
  site.insecure = scheme == "http";
  site.origin = scheme + ":";
  if (!parsed->hasAuthority) return site;
  site.origin += "//";
  const bool literal = parsed->host.find(':') != std::string::npos;
  const std::string host = toAsciiLower(parsed->host);
  site.origin += literal ? "[" + host + "]" : host;
  const bool defaultPort = (scheme == "http" && parsed->port == "80") || (scheme == "https" && parsed->port == "443");
  if (!parsed->port.empty() && !defaultPort) site.origin += ":" + parsed->port;
  return site;
}

std::string foreignSiteText(const ForeignSite& site, std::string_view insecureNote) {
  if (!site.insecure) return site.origin;
  return site.origin + " \u00B7 " + std::string(insecureNote);
}

WayBack::Step WayBack::start(bool canGoBack) {
  returning_ = canGoBack;
  steps_ = 0;
  return canGoBack ? Step::goBack : Step::navigateToEntry;
}

WayBack::Step WayBack::committed(bool onApplication, bool canGoBack) {
  if (!returning_) return Step::none;
  if (onApplication) {
    returning_ = false;
    return Step::none;
  }
  if (canGoBack && ++steps_ < kMostSteps) return Step::goBack;
  returning_ = false;
  return Step::navigateToEntry;
}

}  // namespace larkspan
