/*
 * Builds a strip of a label and a button from GTK widgets, styles it and keeps it hidden until
 * asked for. The widgets are made once; showing the strip replaces their texts, and hiding it
 * leaves them in place. A click passes from GTK through a static handler to the callback given at
 * construction.
 */
#include "webview/gtk/site_bar.h"

#include <utility>

namespace larkspan {
namespace {

// Dark, in the shell's colours: the shell background, light text, a raised button.
constexpr char kSiteBarCss[] =
    ".larkspan-site-bar { background-color: #0B0E11; border-bottom: 1px solid #2b3139; padding: 4px 8px 4px 14px; }"
    ".larkspan-site-bar label { color: #eaecef; }"
    ".larkspan-site-bar button { background-image: none; background-color: #2b3139; color: #eaecef;"
    " border: none; box-shadow: none; text-shadow: none; padding: 4px 14px; }"
    ".larkspan-site-bar button:hover { background-color: #3a424b; }";

}  // namespace

SiteBar::SiteBar(std::function<void()> onReturn) : onReturn_(std::move(onReturn)) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kSiteBarCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen holds its own reference to the provider, so the styles stay after this one is
  // dropped.
  g_object_unref(css);
  bar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar_), "larkspan-site-bar");
  label_ = gtk_label_new("");
  // A host too long for the window is shortened in its middle: its end, which tells
  // sites apart, stays.
  gtk_label_set_ellipsize(GTK_LABEL(label_), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_xalign(GTK_LABEL(label_), 0.0F);
  gtk_label_set_selectable(GTK_LABEL(label_), FALSE);
  button_ = gtk_button_new_with_label("");
  gtk_widget_set_focus_on_click(button_, FALSE);
  // The button keeps a bare pointer to this object, which must stay at its address while clicks
  // can arrive.
  g_signal_connect(button_, "clicked", G_CALLBACK(onClicked), this);
  gtk_box_pack_start(GTK_BOX(bar_), label_, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(bar_), button_, FALSE, FALSE, 0);
  gtk_widget_show_all(bar_);
  // The children stay visible and the box alone is hidden, so show() has just the box to reveal.
  // Without this flag, the window's own gtk_widget_show_all would bring up an empty bar.
  gtk_widget_set_no_show_all(bar_, TRUE);
  gtk_widget_hide(bar_);
}

void SiteBar::show(const std::string& text, const std::string& returnLabel) {
  gtk_label_set_text(GTK_LABEL(label_), text.c_str());
  gtk_button_set_label(GTK_BUTTON(button_), returnLabel.c_str());
  gtk_widget_show(bar_);
}

void SiteBar::hide() { gtk_widget_hide(bar_); }

void SiteBar::onClicked(GtkButton*, gpointer data) {
  auto* self = static_cast<SiteBar*>(data);
  if (self->onReturn_) self->onReturn_();
}

}  // namespace larkspan
