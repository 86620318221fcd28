#pragma once

// The window shell on GTK 3 and WebKitGTK 4.1: one class over several files, one idea
// a file. This header is the engine's own; nothing outside src/webview/gtk includes it.
//
//   webkit_window.cpp    the view, the base's hooks (in its order), the page's channel,
//                        permissions, notifications, printing, the window's end
//   page_watch.cpp       loads, failures, the error page, the web process, the network
//   second_window.cpp    the windows a page opens
//   geometry.cpp         work area, frame, placement and the wait for the frame
//   downloads.cpp        where a download goes, and its end
//   download_notice.cpp  the bar that tells of a finished download
//   site_watch.cpp       who sent a page's message, another site's bar and the way back
//   site_bar.cpp         that bar's widgets
//   translate.cpp        WebKit's words for a failure and a permission into the shell's

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/window_placement.h"
#include "webview/error_page_state.h"
#include "webview/gtk/site_bar.h"
#include "webview/window_shell.h"

namespace larkspan {

// What a failed main-frame load was, in the recovery's words; none for a load that was
// stopped (a new navigation, a download) rather than failed.
std::optional<LoadFailure> translateLoadFailure(const GError* error);
// The kinds a WebKit permission request is for, in the launch layer's words.
std::vector<PermissionKind> translatePermissionKinds(WebKitPermissionRequest* request);

// One line for the log of a GError the window does not show: where, and the error's
// domain, code and message.
std::string describeGError(const char* where, const GError* error);

class DownloadClaims;

// The window a view belongs to, on the view.
inline constexpr char kWindowOfView[] = "larkspan-window";

// Every GTK signal of a window enters through here: `handler` is a member of the
// owner, called with the signal's own arguments after the check that it runs on the UI
// thread. The owner is the window, or a record an object that may outlive the window
// carries (a download, a notification).
template <auto handler>
struct Signal;

template <typename Result, typename Owner, typename... Args, Result (Owner::*handler)(Args...)>
struct Signal<handler> {
  static Result call(Args... args, gpointer data) {
    auto* owner = static_cast<Owner*>(data);
    LARKSPAN_CHECK_THREAD(owner->uiThread_);
    return (owner->*handler)(args...);
  }
  static gulong connect(gpointer instance, const char* name, Owner* owner) {
    return g_signal_connect(instance, name, G_CALLBACK(call), owner);
  }
  // The signal owns `owner`: it goes with the last of the instance's handlers.
  static gulong connectOwning(gpointer instance, const char* name, std::shared_ptr<Owner> owner) {
    return g_signal_connect_data(
        instance, name, G_CALLBACK(callShared), new std::shared_ptr<Owner>(std::move(owner)),
        [](gpointer held, GClosure*) { delete static_cast<std::shared_ptr<Owner>*>(held); }, GConnectFlags{});
  }

 private:
  static Result callShared(Args... args, gpointer data) {
    return call(args..., static_cast<std::shared_ptr<Owner>*>(data)->get());
  }
};

class WebKitWindow final : public WindowShell, public std::enable_shared_from_this<WebKitWindow> {
 public:
  WebKitWindow();

  NativeHandle nativeHandle() override;
  void runMessageLoop() override;
  void closeWindow() override;

 private:
  template <auto>
  friend struct Signal;
  struct DownloadRecord;
  struct NotificationRecord;

  // ----- the hooks, in the base's order (webkit_window.cpp)
  bool createView(const WindowOptions& options) override;
  void wakeUiThread() override;
  void resizeWindow(int width, int height, SizeHint hint) override;
  bool addScriptAtDocumentStart(const std::string& source, bool topFrameOnly) override;
  void loadString(const std::string& html) override;
  void navigateTo(const std::string& url) override;
  void runScript(const std::string& script) override;
  void loadErrorPage(const std::string& html, const std::string& failedUrl) override;
  void reloadView() override;

  // ----- the view and its window (webkit_window.cpp)
  void makeContentManager();
  void setUpView(bool developerMode);
  void setUpWindow(bool autoFocus);
  void setIconSoon(std::chrono::milliseconds delay);
  void setIconSizes(GdkPixbuf* icon);
  void setIcon();
  gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*);
  gboolean onFocusIn(GtkWidget*, GdkEvent*);
  gboolean onKeyPress(GtkWidget*, GdkEventKey* event);
#if defined(LARKSPAN_SETTLE_BY_SCRIPT)
  void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result);
#else
  gboolean onScriptMessageWithReply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply);
#endif
  gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request);
  gboolean onQueryPermissionState(WebKitWebView*, WebKitPermissionStateQuery* query);
  void onInitializeNotifications(WebKitWebContext* context);
  gboolean onShowNotification(WebKitWebView*, WebKitNotification* notification);
  void watchActivationTokens();
  void presentForNotification();
  void onDestroy(GtkWidget*);
  void writeGError(const char* where, const GError* error);

  // ----- page watching (page_watch.cpp)
  void watchPage();
  void hidePicture();
  void showPicture();
  void onLoadChanged(WebKitWebView*, WebKitLoadEvent event);
  gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error);
  gboolean onLoadFailedWithTlsErrors(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags);
  gboolean loadFailed(const char* uri, std::optional<LoadFailure> kind);
  gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason);
  void onResponsivenessChanged(WebKitWebView* view, GParamSpec*);
  void watchNetworkSoon();
  void watchNetwork();
  void onNetworkChanged(GNetworkMonitor*, gboolean);

  // ----- the page's sender, another site's bar and the way back (site_watch.cpp)
  // The sender of a message the relay brought, as it described the sending document.
  PageSender senderOf(std::string_view url) const;
  // Reads the relay's envelope: the sending document's URL and the message, both views
  // into `text`; false for anything else.
  static bool openEnvelope(std::string_view text, std::string_view& url, std::string_view& message);
  void makeSiteBar();
  void mainFrameCommitted(const char* uri);
  void returnToApplication();

  // ----- windows the page asks for (second_window.cpp)
  GtkWidget* openSecondWindow(WebKitWebView*, WebKitNavigationAction* action);
  void openFrom(WebKitWindow& opener, bool forLink);
  void onReadyToShow(WebKitWebView*);
  void onPageClose(WebKitWebView*);
  void letGo();

  // ----- geometry (geometry.cpp)
  void placeMainWindow(const WindowOptions& options);
  static bool placesItself(GtkWindow* window);
  static PixelSize decorationSizeFor(GtkWindow* window);
  static PixelRect outerRectOf(GtkWindow* window);
  static std::optional<PixelRect> workAreaOf(GtkWindow* window);
  static PixelSize frameSizeFor(GtkWindow* window);
  void awaitFrame(PixelSize size);
  void placeWithFrame();
  gboolean onMaybeFramed(GtkWidget*, GdkEvent*);
  // the window on the user's desktop: the base's placement hooks and the raise
  std::vector<MonitorArea> monitorAreas() override;
  void applyPlacement(const RestoredPlacement& placement) override;
  std::optional<SavedPlacement> currentPlacement() override;
  void raiseWindow() override;
  static MonitorArea monitorAreaOf(GdkMonitor* monitor);
  void maximiseIfWaiting();
  gboolean onConfigure(GtkWidget*, GdkEventConfigure*);
  gboolean onDelete(GtkWidget*, GdkEvent*);

  // ----- downloads (downloads.cpp)
  void watchDownloads(WebKitWebContext* context, const std::string& profile);
  void onDownloadStarted(WebKitWebContext*, WebKitDownload* download);

  // ----- the notice of a finished download (download_notice.cpp)
  void styleDownloadNotices(GdkScreen* screen);
  GtkWidget* makeDownloadNotice();
  void showDownloadNotice(const std::string& fileName);
  void onOpenDownloadFolder(GtkButton*);

  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWindow* window_ = nullptr;
  GNetworkMonitor* network_ = nullptr;  // the system's, not ours to free
  // The sources that name this window, removed at its end (0: none pending).
  guint iconSource_ = 0;
  guint networkSource_ = 0;
  guint maximiseSource_ = 0;
  std::shared_ptr<DownloadClaims> downloadClaims_;  // the main window's, for every window
  std::string errorPageUrl_;                        // the URL our error page stands for
  // The splash (a page of ours loaded from its text), from its load's commit until the
  // next document's.
  enum class ShellPage { none, asked, shown } shellPage_ = ShellPage::none;
  std::unique_ptr<SiteBar> siteBar_;
  ErrorPageState errorPage_ = ErrorPageState::none;
  // This window ended its web process and waits for the end's signal.
  bool endingWebProcess_ = false;
  // The notification service's last activation token, and when it came.
  GDBusConnection* bus_ = nullptr;  // a reference to the process's session bus
  guint tokenSubscription_ = 0;
  std::string activationToken_;
  gint64 activationTokenAt_ = 0;
  // The notice of a finished download, and its timer (0: none running).
  GtkWidget* noticeRevealer_ = nullptr;
  GtkWidget* noticeLabel_ = nullptr;
  GtkWidget* noticeButton_ = nullptr;
  guint noticeTimer_ = 0;
  // A window a page opened: its close leaves the program running. It holds itself
  // while its native window lives, since a second window it opened in turn may
  // outlive its opener; the opener lets go of it once it has closed.
  bool secondWindow_ = false;
  std::weak_ptr<WebKitWindow> opener_;
  std::shared_ptr<WebKitWindow> holdsItself_;
  std::optional<PixelRect> openerWorkArea_;
  PixelRect openerOuter_;
  PixelSize openerFrame_;
  std::optional<PixelSize> openerClient_;  // none for a link's window: no size was asked
  struct Framing {
    enum class State { none, awaiting, done } state = State::none;
    PixelSize size;     // the size last asked for, in 96-DPI units
    PixelSize minimum;  // the minimum last asked for, none when never
  } framing_;
  PixelRect normal_;  // the last rectangle unmaximised (GTK's: the frame's corner, the client's size)
  bool maximiseWhenPlaced_ = false;
};

}  // namespace larkspan
