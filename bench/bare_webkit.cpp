// The benchmarks' baseline: a bare WebKitGTK program that does only what the engine
// must do for the shell's work. It opens a window of the shell's size that shows the
// same splash page (the same text constant, the origin put in the same way), keeps the
// profile on disk as the shell does, moves on to the entry URL when the page signals
// the end of the splash, and answers the page-to-host channel by echoing each message
// straight back through the channel's own reply, the way the shell answers: no JSON,
// no task queue, no bindings table.
//
// usage: bare_webkit ORIGIN DATA_FOLDER
//
// Pages see two functions: teskSplashComplete(), which posts "splash", and
// __bareEcho(), whose promise resolves with its message, echoed by the host.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "web/splash_page.h"

namespace {

constexpr char kChannel[] = "bare";

constexpr char kChannelScript[] = R"JS(
(function () {
  var channel = window.webkit.messageHandlers.bare;
  window.__bareEcho = function () { return channel.postMessage("echo"); };
  window.teskSplashComplete = function () { return channel.postMessage("splash"); };
})();
)JS";

struct Bare {
  WebKitWebView* view = nullptr;
  std::string entryUrl;
  bool handedOff = false;
};

gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  if (!bare->handedOff && jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    if (g_strcmp0(text, "splash") == 0) {
      bare->handedOff = true;
      webkit_web_view_load_uri(bare->view, bare->entryUrl.c_str());
    }
    g_free(text);
  }
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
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
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kChannel).c_str(),
                   G_CALLBACK(onMessage), &bare);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannel, nullptr);
  WebKitUserScript* script = webkit_user_script_new(kChannelScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  bare.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                           content, nullptr));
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
