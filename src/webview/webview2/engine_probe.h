#pragma once

// What the self-check (Larkspan.exe --self-check) asks of a WebView2 window beyond the
// WebViewWindow operations, to see the runtime's paths that nothing else triggers on
// purpose. UI thread; `window` is one that createWindow made.

#include <windows.h>

#include "webview/webview_window.h"

namespace larkspan::webview2 {

// Ends the page's renderer process as a crash would, through the DevTools protocol's
// Page.crash; the runtime then reports it as for any renderer that ended. The result of
// the call (HRESULT_FROM_WIN32(ERROR_INVALID_STATE) for a window
// without a browser).
HRESULT endRenderer(WebViewWindow& window);

// Whether the controller says the browser is visible (get_IsVisible), and its result.
HRESULT browserVisibility(WebViewWindow& window, bool* visible);

}  // namespace larkspan::webview2
