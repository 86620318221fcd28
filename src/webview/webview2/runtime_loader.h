#pragma once

// Finding the WebView2 runtime and starting the creation of a browser environment on
// it. UI thread only; the thread must be a single-threaded COM apartment.

#include <string>

#include "webview/webview2/webview2_com.h"

namespace larkspan::webview2 {

// Starts the creation on the installed runtime, with `userDataFolder` and no further
// options: through WebView2Loader.dll when it stands beside the executable, otherwise
// through the entry point of the runtime that the EdgeUpdate client key registers.
// Returns the result of the call that starts it, or HRESULT_FROM_WIN32(
// ERROR_FILE_NOT_FOUND) when no runtime could be loaded. On success `handler` is
// called later, on this thread, with the outcome.
HRESULT startEnvironmentCreation(const std::wstring& userDataFolder,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace larkspan::webview2
