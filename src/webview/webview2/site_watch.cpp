// Who sent a page's web message, as the runtime names it; the bar over another site's
// page, and the way back to the application.

#include "update/origin.h"
#include "webview/webview2/webview2_window.h"
#include "win32/wide_text.h"

namespace larkspan::webview2 {

// Only the top document has the runtime's channel. A document that is no web address
// is one of ours: every other navigation to one is refused (onNavigationStarting), and
// it counts as ours only while our own navigation's document is the one shown.
PageSender WebView2Window::senderOf(std::wstring_view source) const {
  PageSender sender;
  sender.topFrame = true;
  sender.url = toUtf8(source);
  sender.shellPage = !source.empty() && !isWebAddress(source) && ownDocumentShown_;
  return sender;
}

void WebView2Window::mainFrameShown(const std::string& url, bool splash) {
  takeWayBackStep(wayBack_.committed(isSameOrigin(url, appOrigin()), [this] {
    BOOL canGoBack = FALSE;
    return webView_ && SUCCEEDED(webView_->get_CanGoBack(&canGoBack)) && canGoBack != FALSE;
  }()));
  const std::optional<ForeignSite> site = splash ? std::nullopt : foreignSiteOf(url, appOrigin());
  if (site && !siteBarMade_) {
    siteBarMade_ = true;
    const std::wstring label = toUtf16(foreignSiteTexts().returnLabel).value_or(std::wstring());
    if (!siteBar_.create(window_, label, [this] { returnToApplication(); })) {
      log().write(LogLevel::warning, "webview2", "the bar over another site's page could not be made");
    }
  }
  if (site) {
    siteBar_.show(toUtf16(foreignSiteText(*site, foreignSiteTexts().insecureNote)).value_or(std::wstring()));
  } else {
    siteBar_.hide();
  }
  fitBrowserToClientArea();
}

// WebView2 goes back one step at a time: back until a page of the application, else
// its entry URL.
void WebView2Window::returnToApplication() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  BOOL canGoBack = FALSE;
  if (webView_ && FAILED(webView_->get_CanGoBack(&canGoBack))) canGoBack = FALSE;
  takeWayBackStep(wayBack_.start(canGoBack != FALSE));
}

void WebView2Window::takeWayBackStep(WayBack::Step step) {
  switch (step) {
    case WayBack::Step::goBack:
      if (webView_) succeeded(webView_->GoBack(), "GoBack");
      return;
    case WayBack::Step::navigateToEntry:
      if (!appEntryUrl().empty()) navigateTo(appEntryUrl());
      return;
    case WayBack::Step::none:
      return;
  }
}

}  // namespace larkspan::webview2
