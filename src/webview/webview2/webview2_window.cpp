// The WebViewWindow on WebView2: one top-level Win32 window whose client area a
// WebView2 controller fills.

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/shell_identity.h"
#include "base/window_placement.h"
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
using NavigationStartingHandler =
    Handler<ICoreWebView2NavigationStartingEventHandler, iidNavigationStartingEventHandler, ICoreWebView2*,
            ICoreWebView2NavigationStartingEventArgs*>;
using NavigationCompletedHandler =
    Handler<ICoreWebView2NavigationCompletedEventHandler, iidNavigationCompletedEventHandler, ICoreWebView2*,
            ICoreWebView2NavigationCompletedEventArgs*>;
using ProcessFailedHandler = Handler<ICoreWebView2ProcessFailedEventHandler, iidProcessFailedEventHandler,
                                     ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using WebMessageHandler = Handler<ICoreWebView2WebMessageReceivedEventHandler, iidWebMessageReceivedEventHandler,
                                  ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using AddScriptHandler = Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                 iidAddScriptCompletedHandler, HRESULT, LPCWSTR>;
using NewWindowRequestedHandler = Handler<ICoreWebView2NewWindowRequestedEventHandler, IID_IUnknown, ICoreWebView2*,
                                          ICoreWebView2NewWindowRequestedEventArgs*>;
using WindowCloseRequestedHandler =
    Handler<ICoreWebView2WindowCloseRequestedEventHandler, IID_IUnknown, ICoreWebView2*, IUnknown*>;
// No published IID: the handler answers IUnknown alone (webview2_com.h).
using PermissionRequestedHandler = Handler<ICoreWebView2PermissionRequestedEventHandler, IID_IUnknown, ICoreWebView2*,
                                           ICoreWebView2PermissionRequestedEventArgs*>;

// A WebView2 permission kind in the launch layer's words.
PermissionKind permissionKindOf(PermissionRequestKind kind) {
  switch (kind) {
    case permissionKindMicrophone:
      return PermissionKind::microphone;
    case permissionKindCamera:
      return PermissionKind::camera;
    case permissionKindGeolocation:
      return PermissionKind::location;
    case permissionKindNotifications:
      return PermissionKind::notifications;
    case permissionKindClipboardRead:
      return PermissionKind::clipboardRead;
    case permissionKindUnknownPermission:
    case permissionKindOtherSensors:
      return PermissionKind::other;
  }
  return PermissionKind::other;
}

using StartClock = std::chrono::steady_clock;

// How long the runtime has to make the browser and take its first document's scripts:
// one that has not called back by then is not going to. Test builds read a shorter one
// from LARKSPAN_TEST_START_LIMIT_MS; shipped builds read no settings.
StartClock::duration startLimit() {
#if LARKSPAN_TEST_START_LIMIT_FROM_ENVIRONMENT
  if (const char* chosen = std::getenv("LARKSPAN_TEST_START_LIMIT_MS"); chosen != nullptr && *chosen != '\0') {
    return std::chrono::milliseconds(std::strtol(chosen, nullptr, 10));
  }
#endif
  return std::chrono::minutes(1);
}

// How a wait on the runtime's answers ended: failed when the deadline passed first (or,
// for the browser's start, when the runtime reported a failure).
enum class WaitEnd { done, closed, failed };

// Dispatches this thread's messages, through which the runtime answers, until `done`
// holds. A WM_QUIT means the window was closed; it is taken from the queue.
WaitEnd pumpMessagesUntil(const std::function<bool()>& done, StartClock::time_point deadline, int* quitCode) {
  MSG message;
  while (!done()) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        if (quitCode != nullptr) *quitCode = static_cast<int>(message.wParam);
        return WaitEnd::closed;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
      if (done()) return WaitEnd::done;
    }
    const auto now = StartClock::now();
    if (now >= deadline) return WaitEnd::failed;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  return WaitEnd::done;
}

// The browser's asynchronous start. The runtime's handlers write here, not into the
// window, so that a handler that comes after the window has given up touches nothing
// that is gone.
struct BrowserStart {
  bool finished = false;
  ICoreWebView2Controller* controller = nullptr;    // set on success; one reference
  ICoreWebView2Environment* environment = nullptr;  // the one it came from; held until the process ends
};

// The document scripts a browser has not answered for yet, and what waits for them.
struct ScriptWait {
  int pending = 0;
  std::function<void()> whenTaken;  // runs once, when the last is answered
};

// WebView2 calls a render process unresponsive only after it has not answered for
// longer than the shell waits before asking.
constexpr std::chrono::milliseconds kRenderProcessUnresponsiveAfter{10000};

// What a failed navigation was, in the recovery's words; none for one that was stopped
// (a new navigation, the page's own window.stop) or answered by the server (a sign-in it
// asks for, an error status: its own page shows).
std::optional<LoadFailure> classifyWebError(WebErrorStatus status) {
  switch (status) {
    case webErrorStatusCertificateCommonNameIsIncorrect:
    case webErrorStatusCertificateExpired:
    case webErrorStatusClientCertificateContainsErrors:
    case webErrorStatusCertificateRevoked:
    case webErrorStatusCertificateIsInvalid:
      return LoadFailure::secureConnectionFailed;
    case webErrorStatusDisconnected:
    case webErrorStatusHostNameNotResolved:
      return LoadFailure::noNetwork;
    case webErrorStatusServerUnreachable:
    case webErrorStatusTimeout:
    case webErrorStatusErrorHttpInvalidServerResponse:
    case webErrorStatusConnectionAborted:
    case webErrorStatusConnectionReset:
    case webErrorStatusCannotConnect:
    case webErrorStatusRedirectFailed:
    case webErrorStatusUnexpectedError:
      return LoadFailure::serverNotAnswering;
    case webErrorStatusUnknown:
    case webErrorStatusOperationCanceled:
    case webErrorStatusValidAuthenticationCredentialsRequired:
    case webErrorStatusValidProxyAuthenticationRequired:
      return std::nullopt;
  }
  return std::nullopt;
}

bool isWebAddress(std::wstring_view uri) { return uri.rfind(L"https://", 0) == 0 || uri.rfind(L"http://", 0) == 0; }

// What the frame adds to a client area, with the frame metrics of `dpi` where the
// system knows per-monitor DPI.
PixelSize frameSizeFor(HWND window, UINT dpi) {
  RECT rect{0, 0, 0, 0};
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const auto extendedStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  if (dpi == 0 || !DynAdjustWindowRectExForDpi(&rect, style, FALSE, extendedStyle, dpi)) {
    rect = RECT{0, 0, 0, 0};
    AdjustWindowRectEx(&rect, style, FALSE, extendedStyle);
  }
  return PixelSize{rect.right - rect.left, rect.bottom - rect.top};
}

// A monitor's work area (the screen less the taskbar) and its DPI; 0 for a DPI the
// system does not say, which placeWindow takes as 100 %.
struct MonitorMetrics {
  PixelRect workArea;
  UINT dpi = 0;
};

// The window's own DPI where it has one (it follows the window to another monitor),
// else the monitor's.
MonitorMetrics monitorMetrics(HMONITOR monitor, HWND window) {
  MonitorMetrics metrics;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor != nullptr && GetMonitorInfoW(monitor, &info)) {
    const RECT& work = info.rcWork;
    metrics.workArea = PixelRect{work.left, work.top, work.right - work.left, work.bottom - work.top};
  } else {
    metrics.workArea = PixelRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  if (window != nullptr) metrics.dpi = DynGetDpiForWindow(window);
  UINT dpiX = 0;
  UINT dpiY = 0;
  if (metrics.dpi == 0 && monitor != nullptr && SUCCEEDED(DynGetDpiForMonitor(monitor, 0, &dpiX, &dpiY)))
    metrics.dpi = dpiY;
  return metrics;
}

MonitorMetrics metricsOfWindow(HWND window) {
  return monitorMetrics(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), window);
}

class WebView2Window final : public WindowShell {
 public:
  WebView2Window() : WindowShell(kPostExpression) {}
  // The system's notification ends before the object it calls: the cancel waits for a
  // callback under way.
  ~WebView2Window() override {
    if (networkWatch_ != nullptr) DynCancelMibChangeNotify2(networkWatch_);
  }

  NativeHandle nativeHandle() override {
    LARKSPAN_CHECK_THREAD(uiThread_);
    return reinterpret_cast<NativeHandle>(window_);
  }
  void runMessageLoop() override;
  void closeWindow() override;
  bool closedWhileStarting() const { return closedWhileStarting_; }

  // ----- windows the page asks for
  // The runtime's question for a new window: a second window of this one, or Handled
  // with no window for a request the policy sent elsewhere or dropped.
  HRESULT onNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* arguments);
  // A second window of this one, on this window's environment (the same profile),
  // cascaded from it; `done` gets its browser once it holds every binding and document
  // script, before it shows any document, or null when it could not be made.
  void openSecondWindow(PixelSize clientSize, std::function<void(ICoreWebView2*)> done);
  bool createSecondNativeWindow(HWND opener, PixelSize clientSize);

 private:
  // Creates and shows the window, then starts the browser and pumps messages until it
  // is ready. False when the browser could not be started or the window was closed
  // first; the window is gone then.
  bool createView(const WindowOptions& options) override;
  void wakeUiThread() override { PostMessageW(window_, kRunTasksMessage, 0, 0); }
  void resizeWindow(int width, int height, SizeHint hint) override;
  // WebView2 has no choice of frames; a frame has no channel to the host, so a binding
  // stub there reaches nothing.
  bool addScriptAtDocumentStart(const std::string& script, bool topFrameOnly) override;
  void loadString(const std::string& html) override;
  void navigateTo(const std::string& url) override;
  void runScript(const std::string& script) override;
  void loadErrorPage(const std::string& html, const std::string& failedUrl) override;
  void reloadView() override;
  bool watchPage();
  HRESULT onNavigationStarting(ICoreWebView2NavigationStartingEventArgs* arguments);
  HRESULT onNavigationCompleted(ICoreWebView2NavigationCompletedEventArgs* arguments);
  HRESULT onProcessFailed(ICoreWebView2ProcessFailedEventArgs* arguments);
  bool watchPermissions();
  HRESULT onPermissionRequested(ICoreWebView2PermissionRequestedEventArgs* arguments);
  void rebuildBrowser();
  void watchNetwork();
  static void WINAPI onIpInterfaceChange(void* context, void* row, int type);
  void hidePicture();
  void showPicture();

  static bool registerWindowClass();
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // The work area of the window's monitor, at the window's DPI.
  MonitorMetrics windowMetrics() const {
    MonitorMetrics metrics = metricsOfWindow(window_);
    if (announcedDpi_ != 0) metrics.dpi = announcedDpi_;
    return metrics;
  }
  bool createNativeWindow(const WindowOptions& options);
  WaitEnd startBrowser(const std::wstring& userDataFolder);
  // The document scripts come into effect only once the runtime has answered for each:
  // no navigation starts before that, or its document could miss them. False when the
  // window was closed meanwhile or the browser is gone; nothing is to be navigated then.
  bool waitForDocumentScripts();
  bool setUpBrowser(bool developerMode);
  void fitBrowserToClientArea();
  void focusBrowser();
  HRESULT onWebMessage(ICoreWebView2WebMessageReceivedEventArgs* arguments);
  void giveUp();

  // Written once on the UI thread before createWindow returns; read by posting threads
  // only after that.
  HWND window_ = nullptr;
  bool autoFocus_ = true;
  ICoreWebView2Controller* controller_ = nullptr;  // held until the process ends or the browser fails
  ICoreWebView2* webView_ = nullptr;               // held as the controller is
  // What a browser made anew needs: the same profile, settings and page.
  std::wstring userDataFolder_;
  bool developerMode_ = false;
  std::string shownUrl_;
  bool rebuilding_ = false;
  bool closedWhileStarting_ = false;
  // The start's deadline, and the document scripts the current browser has not answered
  // for yet (shared with their handlers, which may come after a rebuild).
  StartClock::time_point startDeadline_{};
  std::shared_ptr<ScriptWait> scriptsPending_ = std::make_shared<ScriptWait>();
  ICoreWebView2Environment* environment_ = nullptr;  // held until the process ends
  bool secondWindow_ = false;                        // a window a page opened: its close ends nothing else
  HANDLE networkWatch_ = nullptr;                    // the IP interface notification
  // Our own documents (the splash page, the connection page) by their navigation: the
  // next navigation to start after we asked for one is it.
  bool ownNavigationAsked_ = false;
  std::optional<UINT64> ownNavigation_;
  std::string startingUrl_;  // the web address the current navigation is for
  bool errorPageAsked_ = false;
  bool errorPageShown_ = false;
  std::string errorPageUrl_;  // the URL the connection page stands for
  // Limits on the outer size in 96-DPI units, scaled to the window's monitor whenever
  // the system asks; a fixed size is in pixels.
  std::optional<PixelSize> minimumSize_;
  std::optional<PixelSize> maximumSize_;
  std::optional<PixelSize> fixedSize_;
  // The DPI that the last WM_DPICHANGED announced: the window's from then on, even where
  // the system's own answer lags behind the message.
  UINT announcedDpi_ = 0;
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
  developerMode_ = options.developerMode;
  const auto userDataFolder = toUtf16(options.userDataFolder);
  if (!userDataFolder || !createNativeWindow(options)) return false;
  userDataFolder_ = *userDataFolder;
  const WaitEnd started = startBrowser(*userDataFolder);
  closedWhileStarting_ = started == WaitEnd::closed;
  if (started != WaitEnd::done || !setUpBrowser(options.developerMode)) {
    giveUp();
    return false;
  }
  fitBrowserToClientArea();
  if (autoFocus_) focusBrowser();
  watchNetwork();
  return true;
}

HRESULT WebView2Window::onNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* arguments) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (arguments == nullptr) return S_OK;
  std::string url;
  LPWSTR uri = nullptr;
  if (SUCCEEDED(arguments->get_Uri(&uri)) && uri != nullptr) {
    url = toUtf8(std::wstring_view(uri));
    CoTaskMemFree(uri);
  }
  // Handled with no window: nothing opens, not even the engine's own bare window.
  if (!opensSecondWindow({url})) return arguments->put_Handled(TRUE);
  NewWindowFeatures features;
  ICoreWebView2WindowFeatures* asked = nullptr;
  if (SUCCEEDED(arguments->get_WindowFeatures(&asked)) && asked != nullptr) {
    BOOL hasSize = FALSE;
    UINT32 width = 0;
    UINT32 height = 0;
    if (SUCCEEDED(asked->get_HasSize(&hasSize)) && hasSize && SUCCEEDED(asked->get_Width(&width)) &&
        SUCCEEDED(asked->get_Height(&height))) {
      features.width = static_cast<int>(std::min<UINT32>(width, INT32_MAX));
      features.height = static_cast<int>(std::min<UINT32>(height, INT32_MAX));
    }
    asked->Release();
  }
  ICoreWebView2Deferral* deferral = nullptr;
  if (FAILED(arguments->GetDeferral(&deferral)) || deferral == nullptr) return arguments->put_Handled(TRUE);
  arguments->AddRef();
  openSecondWindow(secondWindowSize(features), [arguments, deferral](ICoreWebView2* view) {
    if (view != nullptr) {
      arguments->put_NewWindow(view);
    } else {
      arguments->put_Handled(TRUE);
    }
    deferral->Complete();
    deferral->Release();
    arguments->Release();
  });
  return S_OK;
}

void WebView2Window::openSecondWindow(PixelSize clientSize, std::function<void(ICoreWebView2*)> done) {
  auto second = std::make_shared<WebView2Window>();
  second->secondWindow_ = true;
  second->autoFocus_ = autoFocus_;
  second->developerMode_ = developerMode_;
  second->userDataFolder_ = userDataFolder_;
  second->environment_ = environment_;
  if (environment_ == nullptr || !second->createSecondNativeWindow(window_, clientSize)) {
    done(nullptr);
    return;
  }
  auto* onController = new ControllerHandler([this, second, done](HRESULT created,
                                                                  ICoreWebView2Controller* controller) {
    if (FAILED(created) || controller == nullptr) {
      second->giveUp();
      done(nullptr);
      return S_OK;
    }
    controller->AddRef();
    second->controller_ = controller;
    if (!second->setUpBrowser(developerMode_) || !equipSecondWindow(second)) {
      second->giveUp();
      done(nullptr);
      return S_OK;
    }
    second->fitBrowserToClientArea();
    ShowWindow(second->window_, SW_SHOWNORMAL);
    UpdateWindow(second->window_);
    if (second->autoFocus_) second->focusBrowser();
    // The runtime loads the page's request into the browser it is given: not before
    // the scripts are in effect.
    auto handOver = [second, done] { done(second->webView_); };
    if (second->scriptsPending_->pending == 0) {
      handOver();
    } else {
      second->scriptsPending_->whenTaken = std::move(handOver);
    }
    return S_OK;
  });
  const HRESULT requested = environment_->CreateCoreWebView2Controller(second->window_, onController);
  onController->Release();
  if (FAILED(requested)) {
    second->giveUp();
    done(nullptr);
  }
}

// Hidden until its browser is set up and dark: the page's first paint is on the shell's colour.
bool WebView2Window::createSecondNativeWindow(HWND opener, PixelSize clientSize) {
  if (!registerWindowClass()) return false;
  const std::wstring title = toUtf16(kCaption).value_or(std::wstring());
  RECT openerRect{};
  GetWindowRect(opener, &openerRect);
  const MonitorMetrics metrics = metricsOfWindow(opener);
  const PixelRect openerOuter{openerRect.left, openerRect.top, openerRect.right - openerRect.left,
                              openerRect.bottom - openerRect.top};
  const WindowPlacement placement = cascadeWindow(metrics.workArea, metrics.dpi, openerOuter, clientSize,
                                                  frameSizeFor(opener, metrics.dpi));
  const PixelRect& outer = placement.outer;
  return CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, outer.left, outer.top, outer.width,
                         outer.height, nullptr, nullptr, GetModuleHandleW(nullptr), this) != nullptr;
}

void WebView2Window::watchNetwork() {
  if (DynNotifyIpInterfaceChange(AF_UNSPEC, &WebView2Window::onIpInterfaceChange, this, FALSE, &networkWatch_) !=
      NO_ERROR) {
    networkWatch_ = nullptr;
  }
}

// On a thread of the system's: it only posts.
void WINAPI WebView2Window::onIpInterfaceChange(void* context, void*, int) {
  auto* self = static_cast<WebView2Window*>(context);
  self->postToUiThread([self] {
    if (PageEvents* events = self->pageEvents()) events->networkBack();
  });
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

WaitEnd WebView2Window::startBrowser(const std::wstring& userDataFolder) {
  startDeadline_ = StartClock::now() + startLimit();
  scriptsPending_ = std::make_shared<ScriptWait>();
  auto start = std::make_shared<BrowserStart>();
  HWND window = window_;
  auto* onEnvironment = new EnvironmentHandler([start, window](HRESULT result, ICoreWebView2Environment* environment) {
    // The environment is used through the interface the shell declares, asked for
    // first; the reference is held until the process ends, as the browser is.
    ICoreWebView2Environment* usable = nullptr;
    if (SUCCEEDED(result) && environment != nullptr &&
        SUCCEEDED(environment->QueryInterface(iidEnvironment, reinterpret_cast<void**>(&usable))) &&
        usable != nullptr) {
      start->environment = usable;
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
  if (FAILED(started)) return WaitEnd::failed;
  const WaitEnd end = pumpMessagesUntil([start] { return start->finished; }, startDeadline_, nullptr);
  controller_ = start->controller;
  start->controller = nullptr;
  if (start->environment != nullptr) environment_ = start->environment;
  if (end != WaitEnd::done) return end;
  return controller_ != nullptr ? WaitEnd::done : WaitEnd::failed;
}

bool WebView2Window::waitForDocumentScripts() {
  if (scriptsPending_->pending == 0) return true;
  int quitCode = 0;
  const auto pending = scriptsPending_;
  // A close meanwhile is for the window's own message loop, which ends on it.
  if (pumpMessagesUntil([pending] { return pending->pending == 0; }, startDeadline_, &quitCode) == WaitEnd::closed) {
    PostQuitMessage(quitCode);
    return false;
  }
  // The messages may have brought a failed browser process and its rebuild.
  return webView_ != nullptr;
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
  return SUCCEEDED(added) && watchPage() && watchPermissions();
}

// The page's events for the recovery: how each navigation ends, and its processes' failures.
bool WebView2Window::watchPage() {
  EventRegistrationToken token{};
  auto* onStarting = new NavigationStartingHandler([this](ICoreWebView2*,
                                                          ICoreWebView2NavigationStartingEventArgs* arguments) {
    return onNavigationStarting(arguments);
  });
  const HRESULT starting = webView_->add_NavigationStarting(onStarting, &token);
  onStarting->Release();
  auto* onCompleted = new NavigationCompletedHandler([this](ICoreWebView2*,
                                                            ICoreWebView2NavigationCompletedEventArgs* arguments) {
    return onNavigationCompleted(arguments);
  });
  const HRESULT completed = webView_->add_NavigationCompleted(onCompleted, &token);
  onCompleted->Release();
  auto* onFailed = new ProcessFailedHandler([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* arguments) {
    return onProcessFailed(arguments);
  });
  const HRESULT failed = webView_->add_ProcessFailed(onFailed, &token);
  onFailed->Release();
  auto* onNewWindow = new NewWindowRequestedHandler([this](ICoreWebView2*,
                                                           ICoreWebView2NewWindowRequestedEventArgs* arguments) {
    return onNewWindowRequested(arguments);
  });
  const HRESULT newWindow = webView_->add_NewWindowRequested(onNewWindow, &token);
  onNewWindow->Release();
  // WebView2 raises it only for a window a page's script opened; it closes alone.
  auto* onCloseRequested = new WindowCloseRequestedHandler([this](ICoreWebView2*, IUnknown*) {
    if (secondWindow_) closeWindow();
    return S_OK;
  });
  const HRESULT closeRequested = webView_->add_WindowCloseRequested(onCloseRequested, &token);
  onCloseRequested->Release();
  return SUCCEEDED(starting) && SUCCEEDED(completed) && SUCCEEDED(failed) && SUCCEEDED(newWindow) &&
         SUCCEEDED(closeRequested);
}

// ----- Permission requests: answered by the launch layer's policy.

bool WebView2Window::watchPermissions() {
  EventRegistrationToken token{};
  auto* onRequested = new PermissionRequestedHandler([this](ICoreWebView2*,
                                                            ICoreWebView2PermissionRequestedEventArgs* arguments) {
    return onPermissionRequested(arguments);
  });
  const HRESULT added = webView_->add_PermissionRequested(onRequested, &token);
  onRequested->Release();
  return SUCCEEDED(added);
}

// An answer that comes after the event returned (a question box from the task queue)
// holds the request with a deferral until then.
HRESULT WebView2Window::onPermissionRequested(ICoreWebView2PermissionRequestedEventArgs* arguments) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (arguments == nullptr) return S_OK;
  PermissionRequest request;
  LPWSTR uri = nullptr;
  if (SUCCEEDED(arguments->get_Uri(&uri)) && uri != nullptr) {
    request.origin = toUtf8(std::wstring_view(uri));
    CoTaskMemFree(uri);
  }
  PermissionRequestKind kind = permissionKindUnknownPermission;
  arguments->get_PermissionKind(&kind);
  request.kinds = {permissionKindOf(kind)};
  struct Pending {
    ICoreWebView2PermissionRequestedEventArgs* arguments;
    ICoreWebView2Deferral* deferral = nullptr;
    bool answered = false;
  };
  arguments->AddRef();
  const auto pending = std::make_shared<Pending>(Pending{arguments});
  askPermission(request, [pending](bool granted) {
    pending->arguments->put_State(granted ? permissionStateAllow : permissionStateDeny);
    if (pending->deferral != nullptr) {
      pending->deferral->Complete();
      pending->deferral->Release();
    }
    pending->arguments->Release();
    pending->answered = true;
  });
  if (!pending->answered && FAILED(arguments->GetDeferral(&pending->deferral))) pending->deferral = nullptr;
  return S_OK;
}

// ----- end of permission requests

HRESULT WebView2Window::onNavigationStarting(ICoreWebView2NavigationStartingEventArgs* arguments) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (arguments == nullptr) return S_OK;
  UINT64 id = 0;
  arguments->get_NavigationId(&id);
  if (ownNavigationAsked_) {
    ownNavigationAsked_ = false;
    ownNavigation_ = id;
    return S_OK;
  }
  LPWSTR uri = nullptr;
  if (FAILED(arguments->get_Uri(&uri)) || uri == nullptr) return S_OK;
  const std::wstring target(uri);
  CoTaskMemFree(uri);
  // A step back into a document of our own (the spent splash page, an old connection
  // page) is refused: they are history entries in WebView2, not in the web application.
  if (!isWebAddress(target)) {
    arguments->put_Cancel(TRUE);
    // On the connection page that is its reload (F5, Ctrl+R): a retry of its URL.
    if (errorPageShown_) navigateTo(errorPageUrl_);
    return S_OK;
  }
  startingUrl_ = toUtf8(target);
  if (PageEvents* events = pageEvents()) events->mainFrameLoadStarted();
  return S_OK;
}

HRESULT WebView2Window::onNavigationCompleted(ICoreWebView2NavigationCompletedEventArgs* arguments) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (arguments == nullptr) return S_OK;
  UINT64 id = 0;
  arguments->get_NavigationId(&id);
  BOOL success = FALSE;
  arguments->get_IsSuccess(&success);
  PageEvents* events = pageEvents();
  if (ownNavigation_ && *ownNavigation_ == id) {
    errorPageShown_ = errorPageAsked_;
    errorPageAsked_ = false;
    showPicture();
    return S_OK;
  }
  errorPageShown_ = false;
  if (success) {
    showPicture();
    LPWSTR source = nullptr;
    if (SUCCEEDED(webView_->get_Source(&source)) && source != nullptr) {
      shownUrl_ = toUtf8(std::wstring_view(source));
      CoTaskMemFree(source);
    }
    if (events) {
      events->pageResponsive();
      events->mainFrameLoaded(shownUrl_);
    }
    return S_OK;
  }
  WebErrorStatus status = webErrorStatusUnknown;
  arguments->get_WebErrorStatus(&status);
  if (const auto kind = classifyWebError(status); kind && events) events->mainFrameLoadFailed(startingUrl_, *kind);
  return S_OK;
}

HRESULT WebView2Window::onProcessFailed(ICoreWebView2ProcessFailedEventArgs* arguments) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  ProcessFailedKind kind = processFailedKindUnknownProcessExited;
  if (arguments == nullptr || FAILED(arguments->get_ProcessFailedKind(&kind))) return S_OK;
  PageEvents* events = pageEvents();
  switch (kind) {
    case processFailedKindBrowserProcessExited:
      // Not inside the dead browser's own call: the new one is made from the task queue.
      postToUiThread([this] { rebuildBrowser(); });
      return S_OK;
    case processFailedKindRenderProcessExited:
      hidePicture();
      if (events) events->webProcessEnded();
      return S_OK;
    case processFailedKindRenderProcessUnresponsive:
      if (events) events->pageUnresponsive(kRenderProcessUnresponsiveAfter);
      return S_OK;
    default:
      // A frame's, the GPU's or a helper's process: the browser brings them back itself.
      return S_OK;
  }
}

// The browser process is gone with every object of it: a new environment and
// controller in the same window, with everything the old one was given, then the page
// that was shown.
void WebView2Window::rebuildBrowser() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (rebuilding_ || !IsWindow(window_)) return;
  rebuilding_ = true;
  if (controller_ != nullptr) {
    controller_->Close();
    controller_->Release();
  }
  if (webView_ != nullptr) webView_->Release();
  controller_ = nullptr;
  webView_ = nullptr;
  ownNavigationAsked_ = false;
  ownNavigation_.reset();
  const WaitEnd started = startBrowser(userDataFolder_);
  const bool made = started == WaitEnd::done && setUpBrowser(developerMode_) && replayDocumentScripts();
  rebuilding_ = false;
  // A window closed meanwhile just ends: its message loop gets the close back.
  if (started == WaitEnd::closed) {
    PostQuitMessage(0);
    return;
  }
  if (!made) {
    if (PageEvents* events = pageEvents()) events->browserLost();
    return;
  }
  fitBrowserToClientArea();
  if (autoFocus_) focusBrowser();
  if (!shownUrl_.empty()) navigateTo(shownUrl_);
}

// A dead page must not go on looking live: the window's own background shows until
// the next document is there.
void WebView2Window::hidePicture() {
  if (controller_ != nullptr) controller_->put_IsVisible(FALSE);
}

void WebView2Window::showPicture() {
  if (controller_ != nullptr) controller_->put_IsVisible(TRUE);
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
    case WM_DESTROY:
      // The main window's close ends the program, and its second windows with it; a
      // second window's ends its browser alone.
      if (!secondWindow_) {
        PostQuitMessage(0);
      } else if (controller_ != nullptr) {
        controller_->Close();
      }
      return 0;
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

void WebView2Window::resizeWindow(int width, int height, SizeHint hint) {
  if (width <= 0 || height <= 0) return;
  switch (hint) {
    case SizeHint::minimum:
      minimumSize_ = PixelSize{width, height};
      return;
    case SizeHint::maximum:
      maximumSize_ = PixelSize{width, height};
      return;
    case SizeHint::fixed: {
      const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
      SetWindowLongPtrW(window_, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_THICKFRAME | WS_MAXIMIZEBOX));
      break;
    }
    case SizeHint::none:
      break;
  }
  // Placed again on its monitor: a window that grew from its first size must not grow
  // off the work area's bottom or right.
  const MonitorMetrics metrics = windowMetrics();
  const WindowPlacement placement = placeWindow(metrics.workArea, metrics.dpi, PixelSize{width, height},
                                                frameSizeFor(window_, metrics.dpi));
  const PixelRect& outer = placement.outer;
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  if (hint == SizeHint::fixed) {
    fixedSize_ = PixelSize{outer.width, outer.height};
    flags |= SWP_FRAMECHANGED;
  }
  SetWindowPos(window_, nullptr, outer.left, outer.top, outer.width, outer.height, flags);
}

bool WebView2Window::addScriptAtDocumentStart(const std::string& script, bool) {
  const auto wide = toUtf16(script);
  if (!wide) return false;
  const auto pending = scriptsPending_;
  // A failed answer ends the wait as well: the script is not in effect, and waiting
  // longer does not change that.
  auto* onAdded = new AddScriptHandler([pending](HRESULT, LPCWSTR) {
    if (--pending->pending == 0 && pending->whenTaken) std::exchange(pending->whenTaken, nullptr)();
    return S_OK;
  });
  ++pending->pending;
  const HRESULT added = webView_->AddScriptToExecuteOnDocumentCreated(wide->c_str(), onAdded);
  onAdded->Release();
  if (FAILED(added)) --pending->pending;
  return SUCCEEDED(added);
}

void WebView2Window::loadString(const std::string& html) {
  if (webView_ == nullptr) return;
  errorPageAsked_ = false;
  if (const auto wide = toUtf16(html)) {
    if (!waitForDocumentScripts()) return;
    ownNavigationAsked_ = true;
    webView_->NavigateToString(wide->c_str());
  }
}

void WebView2Window::navigateTo(const std::string& url) {
  if (webView_ == nullptr) return;
  errorPageShown_ = false;
  if (!waitForDocumentScripts()) return;
  if (const auto wide = toUtf16(url)) webView_->Navigate(wide->c_str());
}

void WebView2Window::runScript(const std::string& script) {
  if (webView_ == nullptr) return;
  if (const auto wide = toUtf16(script)) webView_->ExecuteScript(wide->c_str(), nullptr);
}

// WebView2 gives no way to put a document in a failed navigation's history entry: the
// page is a document of its own, which a step back refuses (onNavigationStarting).
void WebView2Window::loadErrorPage(const std::string& html, const std::string& failedUrl) {
  errorPageUrl_ = failedUrl;
  loadString(html);
  errorPageAsked_ = true;
}

void WebView2Window::reloadView() {
  if (webView_ == nullptr) return;
  hidePicture();
  webView_->Reload();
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

std::shared_ptr<WebViewWindow> createWindow(const WindowOptions& options, WindowStartFailure* failure) {
  auto window = std::make_shared<WebView2Window>();
  if (window->open(options)) return window;
  *failure = window->closedWhileStarting() ? WindowStartFailure::closedByUser : WindowStartFailure::browserFailed;
  return nullptr;
}

}  // namespace larkspan
