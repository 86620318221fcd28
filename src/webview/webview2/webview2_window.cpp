// The WebViewWindow on WebView2: one top-level Win32 window whose client area a
// WebView2 controller fills.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "webview/webview2/com_object.h"
#include "webview/webview2/runtime_loader.h"
#include "webview/webview2/webview2_com.h"
#include "webview/window_shell.h"
#include "win32/system_functions.h"
#include "win32/wide_text.h"

namespace larkspan {
namespace {

using namespace webview2;

constexpr wchar_t kWindowClass[] = L"LarkspanWebView2Window";
// Posted to the window for every queued task. A message to a window, unlike one to
// the thread, is dispatched by a message box's modal loop as well.
constexpr UINT kRunTasksMessage = WM_APP;
// The program's own icon, in its resources (larkspan.rc).
constexpr int kProgramIcon = 1;
// The channel of the bound globals to the host: WebView2's web messages.
constexpr std::string_view kPostExpression = "(m)=>window.chrome.webview.postMessage(m)";

using EnvironmentHandler = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                   iidCreateEnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;
using ControllerHandler = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                  iidCreateControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>;
using WebMessageHandler = Handler<ICoreWebView2WebMessageReceivedEventHandler, iidWebMessageReceivedEventHandler,
                                  ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;

// The browser's asynchronous start. The runtime's handlers write here, not into the
// window, so that a handler that comes after the window has given up touches nothing
// that is gone.
struct BrowserStart {
  bool finished = false;
  ICoreWebView2Controller* controller = nullptr;  // set on success; one reference
};

// The outer size for a client area, with the frame metrics of the window's DPI where
// the system knows per-monitor DPI.
SIZE outerSizeFor(HWND window, int clientWidth, int clientHeight) {
  RECT rect{0, 0, clientWidth, clientHeight};
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const auto extendedStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  const UINT dpi = DynGetDpiForWindow(window);
  if (dpi == 0 || !DynAdjustWindowRectExForDpi(&rect, style, FALSE, extendedStyle, dpi)) {
    rect = RECT{0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&rect, style, FALSE, extendedStyle);
  }
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

class WebView2Window final : public WindowShell {
 public:
  WebView2Window() : WindowShell(kPostExpression) {}

  NativeHandle nativeHandle() override {
    LARKSPAN_CHECK_THREAD(uiThread_);
    return reinterpret_cast<NativeHandle>(window_);
  }
  void runMessageLoop() override;
  void closeWindow() override;

 private:
  // Creates and shows the window, then starts the browser and pumps messages until it
  // is ready. False when the browser could not be started; the window is gone then.
  bool createView(const WindowOptions& options) override;
  void wakeUiThread() override { PostMessageW(window_, kRunTasksMessage, 0, 0); }
  void resizeWindow(int width, int height, SizeHint hint) override;
  // WebView2 has no choice of frames; a frame has no channel to the host, so a binding
  // stub there reaches nothing.
  bool addScriptAtDocumentStart(const std::string& script, bool topFrameOnly) override;
  void loadString(const std::string& html) override;
  void navigateTo(const std::string& url) override;
  void runScript(const std::string& script) override;

  static bool registerWindowClass();
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  bool createNativeWindow(const WindowOptions& options);
  bool startBrowser(const std::wstring& userDataFolder);
  bool setUpBrowser(bool developerMode);
  void fitBrowserToClientArea();
  void focusBrowser();
  HRESULT onWebMessage(ICoreWebView2WebMessageReceivedEventArgs* arguments);
  void giveUp();

  // Written once on the UI thread before createWindow returns; read by posting threads
  // only after that.
  HWND window_ = nullptr;
  bool autoFocus_ = true;
  ICoreWebView2Controller* controller_ = nullptr;  // held until the process ends
  ICoreWebView2* webView_ = nullptr;               // held until the process ends
  std::optional<SIZE> minimumSize_;
  std::optional<SIZE> maximumSize_;
};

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

bool WebView2Window::createView(const WindowOptions& options) {
  autoFocus_ = options.autoFocus;
  const auto userDataFolder = toUtf16(options.userDataFolder);
  if (!userDataFolder || !createNativeWindow(options)) return false;
  if (!startBrowser(*userDataFolder) || !setUpBrowser(options.developerMode)) {
    giveUp();
    return false;
  }
  fitBrowserToClientArea();
  if (autoFocus_) focusBrowser();
  return true;
}

bool WebView2Window::createNativeWindow(const WindowOptions& options) {
  if (!registerWindowClass()) return false;
  const std::wstring title = toUtf16(options.title).value_or(std::wstring());
  const int width = options.width > 0 ? static_cast<int>(options.width) : CW_USEDEFAULT;
  const int height = options.height > 0 ? static_cast<int>(options.height) : CW_USEDEFAULT;
  int x = CW_USEDEFAULT;
  int y = CW_USEDEFAULT;
  if (options.centre && options.width > 0 && options.height > 0) {
    x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  }
  HWND window = CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, x, y, width, height,
                                reinterpret_cast<HWND>(options.parentWindow), nullptr, GetModuleHandleW(nullptr),
                                this);
  if (window == nullptr) return false;
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  return true;
}

bool WebView2Window::startBrowser(const std::wstring& userDataFolder) {
  auto start = std::make_shared<BrowserStart>();
  HWND window = window_;
  auto* onEnvironment =
      new EnvironmentHandler([start, window](HRESULT result, ICoreWebView2Environment* environment) {
        // The environment is used through the interface the shell declares, asked for
        // first; the reference is held until the process ends, as the browser is.
        ICoreWebView2Environment* usable = nullptr;
        if (SUCCEEDED(result) && environment != nullptr &&
            SUCCEEDED(environment->QueryInterface(iidEnvironment, reinterpret_cast<void**>(&usable))) &&
            usable != nullptr) {
          auto* onController = new ControllerHandler([start](HRESULT created, ICoreWebView2Controller* controller) {
            if (SUCCEEDED(created) && controller != nullptr) {
              controller->AddRef();
              start->controller = controller;
            }
            start->finished = true;
            return S_OK;
          });
          const HRESULT requested = usable->CreateCoreWebView2Controller(window, onController);
          onController->Release();
          if (SUCCEEDED(requested)) return S_OK;
        }
        start->finished = true;
        return S_OK;
      });
  const HRESULT started = startEnvironmentCreation(userDataFolder, onEnvironment);
  onEnvironment->Release();
  if (FAILED(started)) return false;
  // The runtime answers through this thread's messages. A WM_QUIT here means the
  // window was closed before the browser was ready.
  MSG message;
  while (!start->finished) {
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  controller_ = start->controller;
  start->controller = nullptr;
  return controller_ != nullptr;
}

bool WebView2Window::setUpBrowser(bool developerMode) {
  if (FAILED(controller_->get_CoreWebView2(&webView_)) || webView_ == nullptr) return false;
  if (!developerMode) {
    ICoreWebView2Settings* settings = nullptr;
    if (FAILED(webView_->get_Settings(&settings)) || settings == nullptr) return false;
    const bool applied = SUCCEEDED(settings->put_AreDevToolsEnabled(FALSE)) &&
                         SUCCEEDED(settings->put_AreDefaultContextMenusEnabled(FALSE));
    settings->Release();
    // A window whose developer tools cannot be switched off is not handed out.
    if (!applied) return false;
  }
  auto* onMessage = new WebMessageHandler([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* arguments) {
    return onWebMessage(arguments);
  });
  EventRegistrationToken token{};
  const HRESULT added = webView_->add_WebMessageReceived(onMessage, &token);
  onMessage->Release();
  return SUCCEEDED(added);
}

// The window gives up before it was handed out: it leaves the screen without ending
// the thread's message loop, since the start-failure box runs its own loop next.
void WebView2Window::giveUp() {
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
  if (controller_ != nullptr) controller_->Close();
}

HRESULT WebView2Window::onWebMessage(ICoreWebView2WebMessageReceivedEventArgs* arguments) {
  LPWSTR text = nullptr;
  // Only the bindings' own stubs post, and they post texts; anything else is dropped.
  if (arguments == nullptr || FAILED(arguments->TryGetWebMessageAsString(&text)) || text == nullptr) return S_OK;
  const std::string message = toUtf8(std::wstring_view(text));
  CoTaskMemFree(text);
  receivePageMessage(message);
  return S_OK;
}

void WebView2Window::fitBrowserToClientArea() {
  if (controller_ == nullptr) return;
  RECT client{};
  GetClientRect(window_, &client);
  controller_->put_Bounds(client);
}

void WebView2Window::focusBrowser() {
  if (controller_ != nullptr) controller_->MoveFocus(moveFocusReasonProgrammatic);
}

LRESULT CALLBACK WebView2Window::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<WebView2Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<WebView2Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return self->handleMessage(message, wParam, lParam);
}

LRESULT WebView2Window::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kRunTasksMessage:
      runQueuedTasks();
      return 0;
    case WM_SIZE:
      fitBrowserToClientArea();
      return 0;
    case WM_MOVE:
      if (controller_ != nullptr) controller_->NotifyParentWindowPositionChanged();
      return 0;
    case WM_ACTIVATE: {
      // The default handling focuses the window itself; the browser takes it after.
      const LRESULT result = DefWindowProcW(window_, message, wParam, lParam);
      if (LOWORD(wParam) != WA_INACTIVE && autoFocus_) focusBrowser();
      return result;
    }
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      if (minimumSize_) limits->ptMinTrackSize = POINT{minimumSize_->cx, minimumSize_->cy};
      if (maximumSize_) limits->ptMaxTrackSize = POINT{maximumSize_->cx, maximumSize_->cy};
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

void WebView2Window::resizeWindow(int width, int height, SizeHint hint) {
  if (width <= 0 || height <= 0) return;
  switch (hint) {
    case SizeHint::minimum:
      minimumSize_ = SIZE{width, height};
      return;
    case SizeHint::maximum:
      maximumSize_ = SIZE{width, height};
      return;
    case SizeHint::fixed: {
      const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
      SetWindowLongPtrW(window_, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_THICKFRAME | WS_MAXIMIZEBOX));
      break;
    }
    case SizeHint::none:
      break;
  }
  const SIZE outer = outerSizeFor(window_, width, height);
  UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
  if (hint == SizeHint::fixed) {
    minimumSize_ = outer;
    maximumSize_ = outer;
    flags |= SWP_FRAMECHANGED;
  }
  SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy, flags);
}

bool WebView2Window::addScriptAtDocumentStart(const std::string& script, bool) {
  const auto wide = toUtf16(script);
  return wide && SUCCEEDED(webView_->AddScriptToExecuteOnDocumentCreated(wide->c_str(), nullptr));
}

void WebView2Window::loadString(const std::string& html) {
  if (const auto wide = toUtf16(html)) webView_->NavigateToString(wide->c_str());
}

void WebView2Window::navigateTo(const std::string& url) {
  if (const auto wide = toUtf16(url)) webView_->Navigate(wide->c_str());
}

void WebView2Window::runScript(const std::string& script) {
  if (const auto wide = toUtf16(script)) webView_->ExecuteScript(wide->c_str(), nullptr);
}

void WebView2Window::runMessageLoop() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void WebView2Window::closeWindow() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (IsWindow(window_)) PostMessageW(window_, WM_CLOSE, 0, 0);
}

}  // namespace

std::shared_ptr<WebViewWindow> createWindow(const WindowOptions& options) {
  auto window = std::make_shared<WebView2Window>();
  if (!window->open(options)) return nullptr;
  return window;
}

}  // namespace larkspan
