// The page's events for the recovery and the launch layer: how each navigation ends,
// its processes' failures, its permission requests, its web messages, and the network
// coming back.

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
  if (ownNavigationAsked_) {
    ownNavigationAsked_ = false;
    ownNavigation_ = id;
    if (errorPage_ == ErrorPageState::requested) errorPage_ = ErrorPageState::loading;
    return S_OK;
  }
  CoTaskMemText uri;
  if (FAILED(arguments->get_Uri(uri.put())) || uri.empty()) return S_OK;
  const std::wstring target(uri.view());
  // A step back into a document of our own (the spent splash page, an old connection
  // page) is refused: they are history entries in WebView2, not in the web application.
  if (!isWebAddress(target)) {
    succeeded(arguments->put_Cancel(TRUE), "put_Cancel");
    // On the connection page that is its reload (F5, Ctrl+R): a retry of its URL.
    if (errorPage_ == ErrorPageState::shown) navigateTo(errorPageUrl_);
    return S_OK;
  }
  startingUrl_ = toUtf8(target);
  if (PageEvents* events = pageEvents()) events->mainFrameLoadStarted();
  return S_OK;
}

HRESULT WebView2Window::onNavigationCompleted(ICoreWebView2NavigationCompletedEventArgs* arguments) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (arguments == nullptr) return S_OK;
  UINT64 id = 0;
  arguments->get_NavigationId(&id);
  BOOL success = FALSE;
  arguments->get_IsSuccess(&success);
  PageEvents* events = pageEvents();
  if (ownNavigation_ && *ownNavigation_ == id) {
    const bool errorPageAsked = errorPage_ == ErrorPageState::requested || errorPage_ == ErrorPageState::loading;
    errorPage_ = errorPageAsked ? ErrorPageState::shown : ErrorPageState::none;
    ownDocumentShown_ = true;
    showPicture();
    mainFrameShown(errorPageAsked ? errorPageUrl_ : std::string(), !errorPageAsked);
    return S_OK;
  }
  if (errorPage_ == ErrorPageState::shown) errorPage_ = ErrorPageState::none;
  if (success) {
    ownDocumentShown_ = false;
    showPicture();
    CoTaskMemText source;
    if (SUCCEEDED(webView_->get_Source(source.put())) && !source.empty()) shownUrl_ = toUtf8(source.view());
    mainFrameShown(shownUrl_, false);
    if (events) {
      events->pageResponsive();
      events->mainFrameLoaded(shownUrl_);
    }
    return S_OK;
  }
  WebErrorStatus status = webErrorStatusUnknown;
  arguments->get_WebErrorStatus(&status);
  if (const auto kind = translateLoadFailure(status); kind && events) events->mainFrameLoadFailed(startingUrl_, *kind);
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
      postToUiThread([this] { rebuildBrowser(); });
      return S_OK;
    case processFailedKindRenderProcessExited:
      hidePicture();
      if (events) events->webProcessEnded();
      return S_OK;
    case processFailedKindRenderProcessUnresponsive:
      if (events) events->pageUnresponsive(kRenderProcessUnresponsiveAfter);
      return S_OK;
    default:
      // A frame's, the GPU's or a helper's process: the browser brings them back itself.
      return S_OK;
  }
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
  askPermission(request, [pending](bool granted) {
    pending->arguments->put_State(granted ? permissionStateAllow : permissionStateDeny);
    if (pending->deferral) pending->deferral->Complete();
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
  if (controller_) succeeded(controller_->put_IsVisible(FALSE), "put_IsVisible");
}

void WebView2Window::showPicture() {
  if (controller_) succeeded(controller_->put_IsVisible(TRUE), "put_IsVisible");
}

}  // namespace larkspan::webview2
