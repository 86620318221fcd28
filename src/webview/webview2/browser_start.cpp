// The browser's start: the environment, the controller in the window, its settings and
// handlers, the wait for the document scripts to be in effect, and the rebuild of a
// browser whose process is gone.

#include <algorithm>
#include <cstdlib>

#include "webview/webview2/runtime_loader.h"
#include "webview/webview2/webview2_window.h"

namespace larkspan::webview2 {

// One that has not called back by then is not going to. Test builds read a shorter one
// from LARKSPAN_TEST_START_LIMIT_MS; shipped builds read no settings.
StartClock::duration startLimit() {
#if LARKSPAN_TEST_START_LIMIT_FROM_ENVIRONMENT
  if (const char* chosen = std::getenv("LARKSPAN_TEST_START_LIMIT_MS"); chosen != nullptr && *chosen != '\0') {
    return std::chrono::milliseconds(std::strtol(chosen, nullptr, 10));
  }
#endif
  return std::chrono::minutes(1);
}

WaitEnd pumpMessagesUntil(const std::function<bool()>& done, StartClock::time_point deadline, int* quitCode) {
  MSG message;
  while (!done()) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        if (quitCode != nullptr) *quitCode = static_cast<int>(message.wParam);
        return WaitEnd::closed;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
      if (done()) return WaitEnd::done;
    }
    const auto now = StartClock::now();
    if (now >= deadline) return WaitEnd::failed;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  return WaitEnd::done;
}

WaitEnd WebView2Window::startBrowser(const std::wstring& userDataFolder) {
  startDeadline_ = StartClock::now() + startLimit();
  scriptsPending_ = std::make_shared<ScriptWait>();
  auto start = std::make_shared<BrowserStart>();
  HWND window = window_;
  const auto onEnvironment = makeHandler<EnvironmentHandler>([start, window](HRESULT result,
                                                                             ICoreWebView2Environment* environment) {
    // The environment is used through the interface the shell declares, asked for first.
    ComPtr<ICoreWebView2Environment> usable;
    if (SUCCEEDED(result) && environment != nullptr &&
        SUCCEEDED(environment->QueryInterface(iidEnvironment, usable.putVoid())) && usable) {
      start->environment = usable;
      const auto onController = makeHandler<ControllerHandler>([start](HRESULT created,
                                                                       ICoreWebView2Controller* controller) {
        if (SUCCEEDED(created) && controller != nullptr)
          start->controller = ComPtr<ICoreWebView2Controller>::share(controller);
        start->finished = true;
        return S_OK;
      });
      if (SUCCEEDED(usable->CreateCoreWebView2Controller(window, onController.get()))) return S_OK;
    }
    start->finished = true;
    return S_OK;
  });
  const HRESULT started = startEnvironmentCreation(userDataFolder, onEnvironment.get(), log());
  if (!succeeded(started, "environment creation")) return WaitEnd::failed;
  const WaitEnd end = pumpMessagesUntil([start] { return start->finished; }, startDeadline_, nullptr);
  controller_ = std::move(start->controller);
  if (start->environment) environment_ = start->environment;
  if (end != WaitEnd::done) return end;
  return controller_ ? WaitEnd::done : WaitEnd::failed;
}

bool WebView2Window::waitForDocumentScripts() {
  if (scriptsPending_->pending == 0) return true;
  int quitCode = 0;
  const auto pending = scriptsPending_;
  // A close meanwhile is for the window's own message loop, which ends on it.
  if (pumpMessagesUntil([pending] { return pending->pending == 0; }, startDeadline_, &quitCode) == WaitEnd::closed) {
    PostQuitMessage(quitCode);
    return false;
  }
  succeeded(std::exchange(pending->failure, S_OK), "AddScriptToExecuteOnDocumentCreated's answer");
  // The messages may have brought a failed browser process and its rebuild.
  return static_cast<bool>(webView_);
}

bool WebView2Window::setUpBrowser(bool developerMode) {
  if (!succeeded(controller_->get_CoreWebView2(webView_.put()), "get_CoreWebView2") || !webView_) return false;
  if (!developerMode) {
    ComPtr<ICoreWebView2Settings> settings;
    if (!succeeded(webView_->get_Settings(settings.put()), "get_Settings") || !settings) return false;
    // A window whose developer tools cannot be switched off is not handed out.
    if (!succeeded(settings->put_AreDevToolsEnabled(FALSE), "put_AreDevToolsEnabled") ||
        !succeeded(settings->put_AreDefaultContextMenusEnabled(FALSE), "put_AreDefaultContextMenusEnabled")) {
      return false;
    }
  }
  const auto onMessage = makeHandler<WebMessageHandler>(
      [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* arguments) { return onWebMessage(arguments); });
  const HRESULT added = subscribe<&ICoreWebView2::add_WebMessageReceived, &ICoreWebView2::remove_WebMessageReceived>(
      subscriptions_, webView_, onMessage);
  return succeeded(added, "add_WebMessageReceived") && watchPage();
}

// The browser process is gone with every object of it: a new environment and
// controller in the same window, with everything the old one was given, then the page
// that was shown.
void WebView2Window::rebuildBrowser() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (rebuilding_ || !IsWindow(window_)) return;
  rebuilding_ = true;
  subscriptions_.clear();
  if (controller_) succeeded(controller_->Close(), "Close of the failed browser");
  controller_.reset();
  webView_.reset();
  ownNavigationAsked_ = false;
  ownNavigation_.reset();
  const WaitEnd started = startBrowser(userDataFolder_);
  const bool made = started == WaitEnd::done && setUpBrowser(developerMode_) && replayDocumentScripts();
  rebuilding_ = false;
  // A window closed meanwhile just ends: its message loop gets the close back.
  if (started == WaitEnd::closed) {
    PostQuitMessage(0);
    return;
  }
  if (!made) {
    if (PageEvents* events = pageEvents()) events->browserLost();
    return;
  }
  fitBrowserToClientArea();
  if (autoFocus_) focusBrowser();
  if (!shownUrl_.empty()) navigateTo(shownUrl_);
}

void WebView2Window::fitBrowserToClientArea() {
  if (!controller_) return;
  RECT client{};
  GetClientRect(window_, &client);
  // Another site's bar takes the top of the client area.
  siteBar_.place();
  client.top = std::min(client.bottom, client.top + siteBar_.height());
  succeeded(controller_->put_Bounds(client), "put_Bounds");
}

void WebView2Window::focusBrowser() {
  if (controller_) succeeded(controller_->MoveFocus(moveFocusReasonProgrammatic), "MoveFocus");
}

// The window gives up before it was handed out: it leaves the screen without ending
// the thread's message loop, since the start-failure box runs its own loop next.
void WebView2Window::giveUp() {
  subscriptions_.clear();
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
  if (controller_) succeeded(controller_->Close(), "Close");
}

}  // namespace larkspan::webview2
