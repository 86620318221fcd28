// What the page does that the recovery needs to know: its loads and their failures,
// the program's own error page, the web process's end and answers, the network.

#include <chrono>

#include "linux/first_load.h"
#include "webview/gtk/webkit_window.h"

namespace larkspan {
namespace {

// WebKit calls a page unresponsive when it has not answered for this long.
constexpr std::chrono::milliseconds kWebKitResponsivenessTimeout{3000};

// How long after a document is there its window waits for the load's end to get its icon.
constexpr std::chrono::milliseconds kIconAtTheLatest{2000};

}  // namespace

void WebKitWindow::watchPage() {
  Signal<&WebKitWindow::onLoadChanged>::connect(view_, "load-changed", this);
  Signal<&WebKitWindow::onDecidePolicy>::connect(view_, "decide-policy", this);
  Signal<&WebKitWindow::onLoadFailed>::connect(view_, "load-failed", this);
  Signal<&WebKitWindow::onLoadFailedWithTlsErrors>::connect(view_, "load-failed-with-tls-errors", this);
  Signal<&WebKitWindow::onWebProcessTerminated>::connect(view_, "web-process-terminated", this);
  Signal<&WebKitWindow::onResponsivenessChanged>::connect(view_, "notify::is-web-process-responsive", this);
}

// The system's network monitor is only asked about once a page has failed, which ends
// a load: it starts when the first load has ended, off the path of the web process's
// start.
void WebKitWindow::watchNetworkSoon() {
  if (network_ || networkSource_ != 0) return;
  networkSource_ = g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer self) -> gboolean {
        static_cast<WebKitWindow*>(self)->networkSource_ = 0;
        static_cast<WebKitWindow*>(self)->watchNetwork();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// A page that is dead or about to be replaced must not go on looking live: the
// window's own background shows until the next document is there.
void WebKitWindow::hidePicture() {
  if (view_ && gtk_widget_get_visible(GTK_WIDGET(view_))) gtk_widget_hide(GTK_WIDGET(view_));
}

void WebKitWindow::showPicture() {
  if (!view_ || gtk_widget_get_visible(GTK_WIDGET(view_))) return;
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void WebKitWindow::onLoadChanged(WebKitWebView*, WebKitLoadEvent event) {
  // The icon and the network monitor wait for the first load's end (a failed load ends
  // too), off the path of the web process's start and the splash's script; a page that
  // never ends its load still gets its icon a little later.
  if (event == WEBKIT_LOAD_COMMITTED) setIconSoon(kIconAtTheLatest);
  if (event == WEBKIT_LOAD_FINISHED) {
    watchNetworkSoon();
    setIconSoon(std::chrono::milliseconds{0});
    // What the desktop side left for the first page (the theme's switch) runs once.
    if (window_) desktop_linux::firstLoadEnded(window_);
  }
  PageEvents* events = pageEvents();
  if (errorPage_ == ErrorPageState::requested || errorPage_ == ErrorPageState::loading) {
    // The load of our own page: the recovery is not told of it. The failed load's own
    // end comes first, after its failure, when our page was asked for there.
    if (event == WEBKIT_LOAD_STARTED) errorPage_ = ErrorPageState::loading;
    if (errorPage_ != ErrorPageState::loading) return;
    if (event == WEBKIT_LOAD_COMMITTED) {
      errorPage_ = ErrorPageState::shown;
      shellPage_ = ShellPage::none;
      showPicture();
      mainFrameCommitted(errorPageUrl_.c_str());
    }
    return;
  }
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      if (events) events->mainFrameLoadStarted();
      return;
    case WEBKIT_LOAD_COMMITTED: {
      errorPage_ = ErrorPageState::none;
      shellPage_ = shellPage_ == ShellPage::asked ? ShellPage::shown : ShellPage::none;
      showPicture();
      const gchar* uri = webkit_web_view_get_uri(view_);
      mainFrameCommitted(uri);
      if (events) events->mainFrameLoaded(uri ? uri : "");
      return;
    }
    default:
      return;
  }
}

gboolean WebKitWindow::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error) {
  return loadFailed(uri, translateLoadFailure(error));
}

// Never an exception for the certificate: the load fails, and no detail of it shows.
gboolean WebKitWindow::onLoadFailedWithTlsErrors(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags) {
  return loadFailed(uri, LoadFailure::secureConnectionFailed);
}

gboolean WebKitWindow::loadFailed(const char* uri, std::optional<LoadFailure> kind) {
  PageEvents* events = pageEvents();
  if (!events || !kind || errorPage_ == ErrorPageState::loading) return FALSE;
  return events->mainFrameLoadFailed(uri ? uri : "", *kind);
}

// A reload of our error page (F5, Ctrl+R) would show it again: it is a retry of the
// URL the page stands for.
gboolean WebKitWindow::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || errorPage_ != ErrorPageState::shown) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_RELOAD) return FALSE;
  webkit_policy_decision_ignore(decision);
  errorPage_ = ErrorPageState::none;
  webkit_web_view_load_uri(view_, errorPageUrl_.c_str());
  return TRUE;
}

void WebKitWindow::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason) {
  // Ended by this window's own reload of a hung page, which loads the page again
  // itself; any other window of that process lost its page as in a crash.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && endingWebProcess_) {
    endingWebProcess_ = false;
    return;
  }
  hidePicture();
  if (errorPage_ != ErrorPageState::shown) errorPage_ = ErrorPageState::none;
  if (PageEvents* events = pageEvents()) events->webProcessEnded();
}

void WebKitWindow::onResponsivenessChanged(WebKitWebView* view, GParamSpec*) {
  PageEvents* events = pageEvents();
  if (!events) return;
  if (webkit_web_view_get_is_web_process_responsive(view)) {
    events->pageResponsive();
  } else {
    events->pageUnresponsive(kWebKitResponsivenessTimeout);
  }
}

void WebKitWindow::watchNetwork() {
  if (!view_ || network_) return;
  network_ = g_network_monitor_get_default();
  Signal<&WebKitWindow::onNetworkChanged>::connect(network_, "network-changed", this);
}

// Any change counts, not only one to "available": GIO calls a network without a
// default route unavailable, and an origin on the local network or the loopback is
// reached all the same. The recovery retries only while its page waits.
void WebKitWindow::onNetworkChanged(GNetworkMonitor*, gboolean) {
  if (!view_) return;
  if (PageEvents* events = pageEvents()) events->networkBack();
}

}  // namespace larkspan
