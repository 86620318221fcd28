#include "linux/open_links.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <utility>

#include "linux/log_text.h"

namespace larkspan::desktop_linux {
namespace {

// The display's launch context hands the handler a startup id (X11) or an activation
// token (Wayland), which lets it come to the front: without one, the browser or the
// file manager may open behind the program's window. Null without a display.
GAppLaunchContext* launchContext() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return nullptr;
  GdkAppLaunchContext* context = gdk_display_get_app_launch_context(display);
  gdk_app_launch_context_set_timestamp(context, gtk_get_current_event_time());
  return G_APP_LAUNCH_CONTEXT(context);
}

// GLib takes C strings: an empty link is no link, and one with a NUL would open a
// different one.
bool isLaunchable(const std::string& url, EventLog& log) {
  if (url.empty()) {
    log.write(LogLevel::warning, "link", "a link was not opened: it is empty");
    return false;
  }
  if (url.find('\0') != std::string::npos) {
    log.write(LogLevel::warning, "link",
              "the link to " + linkForLog(url) + " was not opened: it holds a NUL character");
    return false;
  }
  return true;
}

// What the asynchronous launch's end needs to write a failure down.
struct Launch {
  std::shared_ptr<EventLog> log;
  const char* area;
  std::string failure;  // the line's start, naming what was not opened
  std::string uri;
};

void launchInBackground(const std::string& uri, const char* area, std::string failure, std::shared_ptr<EventLog> log) {
  auto* launch = new Launch{std::move(log), area, std::move(failure), uri};
  // The launch holds the context for as long as it needs it.
  GAppLaunchContext* context = launchContext();
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), context, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          launch->log->write(LogLevel::warning, launch->area, launch->failure + describeGError(error, launch->uri));
          g_clear_error(&error);
        }
      },
      launch);
  if (context != nullptr) g_object_unref(context);
}

}  // namespace

void openExternalURL(const std::string& url, EventLog& log) {
  if (!isLaunchable(url, log)) return;
  GError* error = nullptr;
  GAppLaunchContext* context = launchContext();
  if (!g_app_info_launch_default_for_uri(url.c_str(), context, &error)) {
    log.write(LogLevel::warning, "link",
              "the link to " + linkForLog(url) + " could not be opened: " + describeGError(error, url));
    g_clear_error(&error);
  }
  if (context != nullptr) g_object_unref(context);
}

void openExternalURLInBackground(const std::string& url, std::shared_ptr<EventLog> log) {
  if (!isLaunchable(url, *log)) return;
  launchInBackground(url, "link", "the link to " + linkForLog(url) + " could not be opened: ", std::move(log));
}

void openFolder(const std::string& folder, std::shared_ptr<EventLog> log) {
  if (folder.empty() || folder.find('\0') != std::string::npos) {
    log->write(LogLevel::warning, "desktop",
               folder.empty() ? "a folder was not shown: no path" : "a folder was not shown: its path holds a NUL");
    return;
  }
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
  if (uri == nullptr) {
    log->write(LogLevel::warning, "desktop", "a folder could not be shown: " + describeGError(error));
    g_clear_error(&error);
    return;
  }
  launchInBackground(uri, "desktop", "a folder could not be shown: ", std::move(log));
  g_free(uri);
}

}  // namespace larkspan::desktop_linux
