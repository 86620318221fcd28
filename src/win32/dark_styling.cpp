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
  if (win32api::DwmSetWindowAttribute(window, kImmersiveDarkMode, &dark, sizeof dark) == S_OK) {
    return;
  }
  win32api::DwmSetWindowAttribute(window, kImmersiveDarkModeBefore20H1, &dark, sizeof dark);
}

void applyDarkWindowBackground(HWND window) {
  if (window == nullptr) {
    return;
  }
  const HBRUSH brush = win32api::CreateSolidBrush(kShellBackground);
  if (brush == nullptr) {
    return;
  }
  win32api::SetClassLongPtrW(window, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush));
  win32api::InvalidateRect(window, nullptr, TRUE);
}

}  // namespace larkspan
