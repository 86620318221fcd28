// The benchmarks' baseline: a bare WebKitGTK program that does only what the engine
// must do for the shell's work. It opens a window of the shell's size that shows the
// same splash page (the same text constant, the origin put in the same way), keeps the
// profile on disk as the shell does, moves on to the entry URL when the page signals
// the end of the splash, and answers the page-to-host channel by echoing each message
// straight back: no JSON, no task queue, no bindings table.
//
// usage: bare_webkit ORIGIN DATA_FOLDER
//
// Pages see two functions: teskSplashComplete(), which posts "splash", and
// __bareEcho(), whose promise resolves when the host has echoed its message back.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "web/splash_page.h"

namespace {

constexpr char kChannel[] = "bare";

// The page's side of the raw channel: a message is the call's number, and the echo
// resolves the call of that number.
constexpr char kChannelScript[] = R"JS(
(function () {
  var next = 1, pending = {};
  var post = function (m) { window.webkit.messageHandlers.bare.postMessage(m); };
  window.__bareSettle = function (id) {
    var resolve = pending[id];
    delete pending[id];
    if (resolve) resolve(null);
  };
  window.__bareEcho = function () {
    return new Promise(function (resolve) {
      var id = String(next++);
      pending[id] = resolve;
      post(id);
    });
  };
  window.teskSplashComplete = function () { post("splash"); return Promise.resolve(null); };
})();
)JS";

struct Bare {
  WebKitWebView* view = nullptr;
  std::string entryUrl;
  bool handedOff = false;
};

bool isCallNumber(const char* text) {
  if (!*text) return false;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  if (g_strcmp0(text, "splash") == 0) {
    if (!bare->handedOff) {
      bare->handedOff = true;
      webkit_web_view_load_uri(bare->view, bare->entryUrl.c_str());
    }
  } else if (isCallNumber(text)) {
    const std::string echo = std::string("window.__bareSettle(\"") + text + "\");";
    webkit_web_view_evaluate_javascript(bare->view, echo.data(), static_cast<gssize>(echo.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
  g_free(text);
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("bare_webkit: cannot open the display\n", stderr);
    return 1;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ORIGIN DATA_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string origin = argv[1];
  const std::string data = argv[2];
  Bare bare;
  bare.entryUrl = origin + "/?source=linux-app&wv=1&splash=native";

  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", (data + "/cache").c_str(), nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                               (data + "/cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, (std::string("script-message-received::") + kChannel).c_str(), G_CALLBACK(onMessage),
                   &bare);
  webkit_user_content_manager_register_script_message_handler(content, kChannel);
  WebKitUserScript* script = webkit_user_script_new(kChannelScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  bare.view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(context);

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, "bare-webkit");
  gtk_window_set_default_size(window, 1440, 900);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(bare.view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(GTK_WIDGET(window));

  const std::string page = larkspan::prepareSplashPage(larkspan::splashPageTemplate(), origin);
  webkit_web_view_load_html(bare.view, page.c_str(), nullptr);
  gtk_main();
  return 0;
}
