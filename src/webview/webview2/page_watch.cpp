// The page's events for the recovery and the launch layer: how each navigation ends,
// its processes' failures, its permission requests, its web messages, and the network
// coming back.

#include <algorithm>

#include "webview/webview2/webview2_window.h"
#include "win32/system_functions.h"
#include "win32/wide_text.h"

namespace larkspan::webview2 {

bool isWebAddress(std::wstring_view uri) { return uri.rfind(L"https://", 0) == 0 || uri.rfind(L"http://", 0) == 0; }

bool WebView2Window::watchPage() {
  const auto onStarting = makeHandler<NavigationStartingHandler>(
      [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* arguments) {
        return onNavigationStarting(arguments);
      });
  const auto onCompleted = makeHandler<NavigationCompletedHandler>(
      [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* arguments) {
        return onNavigationCompleted(arguments);
      });
  const auto onFailed = makeHandler<ProcessFailedHandler>(
      [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* arguments) { return onProcessFailed(arguments); });
  const auto onNewWindow = makeHandler<NewWindowRequestedHandler>(
      [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* arguments) {
        return onNewWindowRequested(arguments);
      });
  // WebView2 raises it only for a window a page's script opened; it closes alone.
  const auto onCloseRequested = makeHandler<WindowCloseRequestedHandler>([this](ICoreWebView2*, IUnknown*) {
    if (mainWindow_ != nullptr) closeWindow();
    return S_OK;
  });
  const auto onPermission = makeHandler<PermissionRequestedHandler>(
      [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* arguments) {
        return onPermissionRequested(arguments);
      });
  using View = ICoreWebView2;
  return succeeded(subscribe<&View::add_NavigationStarting, &View::remove_NavigationStarting>(subscriptions_, webView_,
                                                                                              onStarting),
                   "add_NavigationStarting") &&
         succeeded(subscribe<&View::add_NavigationCompleted, &View::remove_NavigationCompleted>(subscriptions_,
                                                                                                webView_, onCompleted),
                   "add_NavigationCompleted") &&
         succeeded(subscribe<&View::add_ProcessFailed, &View::remove_ProcessFailed>(subscriptions_, webView_, onFailed),
                   "add_ProcessFailed") &&
         succeeded(subscribe<&View::add_NewWindowRequested, &View::remove_NewWindowRequested>(subscriptions_, webView_,
                                                                                              onNewWindow),
                   "add_NewWindowRequested") &&
         succeeded(subscribe<&View::add_WindowCloseRequested, &View::remove_WindowCloseRequested>(
                       subscriptions_, webView_, onCloseRequested),
                   "add_WindowCloseRequested") &&
         succeeded(subscribe<&View::add_PermissionRequested, &View::remove_PermissionRequested>(subscriptions_,
                                                                                                webView_, onPermission),
                   "add_PermissionRequested");
}

HRESULT WebView2Window::onNavigationStarting(ICoreWebView2NavigationStartingEventArgs* arguments) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (arguments == nullptr) return S_OK;
  UINT64 id = 0;
  arguments->get_NavigationId(&id);
  BOOL redirected = FALSE;
  arguments->get_IsRedirected(&redirected);
  CoTaskMemText uri;
  if (FAILED(arguments->get_Uri(uri.put())) || uri.empty()) return S_OK;
  const std::wstring target(uri.view());
  // Our own document is the first navigation after our call to a document that is no
  // web page: a redirect of an earlier navigation, still on its way, is not it.
  if (ownNavigationAsked_ && !redirected && !isWebAddress(target)) {
    ownNavigationAsked_ = false;
    ownNavigation_ = id;
    if (errorPage_ == ErrorPageState::requested) errorPage_ = ErrorPageState::loading;
    return S_OK;
  }
  // A step back into a document of our own (the spent splash page, an old connection
  // page) is refused: they are history entries in WebView2, not in the web application.
  if (!isWebAddress(target)) {
    succeeded(arguments->put_Cancel(TRUE), "put_Cancel");
    // On the connection page that is its reload (F5, Ctrl+R): a retry of its URL, once
    // this navigation is settled, since a navigation from inside its own start is
    // re-entrant and the wait for the scripts would pump messages here.
    if (errorPage_ == ErrorPageState::shown) postToUiThread([this] { navigateTo(errorPageUrl_); });
    return S_OK;
  }
  startingUrl_ = toUtf8(target);
  if (PageEvents* events = pageEvents()) events->mainFrameLoadStarted();
  return S_OK;
}

// Every completion shows the picture that a reload hid, whatever its outcome (a
// server's 404 page is a page, and a superseded or cancelled reload hands over to what
// comes next), except a failure for which the recovery puts up its own page.
HRESULT WebView2Window::onNavigationCompleted(ICoreWebView2NavigationCompletedEventArgs* arguments) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (arguments == nullptr) return S_OK;
  UINT64 id = 0;
  arguments->get_NavigationId(&id);
  BOOL success = FALSE;
  arguments->get_IsSuccess(&success);
  WebErrorStatus status = webErrorStatusUnknown;
  if (!success) arguments->get_WebErrorStatus(&status);
  PageEvents* events = pageEvents();
  if (ownNavigation_ && *ownNavigation_ == id) {
    ownNavigation_.reset();
    const bool errorPageAsked = errorPage_ == ErrorPageState::requested || errorPage_ == ErrorPageState::loading;
    errorPage_ = errorPageAsked && success ? ErrorPageState::shown : ErrorPageState::none;
    ownDocumentShown_ = true;
    showPicture();
    mainFrameShown(errorPageAsked ? errorPageUrl_ : std::string(), !errorPageAsked);
    return S_OK;
  }
  if (errorPage_ == ErrorPageState::shown) errorPage_ = ErrorPageState::none;
  // An error status the server answered with: the runtime reports it as unsuccessful
  // with no web error of its own, and the server's page is what shows.
  if (success || status == webErrorStatusUnknown) {
    ownDocumentShown_ = false;
    showPicture();
    CoTaskMemText source;
    if (SUCCEEDED(webView_->get_Source(source.put())) && !source.empty()) shownUrl_ = toUtf8(source.view());
    endHang();
    mainFrameShown(shownUrl_, false);
    if (events) {
      events->pageResponsive();
      events->mainFrameLoaded(shownUrl_);
    }
    return S_OK;
  }
  const auto kind = translateLoadFailure(status);
  const bool ownPageComing = kind && events && events->mainFrameLoadFailed(startingUrl_, *kind);
  if (!ownPageComing) showPicture();
  return S_OK;
}

HRESULT WebView2Window::onProcessFailed(ICoreWebView2ProcessFailedEventArgs* arguments) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  ProcessFailedKind kind = processFailedKindUnknownProcessExited;
  if (arguments == nullptr || FAILED(arguments->get_ProcessFailedKind(&kind))) return S_OK;
  PageEvents* events = pageEvents();
  switch (kind) {
    case processFailedKindBrowserProcessExited:
      // Not inside the dead browser's own call: the new one is made from the task queue.
      postToUiThread([this] { onBrowserExited(); });
      return S_OK;
    case processFailedKindRenderProcessExited:
      endHang();
      hidePicture();
      if (events) events->webProcessEnded();
      return S_OK;
    case processFailedKindRenderProcessUnresponsive:
      onRenderProcessUnresponsive();
      return S_OK;
    default:
      // A frame's, the GPU's or a helper's process: the browser brings them back itself.
      return S_OK;
  }
}

void WebView2Window::onRenderProcessUnresponsive() {
  const auto now = StartClock::now();
  if (lastUnresponsiveReport_) {
    unresponsiveInterval_ = std::clamp<StartClock::duration>(now - *lastUnresponsiveReport_,
                                                             std::chrono::milliseconds(100), std::chrono::minutes(1));
  }
  lastUnresponsiveReport_ = now;
  hung_ = true;
  const auto silence = std::chrono::ceil<std::chrono::milliseconds>(2 * unresponsiveInterval_).count();
  SetTimer(window_, kHangTimer, static_cast<UINT>(silence), nullptr);
  if (PageEvents* events = pageEvents()) events->pageUnresponsive(kRenderProcessUnresponsiveAfter);
}

void WebView2Window::checkHangEnded() {
  if (!lastUnresponsiveReport_) {
    KillTimer(window_, kHangTimer);
    return;
  }
  const auto silent = StartClock::now() - *lastUnresponsiveReport_;
  if (silent < 2 * unresponsiveInterval_) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(2 * unresponsiveInterval_ - silent).count();
    SetTimer(window_, kHangTimer, static_cast<UINT>(left), nullptr);
    return;
  }
  endHang();
  if (PageEvents* events = pageEvents()) events->pageResponsive();
}

void WebView2Window::endHang() {
  KillTimer(window_, kHangTimer);
  lastUnresponsiveReport_.reset();
  unresponsiveInterval_ = kUnresponsiveReportInterval;
  hung_ = false;
}

// An answer that comes after the event returned (a question box from the task queue)
// holds the request with a deferral until then.
HRESULT WebView2Window::onPermissionRequested(ICoreWebView2PermissionRequestedEventArgs* arguments) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (arguments == nullptr) return S_OK;
  // The runtime names the asking frame; the main frame's document is the web view's.
  PermissionRequest request;
  CoTaskMemText uri;
  if (SUCCEEDED(arguments->get_Uri(uri.put())) && !uri.empty()) request.origin = toUtf8(uri.view());
  CoTaskMemText mainFrame;
  if (webView_ && SUCCEEDED(webView_->get_Source(mainFrame.put())) && !mainFrame.empty()) {
    request.mainFrameOrigin = toUtf8(mainFrame.view());
  }
  PermissionRequestKind kind = permissionKindUnknownPermission;
  arguments->get_PermissionKind(&kind);
  request.kinds = translatePermissionKinds(kind);
  struct Pending {
    ComPtr<ICoreWebView2PermissionRequestedEventArgs> arguments;
    ComPtr<ICoreWebView2Deferral> deferral;
    bool answered = false;
  };
  const auto pending = std::make_shared<Pending>();
  pending->arguments = ComPtr<ICoreWebView2PermissionRequestedEventArgs>::share(arguments);
  // The main window writes a failure down: it outlives every other.
  askPermission(request, [pending, logger = mainWindow_ != nullptr ? mainWindow_ : this](bool granted) {
    logger->succeeded(pending->arguments->put_State(granted ? permissionStateAllow : permissionStateDeny),
                      "the permission's answer");
    if (pending->deferral) logger->succeeded(pending->deferral->Complete(), "the permission's deferral");
    pending->deferral.reset();
    pending->arguments.reset();
    pending->answered = true;
  });
  if (!pending->answered && !succeeded(arguments->GetDeferral(pending->deferral.put()), "GetDeferral")) {
    pending->deferral.reset();
  }
  return S_OK;
}

HRESULT WebView2Window::onWebMessage(ICoreWebView2WebMessageReceivedEventArgs* arguments) {
  CoTaskMemText text;
  // Only the bindings' own stubs post, and they post texts; anything else is dropped.
  if (arguments == nullptr || FAILED(arguments->TryGetWebMessageAsString(text.put())) || text.empty()) return S_OK;
  // The sender is the document the runtime names in the message, not the one the view
  // shows by the time we look: a navigation may have replaced it.
  CoTaskMemText source;
  const HRESULT named = arguments->get_Source(source.put());
  receivePageMessage(toUtf8(text.view()), senderOf(SUCCEEDED(named) ? source.view() : std::wstring_view()));
  return S_OK;
}

void WebView2Window::watchNetwork() {
  if (DynNotifyIpInterfaceChange(AF_UNSPEC, &WebView2Window::onIpInterfaceChange, this, FALSE, &networkWatch_) !=
      NO_ERROR) {
    networkWatch_ = nullptr;
  }
}

// On a thread of the system's: it only posts.
void WINAPI WebView2Window::onIpInterfaceChange(void* context, void*, int) {
  auto* self = static_cast<WebView2Window*>(context);
  self->postToUiThread([self] {
    if (PageEvents* events = self->pageEvents()) events->networkBack();
  });
}

// A dead page must not go on looking live: the window's own background shows until
// the next document is there.
void WebView2Window::hidePicture() {
  pictureHidden_ = true;
  applyVisibility();
}

void WebView2Window::showPicture() {
  pictureHidden_ = false;
  applyVisibility();
}

void WebView2Window::applyVisibility() {
  if (controller_) succeeded(controller_->put_IsVisible(pictureHidden_ || minimised_ ? FALSE : TRUE), "put_IsVisible");
}

// A minimised window's browser is told it is not seen (it then draws and works less)
// and keeps its bounds for the restore.
void WebView2Window::onSize(WPARAM kind) {
  if (kind == SIZE_MINIMIZED) {
    minimised_ = true;
    applyVisibility();
    return;
  }
  fitBrowserToClientArea();
  if (minimised_) {
    minimised_ = false;
    applyVisibility();
  }
}

}  // namespace larkspan::webview2
