#include "web/splash_page.h"

namespace larkspan {
namespace {

constexpr std::string_view kOriginPlaceholder = "__TESK_ORIGIN__";

}  // namespace

// One pass over the page: text already inserted is never searched again, so an origin that
// itself holds the placeholder is inserted as it is.
std::string prepareSplashPage(std::string_view page, std::string_view origin) {
  std::string out;
  out.reserve(page.size() + 2 * origin.size());
  std::size_t from = 0;
  for (std::size_t at = page.find(kOriginPlaceholder); at != std::string_view::npos;
       at = page.find(kOriginPlaceholder, from)) {
    out.append(page, from, at - from);
    out.append(origin);
    from = at + kOriginPlaceholder.size();
  }
  out.append(page, from);
  return out;
}

}  // namespace larkspan
