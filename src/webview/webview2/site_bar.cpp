/*
 * Builds, lays out and paints a strip across the top of a parent window: a child window with an
 * owner-drawn button in it. create makes both at zero size with the bar hidden; show sets the
 * text, lays them out and reveals the bar, and place has to run again when the parent's size or
 * DPI changes. The texts are kept in the windows themselves, and layout and painting read them
 * back. The window procedure finds its object through the window's user data, so the object must
 * outlive the window's messages and stay at one address.
 */
#include "webview/webview2/site_bar.h"

#include <utility>

#include "base/shell_identity.h"
#include "win32/system_functions.h"

namespace larkspan::webview2 {
namespace {

constexpr wchar_t kBarClass[] = L"LarkspanSiteBar";
constexpr int kButtonId = 1;
// 96-DPI units.
constexpr int kBarHeight = 34;
constexpr int kPadding = 8;
constexpr int kButtonPadding = 14;
constexpr COLORREF kText = RGB(0xEA, 0xEC, 0xEF);
constexpr COLORREF kButton = RGB(0x2B, 0x31, 0x39);
constexpr COLORREF kBorder = RGB(0x2B, 0x31, 0x39);

COLORREF shellBackground() { return RGB(kShellBackground.red, kShellBackground.green, kShellBackground.blue); }

// A null window or a failed query counts as 96 DPI, at which scaled returns its units unchanged.
UINT dpiOf(HWND window) {
  const UINT dpi = window != nullptr ? DynGetDpiForWindow(window) : 0;
  return dpi != 0 ? dpi : 96;
}

// MulDiv rounds to the nearest pixel: 34 units are 51 pixels at 144 DPI and 43 at 120, where the
// exact value is 42.5.
int scaled(int units, UINT dpi) { return MulDiv(units, static_cast<int>(dpi), 96); }

void fill(HDC dc, const RECT& rect, COLORREF colour) {
  if (HBRUSH brush = DynCreateSolidBrush(colour)) {
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
  }
}

bool registerBarClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kBarClass;
  // The class belongs to the process, so a second bar finds it registered already; that counts as
  // success.
  return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

// Only the font is deleted: the bar and its button, being child windows, are destroyed with the
// parent.
SiteBar::~SiteBar() {
  if (font_ != nullptr) DeleteObject(font_);
}

bool SiteBar::create(HWND parent, const std::wstring& returnLabel, std::function<void()> onReturn) {
  parent_ = parent;
  onReturn_ = std::move(onReturn);
  const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE));
  if (!registerBarClass(instance, &SiteBar::procedure)) return false;
  // WS_CLIPCHILDREN keeps the bar's background fill off the button.
  bar_ = CreateWindowExW(0, kBarClass, L"", WS_CHILD | WS_CLIPCHILDREN, 0, 0, 0, 0, parent, nullptr, instance, this);
  if (bar_ == nullptr) return false;
  // For a child window the menu argument is its identifier, which comes back in the low word of
  // WM_COMMAND.
  button_ = CreateWindowExW(0, L"BUTTON", returnLabel.c_str(), WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0, 0, 0, 0, bar_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonId)), instance, nullptr);
  refreshFont();
  return button_ != nullptr;
}

void SiteBar::show(const std::wstring& text) {
  if (bar_ == nullptr) return;
  SetWindowTextW(bar_, text.c_str());
  // Laid out before it is shown, since create left both windows at zero size.
  place();
  // SW_SHOWNA does not activate the bar, so the keyboard focus stays where it was.
  ShowWindow(bar_, SW_SHOWNA);
  InvalidateRect(bar_, nullptr, TRUE);
}

void SiteBar::hide() {
  if (bar_ != nullptr) ShowWindow(bar_, SW_HIDE);
}

// Also 0 while the parent is hidden, because IsWindowVisible takes the ancestors into account.
int SiteBar::height() const {
  if (bar_ == nullptr || !IsWindowVisible(bar_)) return 0;
  return scaled(kBarHeight, dpiOf(parent_));
}

void SiteBar::place() {
  if (bar_ == nullptr) return;
  // Comes first, as the label is measured with this font below.
  refreshFont();
  RECT client{};
  GetClientRect(parent_, &client);
  const UINT dpi = dpiOf(parent_);
  const int height = scaled(kBarHeight, dpi);
  SetWindowPos(bar_, HWND_TOP, 0, 0, client.right - client.left, height, SWP_NOACTIVATE);
  // The button fits its label.
  wchar_t label[128] = {};
  GetWindowTextW(button_, label, 128);
  SIZE extent{};
  if (HDC dc = GetDC(button_)) {
    HGDIOBJ old = SelectObject(dc, font_);
    GetTextExtentPoint32W(dc, label, lstrlenW(label), &extent);
    SelectObject(dc, old);
    ReleaseDC(button_, dc);
  }
  // At 96 DPI, in an 800-pixel client area with a label 60 wide, the button is 60 + 28 = 88 wide,
  // starts at 800 - 8 - 88 = 704 and is 34 - 8 - 1 = 25 high. The 1 is the border row at the
  // bottom.
  const int padding = scaled(kPadding, dpi) / 2;
  const int width = extent.cx + 2 * scaled(kButtonPadding, dpi);
  SetWindowPos(button_, nullptr, client.right - client.left - scaled(kPadding, dpi) - width, padding, width,
               height - 2 * padding - 1, SWP_NOZORDER | SWP_NOACTIVATE);
}

void SiteBar::refreshFont() {
  const UINT dpi = dpiOf(parent_);
  if (font_ != nullptr && fontDpi_ == dpi) return;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  LOGFONTW logFont{};
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) logFont = metrics.lfMessageFont;
  // Ten points, as a negative height, which GDI takes for the characters without their internal
  // leading: -13 at 96 DPI.
  logFont.lfHeight = -MulDiv(10, static_cast<int>(dpi), 72);
  HFONT font = CreateFontIndirectW(&logFont);
  // The old font is deleted only once its successor exists, so a failure here leaves the bar with
  // a usable one.
  if (font == nullptr) return;
  if (font_ != nullptr) DeleteObject(font_);
  font_ = font;
  fontDpi_ = dpi;
  if (button_ != nullptr) SendMessageW(button_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
}

void SiteBar::paint() {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(bar_, &paint);
  if (dc == nullptr) return;
  RECT client{};
  GetClientRect(bar_, &client);
  fill(dc, client, shellBackground());
  RECT border = client;
  border.top = border.bottom - 1;
  fill(dc, border, kBorder);
  RECT buttonRect{};
  GetWindowRect(button_, &buttonRect);
  // Screen to bar coordinates; the RECT is passed as its two corner points.
  MapWindowPoints(nullptr, bar_, reinterpret_cast<POINT*>(&buttonRect), 2);
  const UINT dpi = dpiOf(parent_);
  RECT text = client;
  text.left += scaled(kPadding + 6, dpi);
  text.right = buttonRect.left - scaled(kPadding, dpi);
  text.bottom -= 1;
  wchar_t site[512] = {};
  GetWindowTextW(bar_, site, 512);
  HGDIOBJ old = SelectObject(dc, font_);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kText);
  // A host too long for the window is shortened in its middle: its end, which tells
  // sites apart, stays.
  DrawTextW(dc, site, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_PATH_ELLIPSIS);
  SelectObject(dc, old);
  EndPaint(bar_, &paint);
}

void SiteBar::drawButton(const DRAWITEMSTRUCT& item) {
  fill(item.hDC, item.rcItem, kButton);
  wchar_t label[128] = {};
  GetWindowTextW(item.hwndItem, label, 128);
  HGDIOBJ old = SelectObject(item.hDC, font_);
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, kText);
  RECT rect = item.rcItem;
  DrawTextW(item.hDC, label, -1, &rect, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
  SelectObject(item.hDC, old);
}

LRESULT CALLBACK SiteBar::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<SiteBar*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<SiteBar*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_PAINT:
      self->bar_ = window;
      self->paint();
      return 0;
    case WM_ERASEBKGND:
      // Claims the erasing as done: paint fills the whole area, and a separate erase would
      // flicker.
      return 1;
    case WM_DRAWITEM:
      self->drawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kButtonId && HIWORD(wParam) == BN_CLICKED && self->onReturn_) self->onReturn_();
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace larkspan::webview2
