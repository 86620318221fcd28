// The WebView2 window's hooks under the shell base, in the base's order, and the
// window's own operations.

#include "webview/webview2/webview2_window.h"

#include <utility>

#include "win32/hresult_text.h"
#include "win32/system_functions.h"
#include "win32/wide_text.h"

namespace larkspan::webview2 {

// The system's notification ends before the object it calls: the cancel waits for a
// callback under way.
WebView2Window::~WebView2Window() {
  if (networkWatch_ != nullptr) DynCancelMibChangeNotify2(networkWatch_);
}

bool WebView2Window::createView(const WindowOptions& options) {
  autoFocus_ = options.autoFocus;
  developerMode_ = options.developerMode;
  const auto userDataFolder = toUtf16(options.userDataFolder);
  if (!userDataFolder || !createNativeWindow(options)) return false;
  userDataFolder_ = *userDataFolder;
  const WaitEnd started = startBrowser(*userDataFolder);
  closedWhileStarting_ = started == WaitEnd::closed;
  if (started != WaitEnd::done || !setUpBrowser(options.developerMode)) {
    giveUp();
    return false;
  }
  fitBrowserToClientArea();
  if (autoFocus_) focusBrowser();
  watchNetwork();
  return true;
}

void WebView2Window::resizeWindow(int width, int height, SizeHint hint) {
  if (width <= 0 || height <= 0) return;
  switch (hint) {
    case SizeHint::minimum:
      minimumSize_ = PixelSize{width, height};
      return;
    case SizeHint::maximum:
      maximumSize_ = PixelSize{width, height};
      return;
    case SizeHint::fixed: {
      const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
      SetWindowLongPtrW(window_, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_THICKFRAME | WS_MAXIMIZEBOX));
      break;
    }
    case SizeHint::none:
      break;
  }
  // Placed again on its monitor: a window that grew from its first size must not grow
  // off the work area's bottom or right.
  const MonitorMetrics metrics = windowMetrics();
  const WindowPlacement placement = placeWindow(metrics.workArea, metrics.dpi, PixelSize{width, height},
                                                frameSizeFor(window_, metrics.dpi));
  const PixelRect& outer = placement.outer;
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  if (hint == SizeHint::fixed) {
    fixedSize_ = PixelSize{outer.width, outer.height};
    flags |= SWP_FRAMECHANGED;
  }
  SetWindowPos(window_, nullptr, outer.left, outer.top, outer.width, outer.height, flags);
}

bool WebView2Window::addScriptAtDocumentStart(const std::string& script, bool) {
  const auto wide = toUtf16(script);
  if (!wide) return false;
  const auto pending = scriptsPending_;
  // A failed answer ends the wait as well: the script is not in effect, and waiting
  // longer does not change that.
  const auto onAdded = makeHandler<AddScriptHandler>([pending](HRESULT answered, LPCWSTR) {
    if (FAILED(answered) && SUCCEEDED(pending->failure)) pending->failure = answered;
    if (--pending->pending == 0 && pending->whenTaken) std::exchange(pending->whenTaken, nullptr)();
    return S_OK;
  });
  ++pending->pending;
  const HRESULT added = webView_->AddScriptToExecuteOnDocumentCreated(wide->c_str(), onAdded.get());
  if (FAILED(added)) --pending->pending;
  return succeeded(added, "AddScriptToExecuteOnDocumentCreated");
}

void WebView2Window::loadString(const std::string& html) {
  if (!webView_) return;
  errorPage_ = ErrorPageState::none;
  if (const auto wide = toUtf16(html)) {
    if (!waitForDocumentScripts()) return;
    ownNavigationAsked_ = true;
    // A refused document (the runtime takes at most 2 MB) starts no navigation: the next
    // one to start is not ours.
    if (!succeeded(webView_->NavigateToString(wide->c_str()), "NavigateToString")) ownNavigationAsked_ = false;
  }
}

void WebView2Window::navigateTo(const std::string& url) {
  if (!webView_) return;
  if (errorPage_ == ErrorPageState::shown) errorPage_ = ErrorPageState::none;
  if (!waitForDocumentScripts()) return;
  if (const auto wide = toUtf16(url)) succeeded(webView_->Navigate(wide->c_str()), "Navigate");
}

void WebView2Window::runScript(const std::string& script) {
  if (!webView_) return;
  if (const auto wide = toUtf16(script)) succeeded(webView_->ExecuteScript(wide->c_str(), nullptr), "ExecuteScript");
}

// WebView2 gives no way to put a document in a failed navigation's history entry: the
// page is a document of its own, which a step back refuses (onNavigationStarting).
void WebView2Window::loadErrorPage(const std::string& html, const std::string& failedUrl) {
  errorPageUrl_ = failedUrl;
  loadString(html);
  if (ownNavigationAsked_) errorPage_ = ErrorPageState::requested;
}

// A reload into a hung render process would wait on it: the page gets a new browser
// in the same window instead, which loads the last page the application showed.
void WebView2Window::reloadView() {
  if (!webView_) return;
  if (hung_) {
    log().write(LogLevel::warning, "webview2", "the page is hung: a new browser for it");
    rebuildBrowser();
    return;
  }
  hidePicture();
  succeeded(webView_->Reload(), "Reload");
}

bool WebView2Window::succeeded(HRESULT result, std::string_view call) const {
  if (SUCCEEDED(result)) return true;
  log().write(LogLevel::error, "webview2", std::string(call) + " failed: " + hresultText(result));
  return false;
}

void WebView2Window::runMessageLoop() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void WebView2Window::closeWindow() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (IsWindow(window_)) PostMessageW(window_, WM_CLOSE, 0, 0);
}

}  // namespace larkspan::webview2

namespace larkspan {

std::shared_ptr<WebViewWindow> createWindow(const WindowOptions& options, WindowStartFailure* failure) {
  auto window = std::make_shared<webview2::WebView2Window>();
  if (window->open(options)) return window;
  *failure = window->closedWhileStarting() ? WindowStartFailure::closedByUser
                                           : webview2::startFailureOf(window->startFailure());
  return nullptr;
}

}  // namespace larkspan
