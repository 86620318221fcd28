#pragma once

// The update service's two reactions. Both are called on the polling task and only
// queue a task for the UI thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ports/desktop.h"
#include "webview/webview_window.h"

namespace larkspan {

// Queues "window.location.reload();" in the current document.
std::function<void()> makeWebReloadReaction(std::shared_ptr<WebViewWindow> window);

// Queues the offer box (owned by `owner`); on Yes the download address goes to the
// default browser. `platformName` completes "... v%s cho <platformName>.".
std::function<void(std::string, std::string, bool)> makeNativeUpdateReaction(
    std::shared_ptr<WebViewWindow> window, NativeHandle owner, Desktop& desktop, std::string_view platformName);

// The offer's question for a version name ("mới" when it is empty).
std::string formatUpdateOffer(std::string_view versionName, std::string_view platformName);

}  // namespace larkspan
