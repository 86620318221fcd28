#pragma once

// Finding the WebView2 runtime and starting the creation of a browser environment on
// it. UI thread only; the thread must be a single-threaded COM apartment.

#include <string>

#include "webview/webview2/webview2_com.h"

namespace larkspan::webview2 {

// Starts the creation with `userDataFolder` and no further options, on the first
// runtime found of: the fixed-version runtime in WEBVIEW2_BROWSER_EXECUTABLE_FOLDER,
// the runtimes the EdgeUpdate client keys register (from 86.0.616 on), and last a
// WebView2Loader.dll beside the executable. Returns the result of the call that starts
// it, or HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when no runtime could be loaded. On
// success `handler` is called later, on this thread, with the outcome.
HRESULT startEnvironmentCreation(const std::wstring& userDataFolder,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace larkspan::webview2
