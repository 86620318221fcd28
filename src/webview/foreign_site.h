#pragma once

// A page of another site in a window (a link without target, a payment or sign-in
// redirect): the window keeps it, and shows a native bar above it that names the site
// and leads back to the application. The engines draw the bar; what it says and where
// its button leads are decided here, once.

#include <optional>
#include <string>
#include <string_view>

namespace larkspan {

// The bar's texts, in the launch's words.
struct ForeignSiteTexts {
  std::string insecureNote;  // after the origin of a plain http site
  std::string returnLabel;   // the button's
};

struct ForeignSite {
  // The site's scheme and host, and its port when not the scheme's own, as the engine
  // wrote the URL (an internationalised host in its ASCII form): never its user info.
  std::string origin;
  bool insecure = false;  // plain http
};

// The site a main frame on `url` shows, when it is not on `appOrigin` (scheme, host and
// effective port). None for the application's pages and for a URL the engine has not
// named yet (empty), nor for about:blank, which holds no site's page of its own.
std::optional<ForeignSite> foreignSiteOf(std::string_view url, std::string_view appOrigin);

// The bar's text: the origin in full, followed by `insecureNote` for plain http.
std::string foreignSiteText(const ForeignSite& site, std::string_view insecureNote);

// The bar's way back, for an engine that goes back one history step at a time: back to
// the last page of the application, else to the application's entry URL.
class WayBack {
 public:
  enum class Step { none, goBack, navigateToEntry };

  // The button was pressed.
  Step start(bool canGoBack);
  // A main-frame document was committed; `onApplication` when it is the application's.
  Step committed(bool onApplication, bool canGoBack);

 private:
  // A history that goes on and on without an application page ends at the entry URL.
  static constexpr int kMostSteps = 50;
  bool returning_ = false;
  int steps_ = 0;
};

}  // namespace larkspan
