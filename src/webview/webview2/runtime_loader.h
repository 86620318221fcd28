#pragma once

// Finding the WebView2 runtime and starting the creation of a browser environment on
// it. UI thread only; the thread must be a single-threaded COM apartment.

#include <string>

#include "base/event_log.h"
#include "webview/webview2/webview2_com.h"

namespace larkspan::webview2 {

// Starts the creation with `userDataFolder` and no further options, trying in turn
// each route to a runtime: the fixed-version runtime in WEBVIEW2_BROWSER_EXECUTABLE_FOLDER,
// the runtimes the EdgeUpdate client keys register (from 86.0.616 on), both through the
// runtime's own entry point, and last a WebView2Loader.dll beside the executable whose
// Authenticode signature is valid and Microsoft's. A route that fails, when it is called
// or in its completion, hands over to the next; each failure is written to `log`, which
// must outlive the last completion (the program's log lives as long as the process).
//
// Returns S_OK once a route has started: `handler` is then called once, later, on this
// thread, with the environment or with the failure of the last route tried. Otherwise
// returns the failure of the last route tried, or HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
// when no route had a runtime to call, and `handler` is never called.
HRESULT startEnvironmentCreation(const std::wstring& userDataFolder,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler, EventLog& log);

// S_OK when the file behind `file` (opened from `path`, kept open by the caller so that
// it cannot change until it is loaded) has a valid embedded Authenticode signature whose
// signer is Microsoft Corporation; else WinVerifyTrust's failure, or
// TRUST_E_SUBJECT_NOT_TRUSTED for a valid signature by anyone else.
HRESULT checkMicrosoftSignature(const std::wstring& path, HANDLE file);

}  // namespace larkspan::webview2
