// The windows a page opens: WebKit asks for the view of a new window and loads the
// page's request into it itself; the view shares the opener's web process and session
// (the login), so that window.opener works.

#include <memory>
#include <string>

#include "base/shell_identity.h"
#include "webview/gtk/webkit_window.h"

namespace larkspan {

// None for a request the policy sent elsewhere or dropped, and for a window that did
// not take the opener's bindings and scripts: a page without its bridge is not shown.
GtkWidget* WebKitWindow::openSecondWindow(WebKitWebView*, WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (!window_ || !opensSecondWindow({uri != nullptr ? uri : ""})) return nullptr;
  auto second = std::make_shared<WebKitWindow>();
  second->holdsItself_ = second;
  second->opener_ = weak_from_this();
  second->openFrom(*this, webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED);
  if (!equipSecondWindow(second)) {
    log().write(LogLevel::error, "gtk", "the page's new window is not opened");
    gtk_widget_destroy(GTK_WIDGET(second->window_));
    return nullptr;
  }
  return GTK_WIDGET(second->view_);
}

// What webkit_web_view_new_with_related_view makes, with a content manager of the
// window's own in place of the opener's; not shown before WebKit says it is ready.
void WebKitWindow::openFrom(WebKitWindow& opener, bool forLink) {
  secondWindow_ = true;
  makeContentManager();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener.view_, "settings",
                                       webkit_web_view_get_settings(opener.view_), "user-content-manager", content_,
                                       nullptr));
  setUpView(webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(opener.view_)) != FALSE);
  Signal<&WebKitWindow::onReadyToShow>::connect(view_, "ready-to-show", this);
  Signal<&WebKitWindow::onPageClose>::connect(view_, "close", this);
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, std::string(kCaption).c_str());
  setUpWindow(true);
  openerWorkArea_ = workAreaOf(opener.window_);
  openerOuter_ = outerRectOf(opener.window_);
  openerFrame_ = frameSizeFor(opener.window_);
  // A link asks for no size, whatever WebKit reports (its floor of 100 x 100); for a
  // window.open without one it reports the opener's.
  if (!forLink)
    openerClient_ = PixelSize{gtk_widget_get_allocated_width(GTK_WIDGET(opener.view_)),
                              gtk_widget_get_allocated_height(GTK_WIDGET(opener.view_))};
}

// Sized from the page's features, cascaded from the opener inside the work area.
void WebKitWindow::onReadyToShow(WebKitWebView*) {
  if (!window_) return;
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view_), &geometry);
  NewWindowFeatures features;
  if (openerClient_ && *openerClient_ != PixelSize{geometry.width, geometry.height}) {
    if (geometry.width > 0) features.width = geometry.width;
    if (geometry.height > 0) features.height = geometry.height;
  }
  const PixelSize size = secondWindowSize(features);
  if (!placesItself(window_)) {
    // The compositor places it, most likely beside its opener: sized for the opener's
    // monitor.
    const WindowPlacement placement = openerWorkArea_
                                          ? placeWindow(*openerWorkArea_, kBaseDpi, size, decorationSizeFor(window_))
                                          : WindowPlacement{{}, size};
    gtk_window_set_default_size(window_, std::max(1, placement.client.width), std::max(1, placement.client.height));
  } else if (const std::optional<PixelRect> workArea = workAreaOf(window_)) {
    const WindowPlacement placement = cascadeWindow(*workArea, kBaseDpi, openerOuter_, size, openerFrame_);
    gtk_window_set_default_size(window_, std::max(1, placement.client.width), std::max(1, placement.client.height));
    gtk_window_move(window_, placement.outer.left, placement.outer.top);
  } else {
    gtk_window_set_default_size(window_, std::max(1, size.width), std::max(1, size.height));
  }
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// The page's window.close(), which WebKit allows only in a window a page opened.
void WebKitWindow::onPageClose(WebKitWebView*) { closeWindow(); }

// A closed second window is let go of from the main loop, after the signal that ended
// it has returned: its opener forgets it, and it stops holding itself. A window it
// opened in turn holds itself and stays.
void WebKitWindow::letGo() {
  if (!holdsItself_) return;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer held) -> gboolean {
        auto* window = static_cast<std::shared_ptr<WebKitWindow>*>(held);
        if (const std::shared_ptr<WebKitWindow> opener = (*window)->opener_.lock()) {
          opener->forgetSecondWindow(window->get());
        }
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<WebKitWindow>(std::move(holdsItself_)),
      [](gpointer held) { delete static_cast<std::shared_ptr<WebKitWindow>*>(held); });
}

}  // namespace larkspan
