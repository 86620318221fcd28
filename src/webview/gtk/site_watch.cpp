// Who sent a page's message, as the engine saw it; the bar over another site's page,
// and the way back to the application.
//
// The page's channel is the shell's extension in the web process (page_extension/): it
// gives the main frame's document alone a function to call, and names each call's
// sender from the engine's side, at the call: the main frame's current document or not,
// and that document's URL. A frame of another origin has no channel.

#include "update/origin.h"
#include "webview/gtk/webkit_window.h"

namespace larkspan {

PageSender WebKitWindow::senderOf(std::string_view url, bool topFrame) const {
  PageSender sender;
  sender.topFrame = topFrame;
  sender.url = url;
  // The splash has no URL of its own; the connection page stands in for its failed URL.
  sender.shellPage = (shellPage_ == ShellPage::shown && url == "about:blank") ||
                     (errorPage_ == ErrorPageState::shown && url == errorPageUrl_);
  return sender;
}

void WebKitWindow::makeSiteBar() {
  // Its texts come when it shows: a second window gets them from its opener after its
  // widgets are made.
  siteBar_ = std::make_unique<SiteBar>([this] { returnToApplication(); });
}

// Each new main-frame document: the bar shows while it is of another site.
void WebKitWindow::mainFrameCommitted(const char* uri) {
  checkPageExtension();
  if (!siteBar_ || !view_) return;
  const std::string url = uri != nullptr ? uri : "";
  const std::optional<ForeignSite> site = shellPage_ == ShellPage::shown ? std::nullopt
                                                                         : foreignSiteOf(url, appOrigin());
  if (site) {
    siteBar_->show(foreignSiteText(*site, foreignSiteTexts().insecureNote), foreignSiteTexts().returnLabel);
  } else {
    siteBar_->hide();
  }
}

// Back through the history to the nearest page of the application, else its entry URL.
void WebKitWindow::returnToApplication() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (!view_) return;
  WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view_);
  WebKitBackForwardListItem* home = nullptr;
  const auto length = static_cast<gint>(webkit_back_forward_list_get_length(history));
  for (gint step = 1; step < length && home == nullptr; ++step) {
    WebKitBackForwardListItem* entry = webkit_back_forward_list_get_nth_item(history, -step);
    if (entry == nullptr) break;
    const gchar* uri = webkit_back_forward_list_item_get_uri(entry);
    if (uri != nullptr && isSameOrigin(uri, appOrigin())) home = entry;
  }
  if (home != nullptr) {
    webkit_web_view_go_to_back_forward_list_item(view_, home);
  } else if (!appEntryUrl().empty()) {
    navigateTo(appEntryUrl());
  }
}

}  // namespace larkspan
