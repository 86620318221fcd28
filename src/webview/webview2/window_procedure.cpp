// The native window: its class, its creation and its messages.

#include <string>
#include <string_view>

#include "base/window_placement.h"
#include "webview/webview2/webview2_window.h"
#include "win32/wide_text.h"

namespace larkspan::webview2 {
namespace {

// What ends the session, as WM_ENDSESSION's flags tell it.
std::string_view sessionEndCause(LPARAM reason) {
  const auto flags = static_cast<ULONG_PTR>(reason);
  if ((flags & ENDSESSION_CLOSEAPP) != 0) return "the Restart Manager closes the program";
  if ((flags & ENDSESSION_LOGOFF) != 0) return "a logoff";
  return "a shutdown or restart";
}

}  // namespace

bool WebView2Window::registerWindowClass() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = &WebView2Window::windowProcedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // No background brush: the system erases with the class brush that the dark styling
  // sets, and with none before it.
  windowClass.hbrBackground = nullptr;
  windowClass.lpszClassName = kWindowClass;
  windowClass.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON,
                                                    GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON,
                                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool WebView2Window::createNativeWindow(const WindowOptions& options) {
  if (!registerWindowClass()) return false;
  const std::wstring title = toUtf16(options.title).value_or(std::wstring());
  int width = CW_USEDEFAULT;
  int height = CW_USEDEFAULT;
  int x = CW_USEDEFAULT;
  int y = CW_USEDEFAULT;
  if (options.width > 0 && options.height > 0) {
    // A new top-level window opens on the primary monitor.
    const MonitorMetrics metrics = monitorMetrics(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), nullptr);
    const WindowPlacement placement = placeWindow(
        metrics.workArea, metrics.dpi, PixelSize{static_cast<int>(options.width), static_cast<int>(options.height)},
        PixelSize{});
    width = placement.outer.width;
    height = placement.outer.height;
    if (options.centre) {
      x = placement.outer.left;
      y = placement.outer.top;
    }
  }
  HWND window = CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, x, y, width, height,
                                reinterpret_cast<HWND>(options.parentWindow), nullptr, GetModuleHandleW(nullptr), this);
  if (window == nullptr) return false;
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  return true;
}

LRESULT CALLBACK WebView2Window::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<WebView2Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<WebView2Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  // The window's last message: nothing after it reaches the object, which may go.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return self->handleMessage(message, wParam, lParam);
}

LRESULT WebView2Window::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kRunTasksMessage:
      runQueuedTasks();
      return 0;
    case WM_SIZE:
      noteNormalRect();
      onSize(wParam);
      return 0;
    case WM_TIMER:
      if (wParam != kHangTimer) return DefWindowProcW(window_, message, wParam, lParam);
      checkHangEnded();
      return 0;
    case WM_MOVE:
      noteNormalRect();
      if (controller_) succeeded(controller_->NotifyParentWindowPositionChanged(), "NotifyParentWindowPositionChanged");
      return 0;
    case WM_ACTIVATE: {
      // The default handling focuses the window itself; the browser takes it after.
      const LRESULT result = DefWindowProcW(window_, message, wParam, lParam);
      if (LOWORD(wParam) != WA_INACTIVE && autoFocus_) focusBrowser();
      return result;
    }
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      if (fixedSize_) {
        limits->ptMinTrackSize = limits->ptMaxTrackSize = POINT{fixedSize_->width, fixedSize_->height};
        return 0;
      }
      if (!minimumSize_ && !maximumSize_) return 0;
      const MonitorMetrics metrics = windowMetrics();
      if (minimumSize_) {
        const PixelSize minimum = scaleSizeLimit(metrics.workArea, metrics.dpi, *minimumSize_);
        limits->ptMinTrackSize = POINT{minimum.width, minimum.height};
      }
      if (maximumSize_)
        limits->ptMaxTrackSize = POINT{scaleToDpi(maximumSize_->width, metrics.dpi),
                                       scaleToDpi(maximumSize_->height, metrics.dpi)};
      return 0;
    }
    case WM_DPICHANGED: {
      // The new DPI first: the move below asks for the limits, which scale with it.
      announcedDpi_ = HIWORD(wParam);
      // The system's suggestion keeps the window's size in 96-DPI units on the new monitor.
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_QUERYENDSESSION:
      // Nothing the user made waits here to be saved, and a trading program never holds
      // up a logout, a shutdown or the Restart Manager's close (ENDSESSION_CLOSEAPP).
      return TRUE;
    case WM_ENDSESSION:
      // An end called off changes nothing; a second window closes with the main one.
      if (wParam != FALSE && mainWindow_ == nullptr) endWithSession(lParam);
      return 0;
    case WM_DESTROY:
      // Every browser is closed before its window goes. The main window's close ends
      // the program, and its second windows with it; a second window's ends its
      // browser alone.
      if (mainWindow_ == nullptr) closeSecondWindows();
      KillTimer(window_, kHangTimer);
      subscriptions_.clear();
      if (controller_) succeeded(controller_->Close(), "Close");
      if (mainWindow_ == nullptr) {
        keepPlacement();
        PostQuitMessage(0);
      } else {
        dropClosedSecondWindow();
      }
      return 0;
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

// Once this message returns the process may end at any moment, so nothing waits for the
// message loop: the window closes now as the user's close closes it (WM_DESTROY: its
// second windows and browsers closed, its place kept), then the program's end runs.
void WebView2Window::endWithSession(LPARAM reason) {
  log().write(LogLevel::info, "start",
              "the session ends (" + std::string(sessionEndCause(reason)) +
                  "): the program closes as by the user's close");
  if (!DestroyWindow(window_)) {
    log().write(LogLevel::error, "webview2",
                "DestroyWindow failed at the session's end: error " + std::to_string(GetLastError()));
  }
  sessionEnded();
}

void WebView2Window::noteNormalRect() {
  if (window_ == nullptr || IsZoomed(window_) || IsIconic(window_)) return;
  RECT rect{};
  if (GetWindowRect(window_, &rect))
    normal_ = PixelRect{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// The rectangle is the outer one, as GetWindowRect and SetWindowPos count it.
void WebView2Window::applyPlacement(const RestoredPlacement& placement) {
  const PixelRect& r = placement.normal;
  // A move onto a monitor of another DPI brings WM_DPICHANGED, whose suggestion scales
  // the old size: once on the monitor, the rectangle is set again as it was kept.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SetWindowPos(window_, nullptr, r.left, r.top, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT now{};
    if (!GetWindowRect(window_, &now) ||
        PixelRect{now.left, now.top, now.right - now.left, now.bottom - now.top} == r) {
      break;
    }
  }
  normal_ = r;
  if (placement.maximised) ShowWindow(window_, SW_MAXIMIZE);
}

std::optional<SavedPlacement> WebView2Window::currentPlacement() {
  if (window_ == nullptr) return std::nullopt;
  noteNormalRect();
  if (normal_.width <= 0 || normal_.height <= 0) return std::nullopt;
  WINDOWPLACEMENT shown{};
  shown.length = sizeof shown;
  const bool maximised = IsZoomed(window_) || (IsIconic(window_) && GetWindowPlacement(window_, &shown) &&
                                               (shown.flags & WPF_RESTORETOMAXIMIZED) != 0);
  const RECT rect{normal_.left, normal_.top, normal_.left + normal_.width, normal_.top + normal_.height};
  const std::optional<MonitorArea> monitor = monitorAreaOf(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST));
  if (!monitor) return std::nullopt;
  return describePlacement(normal_, maximised, *monitor, true);
}

// A later start allowed this process the foreground (AllowSetForegroundWindow); the
// activation then gives the browser the focus (WM_ACTIVATE).
void WebView2Window::raiseWindow() {
  if (window_ == nullptr) return;
  if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
  SetForegroundWindow(window_);
}

}  // namespace larkspan::webview2
