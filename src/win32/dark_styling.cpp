#include "win32/dark_styling.h"

#include <array>
#include <string_view>

#include "base/shell_identity.h"
#include "win32/system_functions.h"

namespace larkspan {
namespace {

constexpr DWORD kImmersiveDarkMode = 20;
constexpr DWORD kImmersiveDarkModeBefore20H1 = 19;

// GDI's 0x00BBGGRR.
constexpr COLORREF colorRefOf(RgbColour colour) {
  return static_cast<COLORREF>(colour.red) | (static_cast<COLORREF>(colour.green) << 8) |
         (static_cast<COLORREF>(colour.blue) << 16);
}

// The runtime's "AARRGGBB" in hexadecimal, fully opaque: a transparent default would
// show the window behind the browser.
constexpr std::array<wchar_t, 9> browserBackgroundOf(RgbColour colour) {
  const std::array<wchar_t, 6> digits = hexDigitsOf<wchar_t>(colour);
  return {L'F', L'F', digits[0], digits[1], digits[2], digits[3], digits[4], digits[5], L'\0'};
}

constexpr COLORREF kShellBackgroundColorRef = colorRefOf(kShellBackground);
constexpr std::array<wchar_t, 9> kBrowserBackground = browserBackgroundOf(kShellBackground);

static_assert(kShellBackgroundColorRef == 0x00110E0B);
static_assert(std::wstring_view(kBrowserBackground.data()) == L"FF0B0E11");
static_assert(colorRefOf({0x12, 0x34, 0x56}) == 0x00563412, "red must be the low byte");
static_assert(std::wstring_view(browserBackgroundOf({0xAB, 0xCD, 0xEF}).data()) == L"FFABCDEF");

}  // namespace

void setBrowserBackgroundColour() {
  ::SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", kBrowserBackground.data());
}

void applyDarkTitleBar(HWND window) {
  if (window == nullptr) {
    return;
  }
  const BOOL dark = TRUE;
  if (DynDwmSetWindowAttribute(window, kImmersiveDarkMode, &dark, sizeof dark) == S_OK) {
    return;
  }
  DynDwmSetWindowAttribute(window, kImmersiveDarkModeBefore20H1, &dark, sizeof dark);
}

void applyDarkWindowBackground(HWND window) {
  if (window == nullptr) {
    return;
  }
  const HBRUSH brush = DynCreateSolidBrush(kShellBackgroundColorRef);
  if (brush == nullptr) {
    return;
  }
  DynSetClassLongPtrW(window, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush));
  DynInvalidateRect(window, nullptr, TRUE);
}

}  // namespace larkspan
