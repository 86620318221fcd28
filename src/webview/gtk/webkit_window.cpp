// The view, its window and the base's hooks, in the base's order; the page's channel,
// its permissions, notifications and printing; and the window's end.

#include "webview/gtk/webkit_window.h"

#include <gdk/gdkkeysyms.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/shell_identity.h"
#include "update/origin.h"
#include "web/window_icon.h"
#include "webview/gtk/page_channel.h"

namespace larkspan {
namespace {

// The channel is the function the shell's extension gives the main frame's document
// (page_extension/), taken when the document starts: a page script that comes later
// cannot swap it. Without the extension it is missing, and each call rejects.
#if defined(LARKSPAN_SETTLE_BY_SCRIPT)
// Test builds only: the channel that WebView2 gives, one that never answers, so that
// the host settles each call with a script as the Windows program does.
constexpr std::string_view kPostExpression = "(function (post) { return function (m) { post(m); }; })(window.__lkPost)";
#else
// The function's promise settles the page's without a script per call, which the page
// would have to compile every time.
constexpr std::string_view kPostExpression = "window.__lkPost";
#endif

}  // namespace

// A notification may be clicked after its window has closed: it then raises nothing.
struct WebKitWindow::NotificationRecord {
  void onClicked(WebKitNotification*) {
    if (const std::shared_ptr<WebKitWindow> window = this->window.lock(); window && window->window_) {
      window->presentForNotification();
    }
  }
  std::weak_ptr<WebKitWindow> window;

 private:
  template <auto>
  friend struct Signal;
  ThreadChecker uiThread_;
};

WebKitWindow::WebKitWindow() : WindowShell(kPostExpression) {}

NativeHandle WebKitWindow::nativeHandle() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  return reinterpret_cast<NativeHandle>(window_);
}

void WebKitWindow::runMessageLoop() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (window_) gtk_main();
}

void WebKitWindow::closeWindow() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (window_) gtk_window_close(window_);
}

bool WebKitWindow::createView(const WindowOptions& options) {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", options.userDataFolder.c_str(), "base-cache-directory",
      (options.userDataFolder + "/cache").c_str(), nullptr);
  // Cookies (the user's login) are kept on disk, in the profile folder.
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                               (options.userDataFolder + "/cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  loadPageExtension(context);
  watchDownloads(context, options.userDataFolder);
  Signal<&WebKitWindow::onInitializeNotifications>::connect(context, "initialize-notification-permissions", this);
  makeContentManager();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_,
                                       nullptr));
  g_object_unref(context);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, options.developerMode);
  setUpView(options.developerMode);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, options.title.c_str());
  placeMainWindow(options);
  setUpWindow(options.autoFocus);
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return true;
}

// The extension that carries the page's calls is the shell's own, in the library folder
// beside its executable's (bin/../lib/larkspan): nothing the page or the environment
// sets chooses it. Without it the page's calls reject; the log says why at the start.
void WebKitWindow::loadPageExtension(WebKitWebContext* context) {
  gchar* executable = g_file_read_link("/proc/self/exe", nullptr);
  if (executable == nullptr) {
    log().write(LogLevel::error, "bridge", "the program's own folder is unknown: the page's calls are refused");
    return;
  }
  gchar* folder = g_path_get_dirname(executable);
  gchar* extensions = g_build_filename(folder, "..", "lib", "larkspan", nullptr);
  gchar* module = g_build_filename(extensions, kPageExtensionFile, nullptr);
  if (g_file_test(module, G_FILE_TEST_IS_REGULAR)) {
    webkit_web_context_set_web_extensions_directory(context, extensions);
    pageExtension_ = PageExtension::awaited;
    Signal<&WebKitWindow::onContextMessage>::connect(context, "user-message-received", this);
  } else {
    log().write(LogLevel::error, "bridge",
                std::string("the page's channel is missing (") + module + "): the page's calls are refused");
  }
  g_free(module);
  g_free(extensions);
  g_free(folder);
  g_free(executable);
}

// Each web process's extension says it is there before the process shows a document.
gboolean WebKitWindow::onContextMessage(WebKitWebContext*, WebKitUserMessage* message) {
  if (g_strcmp0(webkit_user_message_get_name(message), kPageExtensionReadyMessage) != 0) return FALSE;
  pageExtension_ = PageExtension::ready;
  return TRUE;
}

// A main-frame document came from a web process whose extension never said it was
// there: it could not be loaded there.
void WebKitWindow::checkPageExtension() {
  if (pageExtension_ != PageExtension::awaited) return;
  pageExtension_ = PageExtension::failed;
  log().write(LogLevel::error, "bridge",
              "the page's channel did not start in the web process: the page's calls are refused");
}

// One idle source per post; a source that runs while a task is inside a modal box
// finds the queue busy and the outer drain takes its task. The source holds the window
// weakly: a post may come from another thread after a second window has gone.
void WebKitWindow::wakeUiThread() {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer held) -> gboolean {
        if (const auto window = static_cast<std::weak_ptr<WebKitWindow>*>(held)->lock()) window->runQueuedTasks();
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<WebKitWindow>(weak_from_this()),
      [](gpointer held) { delete static_cast<std::weak_ptr<WebKitWindow>*>(held); });
}

// Not every window manager keeps a window inside the screen: the size and place are
// held inside the work area here.
void WebKitWindow::resizeWindow(int width, int height, SizeHint hint) {
  if (!window_) return;
  GdkGeometry geometry{};
  // A window that waits for its frame is placed again with it once it is known, at the
  // size and minimum last asked for (placeWithFrame). Until then its frame counts as
  // none: reading it from the X server (two round trips) would only find it missing.
  const bool awaitingFrame = framing_.state == Framing::State::awaiting;
  // The same size again, as the launch asks for the size the window was made with:
  // the placement would come out as it is.
  if (hint == SizeHint::none && awaitingFrame && framing_.size == PixelSize{width, height}) return;
  const std::optional<PixelRect> workArea = workAreaOf(window_);
  switch (hint) {
    case SizeHint::none: {
      if (!workArea) {
        gtk_window_resize(window_, width, height);
        return;
      }
      const bool placesItself = WebKitWindow::placesItself(window_);
      const WindowPlacement placement = placeWindow(*workArea, kBaseDpi, PixelSize{width, height},
                                                    placesItself ? frameSizeFor(window_) : decorationSizeFor(window_));
      gtk_window_resize(window_, std::max(1, placement.client.width), std::max(1, placement.client.height));
      if (placesItself) {
        gtk_window_move(window_, placement.outer.left, placement.outer.top);
        awaitFrame(PixelSize{width, height});
      }
      return;
    }
    case SizeHint::minimum: {
      // The hint is the client's: the frame's share of the work area is not its to take.
      const PixelSize frame = !placesItself(window_) ? decorationSizeFor(window_)
                              : awaitingFrame        ? PixelSize{}
                                                     : frameSizeFor(window_);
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

bool WebKitWindow::addScriptAtDocumentStart(const std::string& source, bool topFrameOnly) {
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(), topFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  return true;
}

void WebKitWindow::loadString(const std::string& html) {
  if (!view_) return;
  shellPage_ = ShellPage::asked;
  webkit_web_view_load_html(view_, html.c_str(), nullptr);
}

void WebKitWindow::navigateTo(const std::string& url) {
  if (!view_) return;
  // WebKit calls a load of the shown URL a reload: ours is not the page's.
  if (errorPage_ == ErrorPageState::shown) errorPage_ = ErrorPageState::none;
  webkit_web_view_load_uri(view_, url.c_str());
}

void WebKitWindow::runScript(const std::string& script) {
  if (view_) {
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

void WebKitWindow::loadErrorPage(const std::string& html, const std::string& failedUrl) {
  if (!view_) return;
  errorPageUrl_ = failedUrl;
  errorPage_ = ErrorPageState::requested;
  webkit_web_view_load_alternate_html(view_, html.c_str(), failedUrl.c_str(), failedUrl.c_str());
}

void WebKitWindow::reloadView() {
  if (!view_) return;
  hidePicture();
  if (!webkit_web_view_get_is_web_process_responsive(view_)) {
    // A page's second windows share its web process: all of them see this end as the
    // API's, and only this one asked for it.
    endingWebProcess_ = true;
    webkit_web_view_terminate_web_process(view_);
  }
  webkit_web_view_reload(view_);
}

// Each window has a content manager of its own: its document scripts are its own.
void WebKitWindow::makeContentManager() { content_ = webkit_user_content_manager_new(); }

void WebKitWindow::setUpView(bool developerMode) {
  g_object_set_data(G_OBJECT(view_), kWindowOfView, this);
  if (!developerMode) Signal<&WebKitWindow::onContextMenu>::connect(view_, "context-menu", this);
  const GdkRGBA background = {kShellBackground.red / 255.0, kShellBackground.green / 255.0,
                              kShellBackground.blue / 255.0, 1.0};
  webkit_web_view_set_background_color(view_, &background);
  watchPage();
  Signal<&WebKitWindow::onUserMessage>::connect(view_, "user-message-received", this);
  Signal<&WebKitWindow::onPermissionRequest>::connect(view_, "permission-request", this);
  Signal<&WebKitWindow::onQueryPermissionState>::connect(view_, "query-permission-state", this);
  Signal<&WebKitWindow::onShowNotification>::connect(view_, "show-notification", this);
  Signal<&WebKitWindow::openSecondWindow>::connect(view_, "create", this);
}

void WebKitWindow::setUpWindow(bool autoFocus) {
  gtk_window_set_resizable(window_, TRUE);
  // Another site's bar above the view takes its height from the view; the download
  // notice floats over the view, in the overlay it joins with the first download.
  makeSiteBar();
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
  gtk_box_pack_start(GTK_BOX(column), siteBar_->widget(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), overlay, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), column);
  Signal<&WebKitWindow::onDestroy>::connect(window_, "destroy", this);
  Signal<&WebKitWindow::onDelete>::connect(window_, "delete-event", this);
  Signal<&WebKitWindow::onConfigure>::connect(window_, "configure-event", this);
  Signal<&WebKitWindow::onKeyPress>::connect(window_, "key-press-event", this);
  if (autoFocus) Signal<&WebKitWindow::onFocusIn>::connect(window_, "focus-in-event", this);
}

// The program's icon is decoded once the first load has ended (or `delay` after, for a
// page whose load does not end): before, it costs the UI thread ~20 ms while the web
// process starts and the splash loads. An earlier ask replaces a later one.
void WebKitWindow::setIconSoon(std::chrono::milliseconds delay) {
  if (!window_ || gtk_window_get_icon(window_) != nullptr) return;
  if (iconSource_ != 0) {
    if (delay.count() > 0) return;
    g_source_remove(iconSource_);
  }
  const auto decode = [](gpointer self) -> gboolean {
    static_cast<WebKitWindow*>(self)->iconSource_ = 0;
    static_cast<WebKitWindow*>(self)->setIcon();
    return G_SOURCE_REMOVE;
  };
  iconSource_ = delay.count() > 0
                    ? g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), decode, this, nullptr)
                    : g_idle_add_full(G_PRIORITY_HIGH_IDLE, decode, this, nullptr);
}

// The desktop picks among the sizes a window offers. The drawing alone, at 512 pixels,
// makes a property larger than GDK sends to the X server, which then gets no icon at
// all; 256 pixels and more are past that limit too.
void WebKitWindow::setIconSizes(GdkPixbuf* icon) {
  GList* sizes = nullptr;
  for (const int side : {16, 24, 32, 48, 64, 128}) {
    if (GdkPixbuf* scaled = gdk_pixbuf_scale_simple(icon, side, side, GDK_INTERP_BILINEAR)) {
      sizes = g_list_append(sizes, scaled);
    }
  }
  gtk_window_set_icon_list(window_, sizes);
  g_list_free_full(sizes, g_object_unref);
}

void WebKitWindow::setIcon() {
  if (!window_) return;
  const std::string_view png = windowIconPng();
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (!loader) {
    writeGError("window icon", error);
    g_clear_error(&error);
    return;
  }
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &error) &&
      gdk_pixbuf_loader_close(loader, &error)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) setIconSizes(icon);
  } else {
    writeGError("window icon", error);
    g_clear_error(&error);
    // A loader that failed before its close still wants one.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

gboolean WebKitWindow::onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*) {
  return TRUE;  // no browser context menu
}

gboolean WebKitWindow::onFocusIn(GtkWidget*, GdkEvent*) {
  if (view_) gtk_widget_grab_focus(GTK_WIDGET(view_));
  return FALSE;
}

// Ctrl+P prints the page as window.print() does, through GTK's print dialog.
gboolean WebKitWindow::onKeyPress(GtkWidget*, GdkEventKey* event) {
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers != GDK_CONTROL_MASK || (event->keyval != GDK_KEY_p && event->keyval != GDK_KEY_P)) return FALSE;
  if (!view_) return FALSE;
  WebKitPrintOperation* print = webkit_print_operation_new(view_);
  webkit_print_operation_run_dialog(print, window_);
  g_object_unref(print);
  return TRUE;
}

// A call from the shell's extension in the page's web process, with what the engine said
// of its sender. Its answer goes back as the message's reply.
gboolean WebKitWindow::onUserMessage(WebKitWebView*, WebKitUserMessage* message) {
  if (g_strcmp0(webkit_user_message_get_name(message), kPageCallMessage) != 0) return FALSE;
  const std::optional<PageCall> call = readPageCall(webkit_user_message_get_parameters(message));
  if (!call) {
    webkit_user_message_send_reply(message, webkit_user_message_new(kPageNoAnswerMessage, nullptr));
    return TRUE;
  }
#if defined(LARKSPAN_SETTLE_BY_SCRIPT)
  const bool isCall = receivePageMessage(call->text, senderOf(call->url, call->topFrame));
  webkit_user_message_send_reply(message,
                                 webkit_user_message_new(isCall ? kPageAnswerMessage : kPageNoAnswerMessage, nullptr));
#else
  // The message stays with the settlement task until it runs; a task that never runs
  // (its window gone first) still lets the page's promise end.
  struct Answer {
    explicit Answer(WebKitUserMessage* m) : message(WEBKIT_USER_MESSAGE(g_object_ref(m))) {}
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    ~Answer() {
      if (!replied) webkit_user_message_send_reply(message, webkit_user_message_new(kPageNoAnswerMessage, nullptr));
      g_object_unref(message);
    }
    WebKitUserMessage* message;
    bool replied = false;
  };
  auto answer = std::make_shared<Answer>(message);
  // Not a call: the answer's end says so.
  receivePageMessage(call->text, senderOf(call->url, call->topFrame), [answer](const std::string* rejection) {
    webkit_user_message_send_reply(
        answer->message,
        webkit_user_message_new(kPageAnswerMessage, rejection ? g_variant_new_string(rejection->c_str()) : nullptr));
    answer->replied = true;
  });
#endif
  return TRUE;
}

// WebKit names no document in its requests: the origin is the page's (its top
// frame's). The engine keeps other origins' frames from asking for the camera, the
// microphone and the location unless the page allows them.
gboolean WebKitWindow::onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request) {
  const gchar* uri = webkit_web_view_get_uri(view);
  const PermissionRequest asked{uri ? uri : "", translatePermissionKinds(request)};
  g_object_ref(request);
  askPermission(asked, [request](bool granted) {
    if (granted) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    g_object_unref(request);
  });
  return TRUE;
}

// navigator.permissions.query says what Notification.permission says: "granted" for the
// application's origin, whose notifications show without a request. Anything else is
// the engine's own answer.
gboolean WebKitWindow::onQueryPermissionState(WebKitWebView*, WebKitPermissionStateQuery* query) {
  if (g_strcmp0(webkit_permission_state_query_get_name(query), "notifications") != 0) return FALSE;
  WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
  gchar* text = origin != nullptr ? webkit_security_origin_to_string(origin) : nullptr;
  const bool granted = text != nullptr && !appOrigin().empty() && isSameOrigin(text, appOrigin());
  g_free(text);
  if (!granted) return FALSE;
  webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_GRANTED);
  return TRUE;
}

// The origins whose notifications show without a request, for each new web process.
void WebKitWindow::onInitializeNotifications(WebKitWebContext* context) {
  GList* allowed = nullptr;
  for (const std::string& origin : permissions().notificationOrigins)
    allowed = g_list_prepend(allowed, webkit_security_origin_new_for_uri(origin.c_str()));
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

// The engine shows the notification itself, on the desktop's notification service;
// a click on it brings this window to the front.
gboolean WebKitWindow::onShowNotification(WebKitWebView*, WebKitNotification* notification) {
  watchActivationTokens();
  auto record = std::make_shared<NotificationRecord>();
  record->window = weak_from_this();
  Signal<&NotificationRecord::onClicked>::connectOwning(notification, "clicked", std::move(record));
  return FALSE;
}

// The notification service hands the token that lets the clicked program come to the
// front (Wayland's activation, X11's startup id) in a signal of its own, just before
// the click's; WebKit does not pass it on, so the window listens for it itself, from
// the service alone.
void WebKitWindow::watchActivationTokens() {
  if (tokenSubscription_ != 0) return;
  GError* error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus_ == nullptr) {
    writeGError("session bus", error);
    g_clear_error(&error);
    return;
  }
  tokenSubscription_ = g_dbus_connection_signal_subscribe(
      bus_, "org.freedesktop.Notifications", "org.freedesktop.Notifications", "ActivationToken",
      "/org/freedesktop/Notifications", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
         gpointer held) {
        const std::shared_ptr<WebKitWindow> window = static_cast<std::weak_ptr<WebKitWindow>*>(held)->lock();
        if (!window || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
        LARKSPAN_CHECK_THREAD(window->uiThread_);
        const gchar* token = nullptr;
        g_variant_get(parameters, "(u&s)", nullptr, &token);
        window->activationToken_ = token != nullptr ? token : "";
        window->activationTokenAt_ = g_get_monotonic_time();
      },
      new std::weak_ptr<WebKitWindow>(weak_from_this()),
      [](gpointer held) { delete static_cast<std::weak_ptr<WebKitWindow>*>(held); });
}

// A token is for the click it came with, never for a later one.
void WebKitWindow::presentForNotification() {
  constexpr gint64 kTokenFreshMicroseconds = 2 * G_USEC_PER_SEC;
  const bool fresh = !activationToken_.empty() && g_get_monotonic_time() - activationTokenAt_ < kTokenFreshMicroseconds;
  if (fresh && g_utf8_validate(activationToken_.c_str(), -1, nullptr)) {
    gtk_window_set_startup_id(window_, activationToken_.c_str());
  }
  activationToken_.clear();
  gtk_window_present(window_);
}

// Nothing of GTK's or WebKit's names this window after its end: its signals are
// disconnected and its sources removed. A second window is then let go of.
void WebKitWindow::onDestroy(GtkWidget*) {
  if (network_) g_signal_handlers_disconnect_by_data(network_, this);
  if (view_) {
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_context(view_), this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_set_data(G_OBJECT(view_), kWindowOfView, nullptr);
  }
  if (content_) g_signal_handlers_disconnect_by_data(content_, this);
  if (tokenSubscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, tokenSubscription_);
  tokenSubscription_ = 0;
  g_clear_object(&bus_);
  g_signal_handlers_disconnect_by_data(window_, this);
  for (guint* source : {&noticeTimer_, &iconSource_, &networkSource_, &maximiseSource_}) {
    if (*source != 0) g_source_remove(*source);
    *source = 0;
  }
  network_ = nullptr;
  window_ = nullptr;
  view_ = nullptr;
  noticeRevealer_ = nullptr;
  noticeLabel_ = nullptr;
  noticeButton_ = nullptr;
  // The main window's close ends the program, and its second windows with it.
  if (secondWindow_) {
    letGo();
  } else {
    gtk_main_quit();
  }
}

void WebKitWindow::writeGError(const char* where, const GError* error) {
  log().write(LogLevel::warning, "gtk", describeGError(where, error));
}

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
