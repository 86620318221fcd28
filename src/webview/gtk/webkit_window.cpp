// The window shell on GTK 3 and WebKitGTK 4.1.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>

#include "base/shell_identity.h"
#include "web/window_icon.h"
#include "webview/window_shell.h"

namespace larkspan {
namespace {

constexpr char kChannel[] = "lkBridge";

#if defined(LARKSPAN_SETTLE_BY_SCRIPT)
// Test builds only: the channel that WebView2 gives, one that never answers, so that
// the host settles each call with a script as the Windows program does.
constexpr std::string_view kPostExpression =
    "function (m) { window.webkit.messageHandlers.lkBridge.postMessage(m); }";
#else
// A channel that answers each message settles the page's promise without a script per
// call, which the page would have to compile every time.
constexpr std::string_view kPostExpression =
    "function (m) { return window.webkit.messageHandlers.lkBridge.postMessage(m); }";
#endif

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

    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_, nullptr));
    g_object_unref(context);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, options.developerMode);
    if (!options.developerMode) g_signal_connect(view_, "context-menu", G_CALLBACK(onContextMenu), nullptr);
    const GdkRGBA background = {kShellBackground.red / 255.0, kShellBackground.green / 255.0,
                                kShellBackground.blue / 255.0, 1.0};
    webkit_web_view_set_background_color(view_, &background);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, options.title.c_str());
    gtk_window_set_default_size(window_, static_cast<gint>(options.width), static_cast<gint>(options.height));
    gtk_window_set_resizable(window_, TRUE);
    if (options.centre) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    // The program's icon is decoded once the loop runs: it costs the first document
    // ~20 ms at start.
    g_idle_add_full(G_PRIORITY_HIGH_IDLE, onSetIcon, this, nullptr);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
    if (options.autoFocus) g_signal_connect(window_, "focus-in-event", G_CALLBACK(onFocusIn), this);
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return true;
  }

  // One idle source per post; a source that runs while a task is inside a modal box
  // finds the queue busy and the outer drain takes its task.
  void wakeUiThread() override { g_idle_add_full(G_PRIORITY_DEFAULT, onWake, this, nullptr); }

  void resizeWindow(int width, int height, SizeHint hint) override {
    if (!window_) return;
    GdkGeometry geometry{};
    switch (hint) {
      case SizeHint::none:
        gtk_window_resize(window_, width, height);
        return;
      case SizeHint::minimum:
        geometry.min_width = width, geometry.min_height = height;
        gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
        return;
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
    if (view_) webkit_web_view_load_uri(view_, url.c_str());
  }

  void runScript(const std::string& script) override {
    if (view_) {
      webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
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
    self->window_ = nullptr;
    self->view_ = nullptr;
    gtk_main_quit();
  }

  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWindow* window_ = nullptr;
};

}  // namespace

std::shared_ptr<WebViewWindow> createWindow(const WindowOptions& options) {
  // GTK must be up before the window: the entry point initialises it.
  if (!gdk_display_get_default()) return nullptr;
  auto window = std::make_shared<WebKitWindow>();
  if (!window->open(options)) return nullptr;
  return window;
}

}  // namespace larkspan
