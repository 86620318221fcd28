#pragma once

// Where the windows a page asks for go (a link with target="_blank", window.open): the
// program's own origin opens a second program window, another web site goes to the
// default browser as teskOpenExternal's links do, and anything else is dropped.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/window_placement.h"
#include "main/link_rate_limit.h"
#include "ports/desktop.h"
#include "webview/new_window_request.h"
#include "webview/page_events.h"
#include "webview/webview_window.h"

namespace larkspan {

enum class NewWindowTarget {
  programWindow,   // the scheme, host and effective port of the base origin
  defaultBrowser,  // another http or https origin with a host
  nowhere,         // another scheme, no URL, about:blank
};

NewWindowTarget newWindowTarget(std::string_view url, std::string_view baseOrigin);

// The second window's client size in 96-DPI units: each side the page gave, at least
// 400 x 300 and never more than any screen has; 1024 x 680 for a side it did not give.
// The work area's clamp comes after, on the window's monitor.
PixelSize newWindowSize(const NewWindowFeatures& features);

struct NewWindowServices {
  Desktop& desktop;
  // The run's one limit, shared with teskOpenExternal: a page gets no second allowance
  // by opening its links as new windows.
  std::shared_ptr<LinkRateLimit> linkLimit;
  std::function<LinkRateLimit::Clock::time_point()> now;
};

// Where the program's windows send the windows their pages ask for. A second window
// gets the dark styling, the main window's smallest size (400 x 300 here) and page
// events of its own: a page that crashed is loaded again, a browser that is gone closes
// the window; the recovery and the update reactions stay with the main window.
class NewWindowPolicy {
 public:
  NewWindowPolicy(std::string baseOrigin, NewWindowServices services);

  // Whether `request` opens a second window of the program; another web site goes to
  // the default browser, and anything else is dropped.
  bool opensProgramWindow(const NewWindowRequest& request);
  PixelSize windowSize(const NewWindowFeatures& features) const { return newWindowSize(features); }
  // Styles a second window that has just opened; returns its page events.
  std::shared_ptr<PageEvents> opened(WebViewWindow& window);

 private:
  const std::string baseOrigin_;
  NewWindowServices services_;
};

}  // namespace larkspan
