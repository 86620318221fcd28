#pragma once

// The Win32 desktop functions behind the launch sequence's interface, under their own
// names: the browser engine is the WebView2 Runtime, its default background the
// WEBVIEW2_DEFAULT_BACKGROUND_COLOR variable.

#include <memory>

#include "base/event_log.h"
#include "ports/desktop.h"

namespace larkspan {

// The launch sequence's Desktop on this platform; every entry checks that it runs on
// the UI thread. What a function cannot do and does not show the user goes to `log`
// (null: nowhere).
std::unique_ptr<Desktop> makeWin32Desktop(std::shared_ptr<EventLog> log);

}  // namespace larkspan
