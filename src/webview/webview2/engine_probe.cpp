/*
 * Lets a caller that holds only a WebViewWindow crash the page's renderer or read the browser's
 * visibility. The free functions downcast to WebView2Window and forward to its members, which
 * check the thread and answer ERROR_INVALID_STATE without a view or controller, as the free
 * functions do for another window class.
 */
#include "webview/webview2/engine_probe.h"

#include "webview/webview2/webview2_window.h"

namespace larkspan::webview2 {

HRESULT WebView2Window::endRenderer() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (webView_.get() == nullptr) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  // The answer may never come: the renderer that would give it ends.
  const auto answered = makeHandler<DevToolsCallHandler>([](HRESULT, LPCWSTR) { return S_OK; });
  return webView_->CallDevToolsProtocolMethod(L"Page.crash", L"{}", answered.get());
}

HRESULT WebView2Window::browserVisibility(bool* visible) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (controller_.get() == nullptr) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  BOOL shown = FALSE;
  // On failure `visible` is still written, false unless the call changed `shown`; without a
  // controller it stays untouched.
  const HRESULT read = controller_->get_IsVisible(&shown);
  *visible = shown != FALSE;
  return read;
}

HRESULT endRenderer(WebViewWindow& window) {
  auto* engine = dynamic_cast<WebView2Window*>(&window);
  return engine != nullptr ? engine->endRenderer() : HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

HRESULT browserVisibility(WebViewWindow& window, bool* visible) {
  auto* engine = dynamic_cast<WebView2Window*>(&window);
  return engine != nullptr ? engine->browserVisibility(visible) : HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

}  // namespace larkspan::webview2
