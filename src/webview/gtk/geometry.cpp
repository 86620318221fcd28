// Where a window goes: the work area of its monitor, the frame the window manager
// adds, and the wait for that frame before the window is placed again with it.

#include <algorithm>

#include "webview/gtk/webkit_window.h"

namespace larkspan {

void WebKitWindow::placeMainWindow(const WindowOptions& options) {
  if (options.width == 0 || options.height == 0) return;
  const PixelSize size{static_cast<int>(options.width), static_cast<int>(options.height)};
  const std::optional<PixelRect> workArea = workAreaOf(window_);
  const WindowPlacement placement = workArea ? placeWindow(*workArea, kBaseDpi, size, PixelSize{})
                                             : WindowPlacement{{0, 0, 0, 0}, size};
  gtk_window_set_default_size(window_, std::max(1, placement.client.width), std::max(1, placement.client.height));
  if (options.centre && workArea) {
    gtk_window_move(window_, placement.outer.left, placement.outer.top);
    awaitFrame(size);
  }
}

// The frame's place and size on the screen; nothing before the window is shown.
PixelRect WebKitWindow::outerRectOf(GtkWindow* window) {
  GdkWindow* surface = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (surface == nullptr) return {};
  GdkRectangle frame{};
  gdk_window_get_frame_extents(surface, &frame);
  return PixelRect{frame.x, frame.y, frame.width, frame.height};
}

// The work area of the monitor the window is on (the primary one before it is
// shown); none on a display without monitors. GDK's sizes are already scaled, so the
// shell's 96-DPI units are its pixels.
std::optional<PixelRect> WebKitWindow::workAreaOf(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  GdkMonitor* monitor = surface != nullptr ? gdk_display_get_monitor_at_window(display, surface) : nullptr;
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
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

}  // namespace larkspan
