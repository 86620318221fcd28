#include "linux/open_links.h"

#include <gtk/gtk.h>

#include <string>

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

}  // namespace

void openExternalURL(const std::string& url) {
  if (url.empty() || url.find('\0') != std::string::npos) return;
  GError* error = nullptr;
  GAppLaunchContext* context = launchContext();
  if (!g_app_info_launch_default_for_uri(url.c_str(), context, &error)) g_clear_error(&error);
  if (context != nullptr) g_object_unref(context);
}

void openExternalURLInBackground(const std::string& url) {
  if (url.empty() || url.find('\0') != std::string::npos) return;
  // The launch holds the context for as long as it needs it.
  GAppLaunchContext* context = launchContext();
  g_app_info_launch_default_for_uri_async(
      url.c_str(), context, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) g_clear_error(&error);
      },
      nullptr);
  if (context != nullptr) g_object_unref(context);
}

void openFolder(const std::string& folder) {
  if (folder.empty() || folder.find('\0') != std::string::npos) return;
  gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  if (uri == nullptr) return;
  openExternalURLInBackground(uri);
  g_free(uri);
}

}  // namespace larkspan::desktop_linux
