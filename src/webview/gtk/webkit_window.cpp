// The window shell on GTK 3 and WebKitGTK 4.1.

#include <fcntl.h>
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/download_name.h"
#include "base/shell_identity.h"
#include "base/window_placement.h"
#include "web/window_icon.h"
#include "webview/window_shell.h"

namespace larkspan {
namespace {

constexpr char kChannel[] = "lkBridge";

#if defined(LARKSPAN_SETTLE_BY_SCRIPT)
// Test builds only: the channel that WebView2 gives, one that never answers, so that
// the host settles each call with a script as the Windows program does.
constexpr std::string_view kPostExpression = "function (m) { window.webkit.messageHandlers.lkBridge.postMessage(m); }";
#else
// A channel that answers each message settles the page's promise without a script per
// call, which the page would have to compile every time.
constexpr std::string_view kPostExpression =
    "function (m) { return window.webkit.messageHandlers.lkBridge.postMessage(m); }";
#endif

// The window a view belongs to, on the view.
constexpr char kWindowOfView[] = "larkspan-window";
// How long the notice of a finished download stays.
constexpr guint kDownloadNoticeSeconds = 6;
// The notice: a small dark bar at the bottom of the window.
constexpr char kDownloadNoticeCss[] =
    ".larkspan-download-notice { background-color: #1c2229; color: #e8ecf0; border-radius: 6px;"
    " padding: 6px 8px 6px 14px; margin: 12px; border: 1px solid #2e3742; }"
    ".larkspan-download-notice button { margin-left: 12px; }";

// WebKit calls a page unresponsive when it has not answered for this long.
constexpr std::chrono::milliseconds kWebKitResponsivenessTimeout{3000};

// What a failed main-frame load was, in the recovery's words; none for a load that was
// stopped (a new navigation, a download) rather than failed.
std::optional<LoadFailure> classifyLoadError(const GError* error) {
  if (error == nullptr) return std::nullopt;
  const GQuark domain = error->domain;
  if (domain == WEBKIT_POLICY_ERROR || domain == WEBKIT_DOWNLOAD_ERROR || domain == WEBKIT_PLUGIN_ERROR) {
    return std::nullopt;
  }
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return std::nullopt;
  }
  if (domain == G_TLS_ERROR) return LoadFailure::secureConnectionFailed;
  if (domain == G_RESOLVER_ERROR || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE)) {
    return LoadFailure::noNetwork;
  }
  return LoadFailure::serverNotAnswering;
}

// The kinds a WebKit permission request is for, in the launch layer's words.
std::vector<PermissionKind> permissionKindsOf(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {PermissionKind::notifications};
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {PermissionKind::location};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {PermissionKind::clipboardRead};
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return {PermissionKind::other};
    std::vector<PermissionKind> kinds;
    if (webkit_user_media_permission_is_for_video_device(media)) kinds.push_back(PermissionKind::camera);
    if (webkit_user_media_permission_is_for_audio_device(media)) kinds.push_back(PermissionKind::microphone);
    if (kinds.empty()) kinds.push_back(PermissionKind::other);
    return kinds;
  }
  return {PermissionKind::other};
}

// Makes `name` in `folder` for this download alone: an exclusive create, never through
// a link.
ClaimResult createExclusively(const std::string& folder, const std::string& name) {
  const std::string path = folder + "/" + name;
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (file >= 0) {
    close(file);
    return ClaimResult::created;
  }
  return errno == EEXIST ? ClaimResult::taken : ClaimResult::failed;
}

class WebKitWindow final : public WindowShell {
 public:
  WebKitWindow() : WindowShell(kPostExpression) {}

  NativeHandle nativeHandle() override {
    LARKSPAN_CHECK_THREAD(uiThread_);
    return reinterpret_cast<NativeHandle>(window_);
  }

  void runMessageLoop() override {
    LARKSPAN_CHECK_THREAD(uiThread_);
    if (window_) gtk_main();
  }

  void closeWindow() override {
    LARKSPAN_CHECK_THREAD(uiThread_);
    if (window_) gtk_window_close(window_);
  }

 private:
  bool createView(const WindowOptions& options) override {
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", options.userDataFolder.c_str(), "base-cache-directory",
        (options.userDataFolder + "/cache").c_str(), nullptr);
    // Cookies (the user's login) are kept on disk, in the profile folder.
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                                 (options.userDataFolder + "/cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), this);
    g_signal_connect(context, "initialize-notification-permissions", G_CALLBACK(onInitializeNotifications), this);
    makeContentManager();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_,
                                         nullptr));
    g_object_unref(context);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, options.developerMode);
    setUpView(options.developerMode);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, options.title.c_str());
    if (options.width > 0 && options.height > 0) {
      const PixelSize size{static_cast<int>(options.width), static_cast<int>(options.height)};
      const std::optional<PixelRect> workArea = workAreaOf(window_);
      const WindowPlacement placement = workArea ? placeWindow(*workArea, kBaseDpi, size, PixelSize{})
                                                 : WindowPlacement{{0, 0, 0, 0}, size};
      gtk_window_set_default_size(window_, std::max(1, placement.client.width), std::max(1, placement.client.height));
      if (options.centre && workArea) {
        gtk_window_move(window_, placement.outer.left, placement.outer.top);
        awaitFrame(size);
      }
    }
    setUpWindow(options.autoFocus);
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return true;
  }

  // The page-to-host channel: each window has a content manager of its own, so that a
  // page's calls are answered in its own window.
  void makeContentManager() {
    content_ = webkit_user_content_manager_new();
#if defined(LARKSPAN_SETTLE_BY_SCRIPT)
    g_signal_connect(content_, (std::string("script-message-received::") + kChannel).c_str(),
                     G_CALLBACK(onScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler(content_, kChannel);
#else
    g_signal_connect(content_, (std::string("script-message-with-reply-received::") + kChannel).c_str(),
                     G_CALLBACK(onScriptMessageWithReply), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, kChannel, nullptr);
#endif
  }

  void setUpView(bool developerMode) {
    g_object_set_data(G_OBJECT(view_), kWindowOfView, this);
    if (!developerMode) g_signal_connect(view_, "context-menu", G_CALLBACK(onContextMenu), nullptr);
    const GdkRGBA background = {kShellBackground.red / 255.0, kShellBackground.green / 255.0,
                                kShellBackground.blue / 255.0, 1.0};
    webkit_web_view_set_background_color(view_, &background);
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(onLoadFailedWithTlsErrors), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(onResponsivenessChanged), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(onPermissionRequest), this);
    g_signal_connect(view_, "show-notification", G_CALLBACK(onShowNotification), this);
    g_signal_connect(view_, "create", G_CALLBACK(onCreate), this);
    // The system's network monitor starts once the loop runs, off the first document's path.
    g_idle_add_full(G_PRIORITY_LOW, onWatchNetwork, this, nullptr);
  }

  void setUpWindow(bool autoFocus) {
    gtk_window_set_resizable(window_, TRUE);
    // The program's icon is decoded once the loop runs: it costs the first document
    // ~20 ms at start.
    g_idle_add_full(G_PRIORITY_HIGH_IDLE, onSetIcon, this, nullptr);
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), makeDownloadNotice());
    gtk_container_add(GTK_CONTAINER(window_), overlay);
    g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(onKeyPress), this);
    if (autoFocus) g_signal_connect(window_, "focus-in-event", G_CALLBACK(onFocusIn), this);
  }

  // ----- windows the page asks for
  // WebKit asks for the view of a new window and loads the page's request into it
  // itself; the view shares the opener's web process and session (the login), so
  // that window.opener works. None for a request the policy sent elsewhere or dropped.
  GtkWidget* createSecondWindow(WebKitNavigationAction* action) {
    LARKSPAN_CHECK_THREAD(uiThread_);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    if (!window_ || !opensSecondWindow({uri != nullptr ? uri : ""})) return nullptr;
    auto second = std::make_shared<WebKitWindow>();
    second->openFrom(*this,
                     webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED);
    equipSecondWindow(second);
    return GTK_WIDGET(second->view_);
  }

  // What webkit_web_view_new_with_related_view makes, with a content manager of the
  // window's own in place of the opener's; not shown before WebKit says it is ready.
  void openFrom(WebKitWindow& opener, bool forLink) {
    secondWindow_ = true;
    makeContentManager();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener.view_, "settings",
                                         webkit_web_view_get_settings(opener.view_), "user-content-manager", content_,
                                         nullptr));
    setUpView(webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(opener.view_)) != FALSE);
    g_signal_connect(view_, "ready-to-show", G_CALLBACK(onReadyToShow), this);
    g_signal_connect(view_, "close", G_CALLBACK(onPageClose), this);
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, std::string(kCaption).c_str());
    setUpWindow(true);
    openerOuter_ = outerRectOf(opener.window_);
    openerFrame_ = frameSizeOf(opener.window_);
    // A link asks for no size, whatever WebKit reports (its floor of 100 x 100); for a
    // window.open without one it reports the opener's.
    if (!forLink)
      openerClient_ = PixelSize{gtk_widget_get_allocated_width(GTK_WIDGET(opener.view_)),
                                gtk_widget_get_allocated_height(GTK_WIDGET(opener.view_))};
  }

  // Sized from the page's features, cascaded from the opener inside the work area.
  void showSecondWindow() {
    LARKSPAN_CHECK_THREAD(uiThread_);
    if (!window_) return;
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view_), &geometry);
    NewWindowFeatures features;
    if (openerClient_ && *openerClient_ != PixelSize{geometry.width, geometry.height}) {
      if (geometry.width > 0) features.width = geometry.width;
      if (geometry.height > 0) features.height = geometry.height;
    }
    const PixelSize size = secondWindowSize(features);
    if (const std::optional<PixelRect> workArea = workAreaOf(window_)) {
      const WindowPlacement placement = cascadeWindow(*workArea, kBaseDpi, openerOuter_, size, openerFrame_);
      gtk_window_set_default_size(window_, std::max(1, placement.client.width), std::max(1, placement.client.height));
      gtk_window_move(window_, placement.outer.left, placement.outer.top);
    } else {
      gtk_window_set_default_size(window_, std::max(1, size.width), std::max(1, size.height));
    }
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  }

  // ----- Downloads, permissions, notifications and printing

  // The notice of a finished download, hidden until one finishes; it takes no focus
  // from the page.
  GtkWidget* makeDownloadNotice() {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kDownloadNoticeCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    noticeRevealer_ = gtk_revealer_new();
    gtk_revealer_set_transition_type(GTK_REVEALER(noticeRevealer_), GTK_REVEALER_TRANSITION_TYPE_SLIDE_UP);
    gtk_widget_set_halign(noticeRevealer_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(noticeRevealer_, GTK_ALIGN_END);
    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(bar), "larkspan-download-notice");
    noticeLabel_ = gtk_label_new("");
    gtk_label_set_ellipsize(GTK_LABEL(noticeLabel_), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_max_width_chars(GTK_LABEL(noticeLabel_), 60);
    noticeButton_ = gtk_button_new_with_label("");
    gtk_widget_set_focus_on_click(noticeButton_, FALSE);
    g_signal_connect(noticeButton_, "clicked", G_CALLBACK(onOpenDownloadFolder), this);
    gtk_box_pack_start(GTK_BOX(bar), noticeLabel_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), noticeButton_, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(noticeRevealer_), bar);
    gtk_revealer_set_reveal_child(GTK_REVEALER(noticeRevealer_), FALSE);
    return noticeRevealer_;
  }

  void showDownloadNotice(const std::string& fileName) {
    if (!window_) return;
    std::string text = downloads().savedFormat;
    if (const std::size_t slot = text.find("%s"); slot != std::string::npos) text.replace(slot, 2, fileName);
    gtk_label_set_text(GTK_LABEL(noticeLabel_), text.c_str());
    gtk_button_set_label(GTK_BUTTON(noticeButton_), downloads().openFolderLabel.c_str());
    gtk_revealer_set_reveal_child(GTK_REVEALER(noticeRevealer_), TRUE);
    // Each download gives the notice its full time again.
    if (noticeTimer_ != 0) g_source_remove(noticeTimer_);
    noticeTimer_ = g_timeout_add_seconds(kDownloadNoticeSeconds, onHideDownloadNotice, this);
  }

  static gboolean onHideDownloadNotice(gpointer data) {
    auto* self = static_cast<WebKitWindow*>(data);
    self->noticeTimer_ = 0;
    if (self->noticeRevealer_) gtk_revealer_set_reveal_child(GTK_REVEALER(self->noticeRevealer_), FALSE);
    return G_SOURCE_REMOVE;
  }

  static void onOpenDownloadFolder(GtkButton*, gpointer data) {
    auto* self = static_cast<WebKitWindow*>(data);
    LARKSPAN_CHECK_THREAD(self->uiThread_);
    const DownloadSettings& downloads = self->downloads();
    if (downloads.openFolder) downloads.openFolder(downloads.folder);
  }

  // The file a download writes, claimed before the transfer starts; removed again when
  // the download fails or is cancelled.
  struct DownloadFile {
    std::string path;
    std::string name;
    bool failed = false;
  };

  // The windows share one web context: a download belongs to the window of its view,
  // which tells of it.
  static void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    gpointer owner = view != nullptr ? g_object_get_data(G_OBJECT(view), kWindowOfView) : nullptr;
    if (owner == nullptr) owner = data;
    g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), owner);
    g_signal_connect(download, "failed", G_CALLBACK(onDownloadFailed), owner);
    g_signal_connect(download, "finished", G_CALLBACK(onDownloadFinished), owner);
  }

  // The suggested name made plain and unique, its file made here so that no other
  // download can take it; the engine then writes over that empty file of ours, and
  // never over anything else. A download with nowhere to go is cancelled.
  static gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* self = static_cast<WebKitWindow*>(data);
    LARKSPAN_CHECK_THREAD(self->uiThread_);
    const DownloadSettings& settings = self->downloads();
    if (settings.folder.empty() || g_mkdir_with_parents(settings.folder.c_str(), 0755) != 0) {
      webkit_download_cancel(download);
      return TRUE;
    }
    const std::string name = safeDownloadName(suggested ? suggested : "", settings.fallbackName);
    const std::optional<std::string> claimed = claimDownloadName(name, [&settings](const std::string& candidate) {
      return createExclusively(settings.folder, candidate);
    });
    if (!claimed) {
      webkit_download_cancel(download);
      return TRUE;
    }
    auto* file = new DownloadFile{settings.folder + "/" + *claimed, *claimed};
    g_object_set_data_full(G_OBJECT(download), "larkspan-download-file", file,
                           [](gpointer f) { delete static_cast<DownloadFile*>(f); });
    gchar* uri = g_filename_to_uri(file->path.c_str(), nullptr, nullptr);
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
  }

  static void onDownloadFailed(WebKitDownload* download, GError*, gpointer) {
    auto* file = static_cast<DownloadFile*>(g_object_get_data(G_OBJECT(download), "larkspan-download-file"));
    if (file == nullptr) return;
    file->failed = true;
    unlink(file->path.c_str());
  }

  // "finished" comes after "failed" too.
  static void onDownloadFinished(WebKitDownload* download, gpointer data) {
    auto* self = static_cast<WebKitWindow*>(data);
    LARKSPAN_CHECK_THREAD(self->uiThread_);
    const auto* file = static_cast<DownloadFile*>(g_object_get_data(G_OBJECT(download), "larkspan-download-file"));
    if (file == nullptr || file->failed) return;
    self->showDownloadNotice(file->name);
  }

  // WebKit names no document in its requests: the origin is the page's (its top
  // frame's). The engine keeps other origins' frames from asking for the camera, the
  // microphone and the location unless the page allows them.
  static gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    auto* self = static_cast<WebKitWindow*>(data);
    LARKSPAN_CHECK_THREAD(self->uiThread_);
    const gchar* uri = webkit_web_view_get_uri(view);
    const PermissionRequest asked{uri ? uri : "", permissionKindsOf(request)};
    g_object_ref(request);
    self->askPermission(asked, [request](bool granted) {
      if (granted) {
        webkit_permission_request_allow(request);
      } else {
        webkit_permission_request_deny(request);
      }
      g_object_unref(request);
    });
    return TRUE;
  }

  // The origins whose notifications show without a request, for each new web process.
  static void onInitializeNotifications(WebKitWebContext* context, gpointer data) {
    auto* self = static_cast<WebKitWindow*>(data);
    GList* allowed = nullptr;
    for (const std::string& origin : self->permissions().notificationOrigins)
      allowed = g_list_prepend(allowed, webkit_security_origin_new_for_uri(origin.c_str()));
    webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
    g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  }

  // The engine shows the notification itself, on the desktop's notification service;
  // a click on it brings this window to the front.
  static gboolean onShowNotification(WebKitWebView*, WebKitNotification* notification, gpointer data) {
    g_signal_connect(notification, "clicked", G_CALLBACK(onNotificationClicked), data);
    return FALSE;
  }

  static void onNotificationClicked(WebKitNotification*, gpointer data) {
    auto* self = static_cast<WebKitWindow*>(data);
    if (self->window_) gtk_window_present(self->window_);
  }

  // Ctrl+P prints the page as window.print() does, through GTK's print dialog.
  static gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<WebKitWindow*>(data);
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    if (modifiers != GDK_CONTROL_MASK || (event->keyval != GDK_KEY_p && event->keyval != GDK_KEY_P)) return FALSE;
    if (!self->view_) return FALSE;
    WebKitPrintOperation* print = webkit_print_operation_new(self->view_);
    webkit_print_operation_run_dialog(print, self->window_);
    g_object_unref(print);
    return TRUE;
  }

  // ----- end of downloads, permissions, notifications and printing

  // The frame's place and size on the screen; nothing before the window is shown.
  static PixelRect outerRectOf(GtkWindow* window) {
    GdkWindow* surface = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    if (surface == nullptr) return {};
    GdkRectangle frame{};
    gdk_window_get_frame_extents(surface, &frame);
    return PixelRect{frame.x, frame.y, frame.width, frame.height};
  }

  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    return static_cast<WebKitWindow*>(data)->createSecondWindow(action);
  }

  static void onReadyToShow(WebKitWebView*, gpointer data) { static_cast<WebKitWindow*>(data)->showSecondWindow(); }

  // The page's window.close(), which WebKit allows only in a window a page opened.
  static void onPageClose(WebKitWebView*, gpointer data) { static_cast<WebKitWindow*>(data)->closeWindow(); }

  // One idle source per post; a source that runs while a task is inside a modal box
  // finds the queue busy and the outer drain takes its task.
  void wakeUiThread() override { g_idle_add_full(G_PRIORITY_DEFAULT, onWake, this, nullptr); }

  // The work area of the monitor the window is on (the primary one before it is
  // shown); none on a display without monitors. GDK's sizes are already scaled, so the
  // shell's 96-DPI units are its pixels.
  static std::optional<PixelRect> workAreaOf(GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    GdkMonitor* monitor = surface != nullptr ? gdk_display_get_monitor_at_window(display, surface) : nullptr;
    if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return PixelRect{area.x, area.y, area.width, area.height};
  }

  // What the window manager's frame adds, once it is known (nothing before).
  static PixelSize frameSizeOf(GtkWindow* window) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (surface == nullptr) return {};
    GdkRectangle frame{};
    gdk_window_get_frame_extents(surface, &frame);
    return PixelSize{std::max(0, frame.width - gdk_window_get_width(surface)),
                     std::max(0, frame.height - gdk_window_get_height(surface))};
  }

  // Not every window manager keeps a window inside the screen: the size and place are
  // held inside the work area here.
  void resizeWindow(int width, int height, SizeHint hint) override {
    if (!window_) return;
    GdkGeometry geometry{};
    const std::optional<PixelRect> workArea = workAreaOf(window_);
    switch (hint) {
      case SizeHint::none: {
        if (!workArea) {
          gtk_window_resize(window_, width, height);
          return;
        }
        const WindowPlacement placement = placeWindow(*workArea, kBaseDpi, PixelSize{width, height},
                                                      frameSizeOf(window_));
        gtk_window_resize(window_, std::max(1, placement.client.width), std::max(1, placement.client.height));
        gtk_window_move(window_, placement.outer.left, placement.outer.top);
        awaitFrame(PixelSize{width, height});
        return;
      }
      case SizeHint::minimum: {
        // The hint is the client's: the frame's share of the work area is not its to take.
        const PixelSize frame = frameSizeOf(window_);
        const PixelSize minimum = workArea ? scaleSizeLimit(PixelRect{workArea->left, workArea->top,
                                                                      workArea->width - frame.width,
                                                                      workArea->height - frame.height},
                                                            kBaseDpi, PixelSize{width, height})
                                           : PixelSize{width, height};
        framing_.minimum = PixelSize{width, height};
        geometry.min_width = minimum.width, geometry.min_height = minimum.height;
        gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
        return;
      }
      case SizeHint::maximum:
        geometry.max_width = width, geometry.max_height = height;
        gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MAX_SIZE);
        return;
      case SizeHint::fixed:
        gtk_window_set_resizable(window_, FALSE);
        gtk_widget_set_size_request(GTK_WIDGET(window_), width, height);
        return;
    }
  }

  // A window placed before the window manager has framed it was placed with a frame of
  // nothing, and a window manager that does not clamp lets its frame run off the work
  // area. Once the frame is known, the window is placed again with the frame counted:
  // once, right after it is mapped, before the user can have moved or resized it.
  void awaitFrame(PixelSize size) {
    if (framing_.state == Framing::State::done || frameSizeOf(window_) != PixelSize{}) return;
    framing_.size = size;
    if (framing_.state == Framing::State::none) {
      framing_.state = Framing::State::awaiting;
      g_signal_connect(window_, "map-event", G_CALLBACK(onMaybeFramed), this);
      g_signal_connect(window_, "configure-event", G_CALLBACK(onMaybeFramed), this);
    }
  }

  // The first mapping or move that shows a frame places the window with it; a window
  // manager that adds no frame leaves nothing to do.
  void placeWithFrame() {
    if (!window_ || framing_.state != Framing::State::awaiting || frameSizeOf(window_) == PixelSize{}) return;
    framing_.state = Framing::State::done;
    g_signal_handlers_disconnect_by_func(window_, reinterpret_cast<gpointer>(onMaybeFramed), this);
    resizeWindow(framing_.size.width, framing_.size.height, SizeHint::none);
    if (framing_.minimum != PixelSize{}) {
      resizeWindow(framing_.minimum.width, framing_.minimum.height, SizeHint::minimum);
    }
  }

  static gboolean onMaybeFramed(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<WebKitWindow*>(data)->placeWithFrame();
    return FALSE;
  }

  bool addScriptAtDocumentStart(const std::string& source, bool topFrameOnly) override {
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), topFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
    return true;
  }

  void loadString(const std::string& html) override {
    if (view_) webkit_web_view_load_html(view_, html.c_str(), nullptr);
  }

  void navigateTo(const std::string& url) override {
    if (!view_) return;
    // WebKit calls a load of the shown URL a reload: ours is not the page's.
    errorPageShown_ = false;
    webkit_web_view_load_uri(view_, url.c_str());
  }

  void loadErrorPage(const std::string& html, const std::string& failedUrl) override {
    if (!view_) return;
    errorPageUrl_ = failedUrl;
    errorPageLoad_ = ErrorPageLoad::requested;
    webkit_web_view_load_alternate_html(view_, html.c_str(), failedUrl.c_str(), failedUrl.c_str());
  }

  void reloadView() override {
    if (!view_) return;
    hidePicture();
    if (!webkit_web_view_get_is_web_process_responsive(view_)) webkit_web_view_terminate_web_process(view_);
    webkit_web_view_reload(view_);
  }

  // A page that is dead or about to be replaced must not go on looking live: the
  // window's own background shows until the next document is there.
  void hidePicture() {
    if (view_ && gtk_widget_get_visible(GTK_WIDGET(view_))) gtk_widget_hide(GTK_WIDGET(view_));
  }

  void showPicture() {
    if (!view_ || gtk_widget_get_visible(GTK_WIDGET(view_))) return;
    gtk_widget_show(GTK_WIDGET(view_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  }

  void loadChanged(WebKitLoadEvent event) {
    LARKSPAN_CHECK_THREAD(uiThread_);
    PageEvents* events = pageEvents();
    if (errorPageLoad_ != ErrorPageLoad::none) {
      // The load of our own page: the recovery is not told of it. The failed load's own
      // end comes first, after its failure, when our page was asked for there.
      if (event == WEBKIT_LOAD_STARTED) errorPageLoad_ = ErrorPageLoad::started;
      if (errorPageLoad_ != ErrorPageLoad::started) return;
      if (event == WEBKIT_LOAD_COMMITTED) {
        errorPageShown_ = true;
        showPicture();
      }
      if (event == WEBKIT_LOAD_FINISHED) errorPageLoad_ = ErrorPageLoad::none;
      return;
    }
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        if (events) events->mainFrameLoadStarted();
        return;
      case WEBKIT_LOAD_COMMITTED: {
        errorPageShown_ = false;
        showPicture();
        const gchar* uri = webkit_web_view_get_uri(view_);
        if (events) events->mainFrameLoaded(uri ? uri : "");
        return;
      }
      default:
        return;
    }
  }

  bool loadFailed(const char* uri, std::optional<LoadFailure> kind) {
    LARKSPAN_CHECK_THREAD(uiThread_);
    PageEvents* events = pageEvents();
    if (!events || !kind || errorPageLoad_ == ErrorPageLoad::started) return false;
    return events->mainFrameLoadFailed(uri ? uri : "", *kind);
  }

  // A reload of our error page (F5, Ctrl+R) would show it again: it is a retry of the
  // URL the page stands for.
  bool decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    LARKSPAN_CHECK_THREAD(uiThread_);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !errorPageShown_) return false;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_RELOAD) return false;
    webkit_policy_decision_ignore(decision);
    errorPageShown_ = false;
    webkit_web_view_load_uri(view_, errorPageUrl_.c_str());
    return true;
  }

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    return static_cast<WebKitWindow*>(data)->decidePolicy(decision, type);
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    static_cast<WebKitWindow*>(data)->loadChanged(event);
  }

  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    return static_cast<WebKitWindow*>(data)->loadFailed(uri, classifyLoadError(error));
  }

  // Never an exception for the certificate: the load fails, and no detail of it shows.
  static gboolean onLoadFailedWithTlsErrors(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                                            gpointer data) {
    return static_cast<WebKitWindow*>(data)->loadFailed(uri, LoadFailure::secureConnectionFailed);
  }

  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<WebKitWindow*>(data);
    // Ended by our own reload of a hung page, which loads the page again itself.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    LARKSPAN_CHECK_THREAD(self->uiThread_);
    self->hidePicture();
    self->errorPageLoad_ = ErrorPageLoad::none;
    if (PageEvents* events = self->pageEvents()) events->webProcessEnded();
  }

  static void onResponsivenessChanged(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* self = static_cast<WebKitWindow*>(data);
    LARKSPAN_CHECK_THREAD(self->uiThread_);
    PageEvents* events = self->pageEvents();
    if (!events) return;
    if (webkit_web_view_get_is_web_process_responsive(view)) {
      events->pageResponsive();
    } else {
      events->pageUnresponsive(kWebKitResponsivenessTimeout);
    }
  }

  static gboolean onWatchNetwork(gpointer data) {
    auto* self = static_cast<WebKitWindow*>(data);
    if (self->view_ && !self->network_) {
      self->network_ = g_network_monitor_get_default();
      g_signal_connect(self->network_, "network-changed", G_CALLBACK(onNetworkChanged), self);
    }
    return G_SOURCE_REMOVE;
  }

  // Any change counts, not only one to "available": GIO calls a network without a
  // default route unavailable, and an origin on the local network or the loopback is
  // reached all the same. The recovery retries only while its page waits.
  static void onNetworkChanged(GNetworkMonitor*, gboolean, gpointer data) {
    auto* self = static_cast<WebKitWindow*>(data);
    LARKSPAN_CHECK_THREAD(self->uiThread_);
    if (!self->view_) return;
    if (PageEvents* events = self->pageEvents()) events->networkBack();
  }

  void runScript(const std::string& script) override {
    if (view_) {
      webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
  }

  void setIcon() {
    if (!window_) return;
    const std::string_view png = windowIconPng();
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window_, icon);
    }
    g_object_unref(loader);
  }

  static gboolean onSetIcon(gpointer self) {
    static_cast<WebKitWindow*>(self)->setIcon();
    return G_SOURCE_REMOVE;
  }

  static gboolean onWake(gpointer self) {
    static_cast<WebKitWindow*>(self)->runQueuedTasks();
    return G_SOURCE_REMOVE;
  }

#if defined(LARKSPAN_SETTLE_BY_SCRIPT)
  static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    static_cast<WebKitWindow*>(data)->receivePageMessage(text);
    g_free(text);
  }
#else
  static gboolean onScriptMessageWithReply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                           gpointer data) {
    auto* self = static_cast<WebKitWindow*>(data);
    if (!jsc_value_is_string(value)) {
      webkit_script_message_reply_return_error_message(reply, "not a call");
      return TRUE;
    }
    // The reply and the page's context stay with the settlement task until it runs.
    struct Answer {
      Answer(WebKitScriptMessageReply* r, JSCContext* c) : reply(webkit_script_message_reply_ref(r)), context(c) {
        g_object_ref(context);
      }
      Answer(const Answer&) = delete;
      Answer& operator=(const Answer&) = delete;
      ~Answer() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
      }
      WebKitScriptMessageReply* reply;
      JSCContext* context;
    };
    auto answer = std::make_shared<Answer>(reply, jsc_value_get_context(value));
    gchar* text = jsc_value_to_string(value);
    const bool isCall = self->receivePageMessage(text, [answer](const std::string* rejection) {
      JSCValue* outcome = rejection ? jsc_value_new_string(answer->context, rejection->c_str())
                                    : jsc_value_new_null(answer->context);
      webkit_script_message_reply_return_value(answer->reply, outcome);
      g_object_unref(outcome);
    });
    g_free(text);
    if (!isCall) webkit_script_message_reply_return_error_message(reply, "not a call");
    return TRUE;
  }
#endif

  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;  // no browser context menu
  }

  static gboolean onFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<WebKitWindow*>(data);
    if (self->view_) gtk_widget_grab_focus(GTK_WIDGET(self->view_));
    return FALSE;
  }

  static void onDestroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<WebKitWindow*>(data);
    if (self->network_) g_signal_handlers_disconnect_by_data(self->network_, self);
    self->network_ = nullptr;
    self->window_ = nullptr;
    self->view_ = nullptr;
    if (self->noticeTimer_ != 0) g_source_remove(self->noticeTimer_);
    self->noticeTimer_ = 0;
    self->noticeRevealer_ = nullptr;
    self->noticeLabel_ = nullptr;
    self->noticeButton_ = nullptr;
    // The main window's close ends the program, and its second windows with it.
    if (!self->secondWindow_) gtk_main_quit();
  }

  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWindow* window_ = nullptr;
  GNetworkMonitor* network_ = nullptr;  // the system's, not ours to free
  std::string errorPageUrl_;            // the URL our error page stands for
  enum class ErrorPageLoad { none, requested, started } errorPageLoad_ = ErrorPageLoad::none;
  bool errorPageShown_ = false;
  // The notice of a finished download, and its timer (0: none running).
  GtkWidget* noticeRevealer_ = nullptr;
  GtkWidget* noticeLabel_ = nullptr;
  GtkWidget* noticeButton_ = nullptr;
  guint noticeTimer_ = 0;
  // A window a page opened: its close leaves the program running.
  bool secondWindow_ = false;
  PixelRect openerOuter_;
  PixelSize openerFrame_;
  std::optional<PixelSize> openerClient_;  // none for a link's window: no size was asked
  struct Framing {
    enum class State { none, awaiting, done } state = State::none;
    PixelSize size;     // the size last asked for, in 96-DPI units
    PixelSize minimum;  // the minimum last asked for, none when never
  } framing_;
};

}  // namespace

// The browser starts within open: there is no window for the user to close before.
std::shared_ptr<WebViewWindow> createWindow(const WindowOptions& options, WindowStartFailure* failure) {
  *failure = WindowStartFailure::browserFailed;
  // GTK must be up before the window: the entry point initialises it.
  if (!gdk_display_get_default()) return nullptr;
  auto window = std::make_shared<WebKitWindow>();
  if (!window->open(options)) return nullptr;
  return window;
}

}  // namespace larkspan
