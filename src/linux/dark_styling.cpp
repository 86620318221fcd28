#include "linux/dark_styling.h"

#include <gtk/gtk.h>

#include <string>

#include "base/shell_identity.h"
#include "linux/log_text.h"

namespace larkspan::desktop_linux {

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

void applyDarkWindowBackground(NativeHandle window, EventLog& log) {
  if (!window) return;
  GtkWidget* widget = GTK_WIDGET(reinterpret_cast<GtkWindow*>(window));
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), "larkspan-shell");
  // The sheet once per screen for every window: a screen keeps each provider added to
  // it after the window that added it, and each one slows every style lookup.
  GdkScreen* screen = gtk_widget_get_screen(widget);
  constexpr char kStyled[] = "larkspan-shell-style";
  if (g_object_get_data(G_OBJECT(screen), kStyled) == nullptr) {
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string sheet = "window.larkspan-shell { background-color: " + std::string(kShellBackgroundCss) + "; }";
    GError* error = nullptr;
    if (!gtk_css_provider_load_from_data(css, sheet.c_str(), -1, &error)) {
      log.write(LogLevel::warning, "desktop",
                "the shell background's style sheet was refused: " + describeGError(error));
      g_clear_error(&error);
    }
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_set_data_full(G_OBJECT(screen), kStyled, css, g_object_unref);
  }
  gtk_widget_queue_draw(widget);
}

}  // namespace larkspan::desktop_linux
