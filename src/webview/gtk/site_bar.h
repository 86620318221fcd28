#pragma once

// The bar above the view while the main frame shows another site: the site's origin
// in full and a button back to the application, in GTK widgets (no web page draws it).
// Hidden otherwise.

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace larkspan {

class SiteBar {
 public:
  // `onReturn` runs on the button's click.
  explicit SiteBar(std::function<void()> onReturn);
  SiteBar(const SiteBar&) = delete;
  SiteBar& operator=(const SiteBar&) = delete;

  // The bar's widget, for packing above the view: it takes the height it shows in from
  // the view, never covers it.
  GtkWidget* widget() const { return bar_; }
  // `text` names the site, `returnLabel` is the button's.
  void show(const std::string& text, const std::string& returnLabel);
  void hide();

 private:
  static void onClicked(GtkButton*, gpointer data);

  GtkWidget* bar_ = nullptr;
  GtkWidget* label_ = nullptr;
  GtkWidget* button_ = nullptr;
  std::function<void()> onReturn_;
};

}  // namespace larkspan
