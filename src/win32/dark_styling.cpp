#include "win32/dark_styling.h"

#include <array>
#include <string>
#include <string_view>

#include "base/shell_identity.h"
#include "win32/hresult_text.h"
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

void setBrowserBackgroundColour(EventLog& log) {
  if (!::SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", kBrowserBackground.data())) {
    log.write(LogLevel::warning, "desktop",
              "the browser's default background could not be set (error " + std::to_string(::GetLastError()) + ")");
  }
}

void applyDarkTitleBar(HWND window, EventLog& log) {
  if (window == nullptr) {
    return;
  }
  const BOOL dark = TRUE;
  if (DynDwmSetWindowAttribute(window, kImmersiveDarkMode, &dark, sizeof dark) == S_OK) {
    return;
  }
  const HRESULT earlier = DynDwmSetWindowAttribute(window, kImmersiveDarkModeBefore20H1, &dark, sizeof dark);
  if (FAILED(earlier)) {
    log.write(LogLevel::warning, "desktop", "the dark window frame was refused: " + hresultText(earlier));
  }
}

void applyDarkWindowBackground(HWND window, EventLog& log) {
  if (window == nullptr) {
    return;
  }
  const HBRUSH brush = DynCreateSolidBrush(kShellBackgroundColorRef);
  if (brush == nullptr) {
    log.write(LogLevel::warning, "desktop", "the shell background's brush could not be made");
    return;
  }
  // The class's earlier brush may be none: only the thread's error tells a failure.
  ::SetLastError(ERROR_SUCCESS);
  if (DynSetClassLongPtrW(window, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush)) == 0 &&
      ::GetLastError() != ERROR_SUCCESS) {
    log.write(LogLevel::warning, "desktop",
              "the shell background's brush could not be set (error " + std::to_string(::GetLastError()) + ")");
    ::DeleteObject(brush);
    return;
  }
  if (!DynInvalidateRect(window, nullptr, TRUE)) {
    log.write(LogLevel::warning, "desktop",
              "the window could not be marked for repainting (error " + std::to_string(::GetLastError()) + ")");
  }
}

}  // namespace larkspan
