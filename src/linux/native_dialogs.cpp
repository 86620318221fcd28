#include "linux/desktop_linux.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/shell_identity.h"

namespace larkspan::desktop_linux {
namespace {

bool askYesNo(NativeHandle owner, const std::string& caption, const std::string& message, GtkMessageType type) {
  GtkWindow* parent = reinterpret_cast<GtkWindow*>(owner);
  // GTK takes C strings: a text with a NUL is left out, as the Windows boxes do.
  const bool messageOk = message.find('\0') == std::string::npos;
  gchar* text = g_utf8_make_valid(messageOk ? message.c_str() : "", -1);
  GtkWidget* dialog = gtk_message_dialog_new(parent, parent ? GTK_DIALOG_MODAL : GtkDialogFlags(0), type,
                                             GTK_BUTTONS_YES_NO, "%s", text);
  g_free(text);
  // GTK 3 no longer draws the icon of a message type itself: put it beside the text.
  GtkWidget* icon = gtk_image_new_from_icon_name(type == GTK_MESSAGE_WARNING ? "dialog-warning" : "dialog-information",
                                                 GTK_ICON_SIZE_DIALOG);
  GtkWidget* textColumn = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  if (GtkWidget* row = gtk_widget_get_parent(textColumn); row && GTK_IS_BOX(row)) {
    gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(row), icon, 0);
    gtk_widget_set_valign(icon, GTK_ALIGN_START);
    gtk_widget_show(icon);
  } else {
    gtk_widget_destroy(icon);
  }
  if (caption.find('\0') == std::string::npos) {
    gchar* title = g_utf8_make_valid(caption.c_str(), -1);
    gtk_window_set_title(GTK_WINDOW(dialog), title);
    g_free(title);
  }
  gtk_window_set_deletable(GTK_WINDOW(dialog), FALSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
  if (GtkWidget* yes = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES)) {
    gtk_widget_grab_focus(yes);
  }
  // Escape and the window manager's close arrive as a delete event: they are no answer.
  gint response;
  do {
    response = gtk_dialog_run(GTK_DIALOG(dialog));
  } while (response == GTK_RESPONSE_DELETE_EVENT);
  gtk_widget_destroy(dialog);
  return response == GTK_RESPONSE_YES;
}

std::string dataHome() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    if (const passwd* user = getpwuid(getuid())) home = user->pw_dir;
  }
  return std::string(home ? home : "") + "/.local/share";
}

// mkdir -p with one mode for every folder it makes; existing folders stay as they are.
void makeFolders(const std::string& path, mode_t mode) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return;
    if (slash == std::string::npos) return;
  }
}

}  // namespace

bool showConfirmDialog(NativeHandle owner, const std::string& caption, const std::string& message) {
  return askYesNo(owner, caption, message, GTK_MESSAGE_INFO);
}

bool showWarningConfirmDialog(NativeHandle owner, const std::string& caption, const std::string& message) {
  return askYesNo(owner, caption, message, GTK_MESSAGE_WARNING);
}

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

std::string resolveDownloadFolder() {
  // GLib answers the user's own folder, or the home folder itself when user-dirs.dirs
  // names none: downloads never land loose in the home folder.
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const std::string home = g_get_home_dir();
  if (xdg != nullptr && *xdg == '/' && home != xdg) return xdg;
  return home + "/Downloads";
}

void openFolder(const std::string& folder) {
  if (folder.empty() || folder.find('\0') != std::string::npos) return;
  gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  if (uri == nullptr) return;
  openExternalURLInBackground(uri);
  g_free(uri);
}

std::string resolveDataPath() {
  std::string path = dataHome() + "/Larkspan";
  makeFolders(path, 0700);
  return path;
}

void applyDarkTitleBar(NativeHandle window) {
  if (!window) return;
  // Switching the theme variant reloads the theme (~20 ms); done as the loop starts, it
  // no longer delays the splash page, and still comes long before the page's first paint.
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer) -> gboolean {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

void applyDarkWindowBackground(NativeHandle window) {
  if (!window) return;
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string sheet = "window.larkspan-shell { background-color: " + std::string(kShellBackgroundCss) + "; }";
  gtk_css_provider_load_from_data(css, sheet.c_str(), -1, nullptr);
  GtkWidget* widget = GTK_WIDGET(reinterpret_cast<GtkWindow*>(window));
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), "larkspan-shell");
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(widget), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_widget_queue_draw(widget);
}

}  // namespace larkspan::desktop_linux
