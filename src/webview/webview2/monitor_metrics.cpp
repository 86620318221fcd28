// Where a window may go: its monitor's work area and DPI, and what its frame adds.

#include "webview/webview2/webview2_window.h"
#include "win32/system_functions.h"

namespace larkspan::webview2 {

// Grows an empty rectangle by the frame, so the result sums the borders of both sides: -8, -31, 8,
// 8 gives 16 by 39. The FALSE arguments leave out a menu bar.
PixelSize frameSizeFor(HWND window, UINT dpi) {
  RECT rect{0, 0, 0, 0};
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const auto extendedStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  if (dpi == 0 || !DynAdjustWindowRectExForDpi(&rect, style, FALSE, extendedStyle, dpi)) {
    // Cleared again so that nothing a failed call left in it is added to the frame.
    rect = RECT{0, 0, 0, 0};
    AdjustWindowRectEx(&rect, style, FALSE, extendedStyle);
  }
  return PixelSize{rect.right - rect.left, rect.bottom - rect.top};
}

MonitorMetrics monitorMetrics(HMONITOR monitor, HWND window) {
  MonitorMetrics metrics;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor != nullptr && GetMonitorInfoW(monitor, &info)) {
    const RECT& work = info.rcWork;
    metrics.workArea = PixelRect{work.left, work.top, work.right - work.left, work.bottom - work.top};
  } else {
    // Without a monitor to ask, the primary screen's full size stands in, taskbar included.
    metrics.workArea = PixelRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  if (window != nullptr) metrics.dpi = DynGetDpiForWindow(window);
  UINT dpiX = 0;
  UINT dpiY = 0;
  // The monitor's DPI is asked for only while the window gave none; if this fails too, the DPI
  // stays 0 for the caller to handle.
  if (metrics.dpi == 0 && monitor != nullptr && SUCCEEDED(DynGetDpiForMonitor(monitor, 0, &dpiX, &dpiY)))
    metrics.dpi = dpiY;
  return metrics;
}

MonitorMetrics metricsOfWindow(HWND window) {
  return monitorMetrics(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), window);
}

std::optional<MonitorArea> monitorAreaOf(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  const RECT& b = info.rcMonitor;
  const RECT& w = info.rcWork;
  const UINT dpi = monitorMetrics(monitor, nullptr).dpi;
  return MonitorArea{{b.left, b.top, b.right - b.left, b.bottom - b.top},
                     {w.left, w.top, w.right - w.left, w.bottom - w.top},
                     dpi == 0 ? kBaseDpi : dpi,
                     (info.dwFlags & MONITORINFOF_PRIMARY) != 0};
}

std::vector<MonitorArea> WebView2Window::monitorAreas() {
  std::vector<MonitorArea> monitors;
  // The callback runs before EnumDisplayMonitors returns, so handing it the address of the local
  // list is sound. A monitor that can't be read is skipped, and TRUE keeps the enumeration going.
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, RECT*, LPARAM list) -> BOOL {
        if (const auto area = monitorAreaOf(monitor))
          reinterpret_cast<std::vector<MonitorArea>*>(list)->push_back(*area);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

MonitorMetrics WebView2Window::windowMetrics() const {
  MonitorMetrics metrics = metricsOfWindow(window_);
  // A nonzero announced DPI replaces the one just read; the work area is still that of the monitor
  // nearest the window.
  if (announcedDpi_ != 0) metrics.dpi = announcedDpi_;
  return metrics;
}

}  // namespace larkspan::webview2
