// Where a window goes: the work area of its monitor, the frame the window manager
// adds, and the wait for that frame before the window is placed again with it; the
// main window's place kept from its close to the next start, and its raise.

#include <algorithm>

#include "webview/gtk/webkit_window.h"

#if defined(GDK_WINDOWING_WAYLAND)
#include <gdk/gdkwayland.h>
#endif

namespace larkspan {
namespace {

constexpr char kMonitorSeen[] = "larkspan-monitor-seen";
constexpr char kWorkAreaSeen[] = "larkspan-work-area-seen";

// Where a window is and a monitor's work area are read from the X server, a few round
// trips each time. A window is sized, limited and placed in one stretch of the UI
// thread, in which no event of the screen's change is handled: what was read is kept
// on the object it was read of until the loop turns again, so that each stretch reads
// it once, and the next one (the window manager's frame, a monitor added) afresh.
void keepUntilNextTurn(gpointer holder, const char* key, gpointer value, GDestroyNotify destroy) {
  g_object_set_data_full(G_OBJECT(holder), key, value, destroy);
  struct Kept {
    GObject* holder;
    const char* key;
  };
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        const auto* kept = static_cast<Kept*>(data);
        g_object_set_data(kept->holder, kept->key, nullptr);
        return G_SOURCE_REMOVE;
      },
      new Kept{G_OBJECT(g_object_ref(holder)), key},
      [](gpointer data) {
        const auto* kept = static_cast<Kept*>(data);
        g_object_unref(kept->holder);
        delete kept;
      });
}

GdkRectangle workAreaOfMonitor(GdkMonitor* monitor) {
  if (const auto* seen = static_cast<GdkRectangle*>(g_object_get_data(G_OBJECT(monitor), kWorkAreaSeen))) return *seen;
  auto* area = g_new0(GdkRectangle, 1);
  gdk_monitor_get_workarea(monitor, area);
  keepUntilNextTurn(monitor, kWorkAreaSeen, area, g_free);
  return *area;
}

GdkMonitor* monitorAtWindow(GtkWindow* window, GdkDisplay* display, GdkWindow* surface) {
  if (auto* seen = static_cast<GdkMonitor*>(g_object_get_data(G_OBJECT(window), kMonitorSeen))) return seen;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, surface);
  if (monitor != nullptr) keepUntilNextTurn(window, kMonitorSeen, g_object_ref(monitor), g_object_unref);
  return monitor;
}

}  // namespace

void WebKitWindow::placeMainWindow(const WindowOptions& options) {
  if (options.width == 0 || options.height == 0) return;
  const PixelSize size{static_cast<int>(options.width), static_cast<int>(options.height)};
  const std::optional<PixelRect> workArea = workAreaOf(window_);
  const WindowPlacement placement = workArea ? placeWindow(*workArea, kBaseDpi, size, decorationSizeFor(window_))
                                             : WindowPlacement{{0, 0, 0, 0}, size};
  gtk_window_set_default_size(window_, std::max(1, placement.client.width), std::max(1, placement.client.height));
  if (options.centre && workArea && placesItself(window_)) {
    gtk_window_move(window_, placement.outer.left, placement.outer.top);
    awaitFrame(size);
  }
}

// A Wayland client never learns where its window is and cannot move it: the
// compositor places it, and GDK answers 0,0 for any position.
bool WebKitWindow::placesItself(GtkWindow* window) {
#if defined(GDK_WINDOWING_WAYLAND)
  return !GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
#else
  static_cast<void>(window);
  return true;
#endif
}

// What the window itself draws around the page on Wayland: GTK's title bar, known
// once the window is realized. Nothing where the window manager frames the window.
PixelSize WebKitWindow::decorationSizeFor(GtkWindow* window) {
  if (placesItself(window)) return {};
  gtk_widget_realize(GTK_WIDGET(window));
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
  struct Found {
    GtkWidget* content;
    int height;
  } found{content, 0};
  // The title bar is an internal child: only forall sees it.
  gtk_container_forall(
      GTK_CONTAINER(window),
      [](GtkWidget* child, gpointer data) {
        auto* found = static_cast<Found*>(data);
        if (child == found->content || !gtk_widget_get_visible(child)) return;
        int minimum = 0;
        int natural = 0;
        gtk_widget_get_preferred_height(child, &minimum, &natural);
        found->height += natural;
      },
      &found);
  return PixelSize{0, found.height};
}

// The frame's place and size on the screen; nothing before the window is shown.
PixelRect WebKitWindow::outerRectOf(GtkWindow* window) {
  GdkWindow* surface = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (surface == nullptr) return {};
  GdkRectangle frame{};
  gdk_window_get_frame_extents(surface, &frame);
  return PixelRect{frame.x, frame.y, frame.width, frame.height};
}

// The work area of the monitor the window is on; before it is on one, of the primary
// monitor (X11 names one, Wayland none), else of the only one. None when none of these
// is known: a size is then never chosen for some other screen. GDK's sizes are already
// scaled, so the shell's 96-DPI units are its pixels.
std::optional<PixelRect> WebKitWindow::workAreaOf(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  GdkMonitor* monitor = surface != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window))
                            ? monitorAtWindow(window, display, surface)
                            : nullptr;
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) == 1) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return std::nullopt;
  const GdkRectangle area = workAreaOfMonitor(monitor);
  return PixelRect{area.x, area.y, area.width, area.height};
}

// What the window manager's frame adds, once it is known (nothing before).
PixelSize WebKitWindow::frameSizeFor(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (surface == nullptr) return {};
  GdkRectangle frame{};
  gdk_window_get_frame_extents(surface, &frame);
  return PixelSize{std::max(0, frame.width - gdk_window_get_width(surface)),
                   std::max(0, frame.height - gdk_window_get_height(surface))};
}

// A window placed before the window manager has framed it was placed with a frame of
// nothing, and a window manager that does not clamp lets its frame run off the work
// area. Once the frame is known, the window is placed again with the frame counted:
// once, right after it is mapped, before the user can have moved or resized it.
void WebKitWindow::awaitFrame(PixelSize size) {
  if (!placesItself(window_)) return;
  if (framing_.state == Framing::State::done || frameSizeFor(window_) != PixelSize{}) return;
  framing_.size = size;
  if (framing_.state == Framing::State::none) {
    framing_.state = Framing::State::awaiting;
    Signal<&WebKitWindow::onMaybeFramed>::connect(window_, "map-event", this);
    Signal<&WebKitWindow::onMaybeFramed>::connect(window_, "configure-event", this);
  }
}

// The first mapping or move that shows a frame places the window with it; a window
// manager that adds no frame leaves nothing to do.
void WebKitWindow::placeWithFrame() {
  if (!window_ || framing_.state != Framing::State::awaiting || frameSizeFor(window_) == PixelSize{}) return;
  framing_.state = Framing::State::done;
  g_signal_handlers_disconnect_by_func(window_, reinterpret_cast<gpointer>(Signal<&WebKitWindow::onMaybeFramed>::call),
                                       this);
  resizeWindow(framing_.size.width, framing_.size.height, SizeHint::none);
  if (framing_.minimum != PixelSize{}) {
    resizeWindow(framing_.minimum.width, framing_.minimum.height, SizeHint::minimum);
  }
}

gboolean WebKitWindow::onMaybeFramed(GtkWidget*, GdkEvent*) {
  placeWithFrame();
  return FALSE;
}

// GDK's coordinates are already scaled: every monitor is at the shell's 96-DPI units.
MonitorArea WebKitWindow::monitorAreaOf(GdkMonitor* monitor) {
  GdkRectangle bounds{};
  gdk_monitor_get_geometry(monitor, &bounds);
  const GdkRectangle area = workAreaOfMonitor(monitor);
  return MonitorArea{{bounds.x, bounds.y, bounds.width, bounds.height},
                     {area.x, area.y, area.width, area.height},
                     kBaseDpi,
                     gdk_monitor_is_primary(monitor) != FALSE};
}

std::vector<MonitorArea> WebKitWindow::monitorAreas() {
  std::vector<MonitorArea> monitors;
  if (!window_) return monitors;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) monitors.push_back(monitorAreaOf(monitor));
  }
  return monitors;
}

// The rectangle is GTK's: the frame's corner and the client's size, which is what
// gtk_window_move and gtk_window_resize take back.
void WebKitWindow::applyPlacement(const RestoredPlacement& placement) {
  if (!window_) return;
  // The place is the user's: the first placement's second pass, once framed, is not wanted.
  if (framing_.state == Framing::State::awaiting) {
    g_signal_handlers_disconnect_by_func(window_,
                                         reinterpret_cast<gpointer>(Signal<&WebKitWindow::onMaybeFramed>::call), this);
  }
  framing_.state = Framing::State::done;
  const PixelRect& r = placement.normal;
  gtk_window_resize(window_, std::max(1, r.width), std::max(1, r.height));
  if (placesItself(window_)) gtk_window_move(window_, r.left, r.top);
  normal_ = r;
  // GTK sends the new size at its next frame and a maximise at once: the window
  // manager would keep the old size as the one to restore to. The maximise follows
  // the size, or a second at most.
  if (placement.maximised) {
    maximiseWhenPlaced_ = true;
    maximiseSource_ = g_timeout_add_seconds(
        1,
        [](gpointer self) -> gboolean {
          static_cast<WebKitWindow*>(self)->maximiseSource_ = 0;
          static_cast<WebKitWindow*>(self)->maximiseIfWaiting();
          return G_SOURCE_REMOVE;
        },
        this);
  }
}

void WebKitWindow::maximiseIfWaiting() {
  if (!maximiseWhenPlaced_ || !window_) return;
  maximiseWhenPlaced_ = false;
  gtk_window_maximize(window_);
}

std::optional<SavedPlacement> WebKitWindow::currentPlacement() {
  if (!window_) return std::nullopt;
  PixelRect normal = normal_;
  if (normal.width <= 0 || normal.height <= 0) {
    gtk_window_get_position(window_, &normal.left, &normal.top);
    gtk_window_get_size(window_, &normal.width, &normal.height);
  }
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, normal.left + normal.width / 2,
                                                         normal.top + normal.height / 2);
  if (monitor == nullptr) return std::nullopt;
  return describePlacement(normal, gtk_window_is_maximized(window_) != FALSE, monitorAreaOf(monitor),
                           placesItself(window_));
}

void WebKitWindow::raiseWindow() {
  if (!window_) return;
  gtk_window_deiconify(window_);
  gtk_window_present(window_);
}

// The normal rectangle follows every move and resize the window makes unmaximised.
gboolean WebKitWindow::onConfigure(GtkWidget*, GdkEventConfigure*) {
  GdkWindow* surface = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  if (surface == nullptr) return FALSE;
  constexpr auto kNotNormal = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED |
                              GDK_WINDOW_STATE_TILED;
  if ((gdk_window_get_state(surface) & kNotNormal) != 0) return FALSE;
  PixelRect now;
  gtk_window_get_position(window_, &now.left, &now.top);
  gtk_window_get_size(window_, &now.width, &now.height);
  if (maximiseWhenPlaced_) {
    // Until the restored size is there, the rectangle is still the one asked for.
    if (now.width == normal_.width && now.height == normal_.height) maximiseIfWaiting();
    return FALSE;
  }
  normal_ = now;
  return FALSE;
}

// The user's close, and closeWindow's: the window is still on the screen.
gboolean WebKitWindow::onDelete(GtkWidget*, GdkEvent*) {
  keepPlacement();
  return FALSE;
}

}  // namespace larkspan
