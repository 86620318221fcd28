// Loads a page of the shell's own as the shell loads it (from its text, the desktop init
// script at every document's start), runs a script in it once it has loaded, waits, and
// prints what a report expression gives: the end-to-end test of the pages' security
// policy judges the real engine by it.
//
// larkspan_page_policy_probe PAGE_FILE CONTENT_URI THEN_SCRIPT REPORT_EXPRESSION WAIT_MS
//
// CONTENT_URI "-" loads the page as the splash is loaded (no URI), any other as the
// connection page is, in place of that URI. Exit status 0 with the report on stdout; 2
// when the page did not load or the report did not come in time.

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "main/init_script.h"

namespace {

struct Probe {
  WebKitWebView* view = nullptr;
  std::string then;
  std::string report;
  unsigned waitMs = 0;
  bool loaded = false;
  int status = 2;
};

// Every violation the page's policy reports, in the page itself, before anything runs.
constexpr const char* kRecorder = R"JS(
window.__violations = [];
document.addEventListener("securitypolicyviolation", function (event) {
  window.__violations.push(event.effectiveDirective + " " + (event.blockedURI || "inline"));
});
)JS";

void onReport(GObject* source, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) {
    char* text = jsc_value_to_string(value);
    std::printf("%s\n", text);
    g_free(text);
    g_object_unref(value);
    probe->status = 0;
  } else {
    std::fprintf(stderr, "report failed: %s\n", error ? error->message : "?");
    g_clear_error(&error);
  }
  gtk_main_quit();
}

gboolean askForReport(gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  webkit_web_view_evaluate_javascript(probe->view, probe->report.c_str(), -1, nullptr, nullptr, nullptr, onReport,
                                      probe);
  return G_SOURCE_REMOVE;
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  if (event != WEBKIT_LOAD_FINISHED || probe->loaded) return;
  probe->loaded = true;
  if (!probe->then.empty())
    webkit_web_view_evaluate_javascript(view, probe->then.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  g_timeout_add(probe->waitMs, askForReport, probe);
}

gboolean giveUp(gpointer) {
  std::fprintf(stderr, "no report in time\n");
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s PAGE_FILE CONTENT_URI THEN_SCRIPT REPORT_EXPRESSION WAIT_MS\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  std::ifstream file(argv[1], std::ios::binary);
  std::stringstream html;
  html << file.rdbuf();

  Probe probe;
  probe.then = argv[3];
  probe.report = argv[4];
  probe.waitMs = static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10));

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string initScript = larkspan::buildInitScript("http://127.0.0.1");
  for (const std::string& source : {std::string(kRecorder), initScript}) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  probe.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(probe.view));
  gtk_widget_show_all(window);
  g_signal_connect(probe.view, "load-changed", G_CALLBACK(onLoadChanged), &probe);
  g_timeout_add_seconds(30, giveUp, nullptr);

  const std::string uri = argv[2];
  if (uri == "-") {
    webkit_web_view_load_html(probe.view, html.str().c_str(), nullptr);
  } else {
    webkit_web_view_load_alternate_html(probe.view, html.str().c_str(), uri.c_str(), uri.c_str());
  }
  gtk_main();
  return probe.status;
}
