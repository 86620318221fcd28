#include "linux/dark_styling.h"

#include <gtk/gtk.h>

#if defined(GDK_WINDOWING_X11)
#include <gdk/gdkx.h>
#endif

#include <string>

#include "base/shell_identity.h"
#include "linux/first_load.h"
#include "linux/log_text.h"

namespace larkspan::desktop_linux {

namespace {

// Set on GTK's settings while the theme's switch waits for the first page.
constexpr char kDarkThemeAsked[] = "larkspan-dark-theme-asked";

bool prefersDarkTheme() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark != FALSE;
}

// GTK's own widgets and boxes take the dark variant, and every window's frame, then
// and when it is made. Switching reloads the theme (~15 ms of the UI thread): once.
void preferDarkTheme() {
  if (!prefersDarkTheme()) g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

void preferDarkThemeWhenIdle() {
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer) -> gboolean {
        preferDarkTheme();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

#if defined(GDK_WINDOWING_X11)
constexpr guint kThemeAtTheLatestSeconds = 3;
#endif

}  // namespace

void applyDarkTitleBar(NativeHandle window) {
  if (!window || prefersDarkTheme()) return;
#if defined(GDK_WINDOWING_X11)
  // On X11 the window manager draws the frame after the window's own property: set
  // at once, the frame is dark from its first paint, and the theme's reload waits
  // until the first page has loaded, off the web process's start (or a few seconds,
  // for a page that never ends its load). Wayland's frame is GTK's: it needs the theme.
  GtkWidget* widget = GTK_WIDGET(reinterpret_cast<GtkWindow*>(window));
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (surface != nullptr && GDK_IS_X11_WINDOW(surface)) {
    gdk_x11_window_set_theme_variant(surface, const_cast<char*>("dark"));
    g_object_set_data(G_OBJECT(gtk_settings_get_default()), kDarkThemeAsked, GINT_TO_POINTER(1));
    runWhenFirstLoadEnds(GTK_WINDOW(widget), preferDarkThemeWhenIdle);
    g_timeout_add_seconds(
        kThemeAtTheLatestSeconds,
        [](gpointer) -> gboolean {
          preferDarkTheme();
          return G_SOURCE_REMOVE;
        },
        nullptr);
    return;
  }
#endif
  // As the loop starts: it no longer delays the splash page, and still comes long
  // before the page's first paint.
  preferDarkThemeWhenIdle();
}

void applyAskedDarkTheme() {
  if (g_object_get_data(G_OBJECT(gtk_settings_get_default()), kDarkThemeAsked) != nullptr) preferDarkTheme();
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
