#pragma once

// Where the windows a page asks for go (a link with target="_blank", window.open): the
// program's own origin opens a second program window, another web site goes to the
// default browser as teskOpenExternal's links do, and anything else is dropped, as is
// every request the page made without a user's click or key.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/window_placement.h"
#include "main/desktop.h"
#include "main/link_rate_limit.h"
#include "webview/new_window_request.h"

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

// The policy of every window of the program. A second window gets the dark styling,
// the main window's smallest size (400 x 300 here) and, for a page that crashed or a
// browser that is gone, a reload or its close; the recovery and the update reactions
// stay with the main window.
std::shared_ptr<NewWindowPolicy> makeNewWindowPolicy(std::string baseOrigin, NewWindowServices services);

}  // namespace larkspan
