#include "linux/open_links.h"

#include <gio/gio.h>

#include <string>

namespace larkspan::desktop_linux {

void openExternalURL(const std::string& url) {
  if (url.empty() || url.find('\0') != std::string::npos) return;
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) g_clear_error(&error);
}

void openExternalURLInBackground(const std::string& url) {
  if (url.empty() || url.find('\0') != std::string::npos) return;
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) g_clear_error(&error);
      },
      nullptr);
}

void openFolder(const std::string& folder) {
  if (folder.empty() || folder.find('\0') != std::string::npos) return;
  gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  if (uri == nullptr) return;
  openExternalURLInBackground(uri);
  g_free(uri);
}

}  // namespace larkspan::desktop_linux
