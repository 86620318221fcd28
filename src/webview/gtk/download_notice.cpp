// The notice of a finished download: a small dark bar at the bottom of the window,
// made and shown when a download finishes, with a button that opens the download folder. It
// takes no focus from the page.

#include <string>

#include "webview/gtk/webkit_window.h"

namespace larkspan {
namespace {

// How long the notice of a finished download stays.
constexpr guint kDownloadNoticeSeconds = 6;
constexpr char kDownloadNoticeCss[] =
    ".larkspan-download-notice { background-color: #1c2229; color: #e8ecf0; border-radius: 6px;"
    " padding: 6px 8px 6px 14px; margin: 12px; border: 1px solid #2e3742; }"
    ".larkspan-download-notice button { margin-left: 12px; }";

}  // namespace

// The notice's style sheet, once per screen for all windows: a screen keeps every
// provider added to it after the window that added it, and each one slows every style
// lookup.
void WebKitWindow::styleDownloadNotices(GdkScreen* screen) {
  constexpr char kStyled[] = "larkspan-download-notice-style";
  if (screen == nullptr || g_object_get_data(G_OBJECT(screen), kStyled) != nullptr) return;
  GtkCssProvider* css = gtk_css_provider_new();
  GError* error = nullptr;
  if (!gtk_css_provider_load_from_data(css, kDownloadNoticeCss, -1, &error)) {
    writeGError("download notice style", error);
    g_clear_error(&error);
  }
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_set_data_full(G_OBJECT(screen), kStyled, css, g_object_unref);
}

GtkWidget* WebKitWindow::makeDownloadNotice() {
  styleDownloadNotices(gtk_widget_get_screen(GTK_WIDGET(window_)));
  noticeRevealer_ = gtk_revealer_new();
  gtk_revealer_set_transition_type(GTK_REVEALER(noticeRevealer_), GTK_REVEALER_TRANSITION_TYPE_SLIDE_UP);
  gtk_widget_set_halign(noticeRevealer_, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(noticeRevealer_, GTK_ALIGN_END);
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar), "larkspan-download-notice");
  noticeLabel_ = gtk_label_new("");
  gtk_label_set_ellipsize(GTK_LABEL(noticeLabel_), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(GTK_LABEL(noticeLabel_), 60);
  noticeButton_ = gtk_button_new_with_label("");
  gtk_widget_set_focus_on_click(noticeButton_, FALSE);
  Signal<&WebKitWindow::onOpenDownloadFolder>::connect(noticeButton_, "clicked", this);
  gtk_box_pack_start(GTK_BOX(bar), noticeLabel_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), noticeButton_, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(noticeRevealer_), bar);
  gtk_revealer_set_reveal_child(GTK_REVEALER(noticeRevealer_), FALSE);
  return noticeRevealer_;
}

void WebKitWindow::showDownloadNotice(const std::string& fileName) {
  if (!window_) return;
  // Made with the first download: its widgets and its style sheet, added to the whole
  // screen, cost the start of every window and most windows never download.
  if (!noticeRevealer_) {
    gtk_overlay_add_overlay(GTK_OVERLAY(gtk_widget_get_parent(GTK_WIDGET(view_))), makeDownloadNotice());
    gtk_widget_show_all(noticeRevealer_);
  }
  std::string text = downloads().savedFormat;
  if (const std::size_t slot = text.find("%s"); slot != std::string::npos) text.replace(slot, 2, fileName);
  gtk_label_set_text(GTK_LABEL(noticeLabel_), text.c_str());
  gtk_button_set_label(GTK_BUTTON(noticeButton_), downloads().openFolderLabel.c_str());
  gtk_revealer_set_reveal_child(GTK_REVEALER(noticeRevealer_), TRUE);
  // Each download gives the notice its full time again.
  if (noticeTimer_ != 0) g_source_remove(noticeTimer_);
  noticeTimer_ = g_timeout_add_seconds(
      kDownloadNoticeSeconds,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<WebKitWindow*>(data);
        self->noticeTimer_ = 0;
        if (self->noticeRevealer_) gtk_revealer_set_reveal_child(GTK_REVEALER(self->noticeRevealer_), FALSE);
        return G_SOURCE_REMOVE;
      },
      this);
}

void WebKitWindow::onOpenDownloadFolder(GtkButton*) {
  const DownloadSettings& settings = downloads();
  if (settings.openFolder) settings.openFolder(settings.folder);
}

}  // namespace larkspan
