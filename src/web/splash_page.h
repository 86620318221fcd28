#pragma once

#include <string>
#include <string_view>

namespace larkspan {

// The assembled splash page, one self-contained UTF-8 document, with the placeholder
// "__TESK_ORIGIN__" in its preconnect link and its warm-up request.
std::string_view splashPageTemplate();

// The page to show: every placeholder replaced by the origin, verbatim.
std::string prepareSplashPage(std::string_view page, std::string_view origin);

}  // namespace larkspan
