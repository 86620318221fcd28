#pragma once

// The bar above the browser while the main frame shows another site: a child window of
// the shell's own across the top of the client area, in the shell's colours, that names
// the site and has a button back to the application. Its window text is the site's
// text, its button's the button's label. Hidden otherwise.

#include <windows.h>

#include <functional>
#include <string>

namespace larkspan::webview2 {

class SiteBar {
 public:
  SiteBar() = default;
  SiteBar(const SiteBar&) = delete;
  SiteBar& operator=(const SiteBar&) = delete;
  ~SiteBar();

  // Makes the hidden bar in `parent`; `onReturn` runs on the button's click. False when
  // the window could not be made: the browser then keeps the whole client area.
  bool create(HWND parent, const std::wstring& returnLabel, std::function<void()> onReturn);
  void show(const std::wstring& text);
  void hide();
  // The client area's rows it takes at the parent's DPI; 0 while hidden.
  int height() const;
  // Lays itself across the top of the parent's client area.
  void place();

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void paint();
  void drawButton(const DRAWITEMSTRUCT& item);
  void refreshFont();

  HWND parent_ = nullptr;
  HWND bar_ = nullptr;
  HWND button_ = nullptr;
  HFONT font_ = nullptr;
  UINT fontDpi_ = 0;
  std::function<void()> onReturn_;
};

}  // namespace larkspan::webview2
