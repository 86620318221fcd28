#include "win32/dark_styling.h"

#include "win32/system_functions.h"

namespace larkspan {
namespace {

constexpr DWORD kImmersiveDarkMode = 20;
constexpr DWORD kImmersiveDarkModeBefore20H1 = 19;
constexpr COLORREF kShellBackground = 0x00110E0B;

}  // namespace

void setBrowserBackgroundColour() {
  ::SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", L"FF0B0E11");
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
  const HBRUSH brush = DynCreateSolidBrush(kShellBackground);
  if (brush == nullptr) {
    return;
  }
  DynSetClassLongPtrW(window, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush));
  DynInvalidateRect(window, nullptr, TRUE);
}

}  // namespace larkspan
