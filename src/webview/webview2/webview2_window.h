#pragma once

// The WebViewWindow on WebView2, private to the engine: one top-level Win32 window whose
// client area a WebView2 controller fills. One class over several files, one step of
// the window a file:
//   webview2_window.cpp   the base's hooks, in the base's order, and createWindow
//   window_procedure.cpp  the native window and its messages
//   browser_start.cpp     environment, controller, the wait for script registrations, the rebuild
//   page_watch.cpp        navigations, process failures, permission requests, web messages
//   second_window.cpp     the windows a page opens
//   site_watch.cpp        who sent a page's message, another site's bar and the way back
//   site_bar.cpp          that bar's child window
//   monitor_metrics.cpp   work areas, DPI and frame sizes
//   translate.cpp         the runtime's load failures and permission kinds in the shell's words

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/window_placement.h"
#include "webview/error_page_state.h"
#include "webview/page_events.h"
#include "webview/permission_request.h"
#include "webview/webview2/com_object.h"
#include "webview/webview2/com_ptr.h"
#include "webview/webview2/event_subscription.h"
#include "webview/webview2/site_bar.h"
#include "webview/webview2/webview2_com.h"
#include "webview/window_shell.h"

namespace larkspan::webview2 {

inline constexpr wchar_t kWindowClass[] = L"LarkspanWebView2Window";
// Posted to the window for every queued task. A message to a window, unlike one to
// the thread, is dispatched by a message box's modal loop as well.
inline constexpr UINT kRunTasksMessage = WM_APP;
// The program's own icon, in its resources (larkspan.rc).
inline constexpr int kProgramIcon = 1;
// The channel of the bound globals to the host: WebView2's web messages.
inline constexpr std::string_view kPostExpression = "(m)=>window.chrome.webview.postMessage(m)";
// WebView2 calls a render process unresponsive only after it has not answered for
// longer than the shell waits before asking.
inline constexpr std::chrono::milliseconds kRenderProcessUnresponsiveAfter{10000};

// Each answers QueryInterface for IUnknown and its own interface's IID (iidOf).
using EnvironmentHandler =
    Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;
using ControllerHandler =
    Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>;
using NavigationStartingHandler =
    Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using NavigationCompletedHandler =
    Handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>;
using ProcessFailedHandler =
    Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using WebMessageHandler =
    Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using AddScriptHandler = Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using NewWindowRequestedHandler =
    Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;
using WindowCloseRequestedHandler = Handler<ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>;
using PermissionRequestedHandler =
    Handler<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*>;
using DevToolsCallHandler = Handler<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, HRESULT, LPCWSTR>;

// One of our handlers, holding the one reference its maker had.
template <class HandlerClass, class Function>
ComPtr<HandlerClass> makeHandler(Function&& function) {
  return ComPtr<HandlerClass>::adopt(new HandlerClass(std::forward<Function>(function)));
}

// ----- translate.cpp
// What a failed navigation was, in the recovery's words; none for one that was stopped
// (a new navigation, the page's own window.stop) or answered by the server (a sign-in it
// asks for, an error status: its own page shows).
std::optional<LoadFailure> translateLoadFailure(WebErrorStatus status);
// What a permission request asks for, in the launch layer's words.
std::vector<PermissionKind> translatePermissionKinds(PermissionRequestKind kind);

// ----- monitor_metrics.cpp
// A monitor's work area (the screen less the taskbar) and its DPI; 0 for a DPI the
// system does not say, which placeWindow takes as 100 %.
struct MonitorMetrics {
  PixelRect workArea;
  UINT dpi = 0;
};
// The window's own DPI where it has one (it follows the window to another monitor),
// else the monitor's.
MonitorMetrics monitorMetrics(HMONITOR monitor, HWND window);
MonitorMetrics metricsOfWindow(HWND window);
// A monitor's bounds, work area, DPI (96 where the system does not say) and whether it
// is the primary one; none when the system tells nothing of it.
std::optional<MonitorArea> monitorAreaOf(HMONITOR monitor);
// What the frame adds to a client area, with the frame metrics of `dpi` where the
// system knows per-monitor DPI.
PixelSize frameSizeFor(HWND window, UINT dpi);

// ----- browser_start.cpp
using StartClock = std::chrono::steady_clock;
// How long the runtime has to make the browser and take its first document's scripts.
StartClock::duration startLimit();
// How a wait on the runtime's answers ended: failed when the deadline passed first (or,
// for the browser's start, when the runtime reported a failure).
enum class WaitEnd { done, closed, failed };
// Dispatches this thread's messages, through which the runtime answers, until `done`
// holds. A WM_QUIT means the window was closed; it is taken from the queue.
WaitEnd pumpMessagesUntil(const std::function<bool()>& done, StartClock::time_point deadline, int* quitCode);

// The browser's asynchronous start. The runtime's handlers write here, not into the
// window, so that a handler that comes after the window has given up touches nothing
// that is gone.
struct BrowserStart {
  bool finished = false;
  HRESULT failure = S_OK;                        // why it failed, where the runtime said
  ComPtr<ICoreWebView2Controller> controller;    // set on success
  ComPtr<ICoreWebView2Environment> environment;  // the one it came from
};

// The document scripts a browser has not answered for yet, and what waits for them.
struct ScriptWait {
  int pending = 0;
  std::function<void()> whenTaken;  // runs once, when the last is answered
  HRESULT failure = S_OK;           // the first failed answer, for the window to log
};

bool isWebAddress(std::wstring_view uri);

// A browser process that exits this often within this long is not brought back again:
// one that dies at its start (a corrupt profile, an injected library) would be rebuilt
// for ever.
inline constexpr std::size_t kRebuildsAllowed = 3;
inline constexpr StartClock::duration kRebuildPeriod = std::chrono::minutes(5);
// How often the runtime repeats its report of an unresponsive render process, until
// two reports have shown the actual interval.
inline constexpr StartClock::duration kUnresponsiveReportInterval = std::chrono::seconds(5);
// The window's timer for the silence after the last such report.
inline constexpr UINT_PTR kHangTimer = 1;

// What a failed start says of its cause, from the runtime's HRESULT.
WindowStartFailure startFailureOf(HRESULT failure);

class WebView2Window final : public WindowShell {
 public:
  WebView2Window() : WindowShell(kPostExpression) {}
  ~WebView2Window() override;

  NativeHandle nativeHandle() override {
    LARKSPAN_CHECK_THREAD(uiThread_);
    return reinterpret_cast<NativeHandle>(window_);
  }
  void runMessageLoop() override;
  void closeWindow() override;
  bool closedWhileStarting() const { return closedWhileStarting_; }
  // The runtime's reason when the browser could not be started; S_OK when it gave none
  // (the start-up limit passed).
  HRESULT startFailure() const { return startFailure_; }
  // For the self-check (engine_probe.h).
  HRESULT endRenderer();
  HRESULT browserVisibility(bool* visible);

 private:
  // ----- the hooks (webview2_window.cpp), in the base's order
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

  // Writes a call's failure to the log; true when it succeeded.
  bool succeeded(HRESULT result, std::string_view call) const;

  // ----- window_procedure.cpp
  static bool registerWindowClass();
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  bool createNativeWindow(const WindowOptions& options);
  // The work area of the window's monitor, at the window's DPI.
  MonitorMetrics windowMetrics() const;
  // The main window's place from run to run, and its raise for a later start.
  std::vector<MonitorArea> monitorAreas() override;  // monitor_metrics.cpp
  void applyPlacement(const RestoredPlacement& placement) override;
  std::optional<SavedPlacement> currentPlacement() override;
  void raiseWindow() override;
  // Follows the outer rectangle while the window is neither maximised nor minimised.
  void noteNormalRect();
  // The session ends (WM_ENDSESSION): the main window closes and the program ends before
  // the system is answered, which may end the process as soon as it is.
  void endWithSession(LPARAM reason);

  // ----- browser_start.cpp
  WaitEnd startBrowser(const std::wstring& userDataFolder);
  // The document scripts come into effect only once the runtime has answered for each:
  // no navigation starts before that, or its document could miss them. False when the
  // window was closed meanwhile or the browser is gone; nothing is to be navigated then.
  bool waitForDocumentScripts();
  bool setUpBrowser(bool developerMode);
  void rebuildBrowser();
  // A browser process that exited: rebuilt, unless it has been too often lately.
  void onBrowserExited();
  void fitBrowserToClientArea();
  void focusBrowser();
  void giveUp();

  // ----- page_watch.cpp
  bool watchPage();
  HRESULT onNavigationStarting(ICoreWebView2NavigationStartingEventArgs* arguments);
  HRESULT onNavigationCompleted(ICoreWebView2NavigationCompletedEventArgs* arguments);
  HRESULT onProcessFailed(ICoreWebView2ProcessFailedEventArgs* arguments);
  // The runtime repeats the report while the render process stays hung; its silence for
  // two of its intervals means the page answers again.
  void onRenderProcessUnresponsive();
  void checkHangEnded();
  void endHang();
  HRESULT onPermissionRequested(ICoreWebView2PermissionRequestedEventArgs* arguments);
  HRESULT onWebMessage(ICoreWebView2WebMessageReceivedEventArgs* arguments);
  void watchNetwork();
  static void WINAPI onIpInterfaceChange(void* context, void* row, int type);
  void hidePicture();
  void showPicture();
  // The browser is visible when its picture is not hidden and the window not minimised.
  void applyVisibility();
  void onSize(WPARAM kind);

  // ----- site_watch.cpp
  // The sender of a web message whose args name `source` as its document.
  PageSender senderOf(std::wstring_view source) const;
  // A main-frame document was shown: `url` the page's, or the one our connection page
  // stands for; `splash` for our page loaded from its text.
  void mainFrameShown(const std::string& url, bool splash);
  void returnToApplication();
  void takeWayBackStep(WayBack::Step step);

  // ----- second_window.cpp
  // The runtime's question for a new window: a second window of this one, or Handled
  // with no window for a request the policy sent elsewhere or dropped.
  HRESULT onNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* arguments);
  // A second window of this one, on this window's environment (the same profile),
  // cascaded from it; `done` gets its browser once it holds every binding and document
  // script, before it shows any document, or null when it could not be made.
  // `done` returns false when the runtime refused the browser; the window closes then.
  void openSecondWindow(PixelSize clientSize, std::function<bool(ICoreWebView2*)> done);
  bool createSecondNativeWindow(HWND opener, PixelSize clientSize);
  // A closed second window is let go by the window that holds it, from a task: its own
  // callbacks are done with it by then.
  void dropClosedSecondWindow();
  // Before the main window goes: every second window still open, with its browser.
  void closeSecondWindows();

  // Written once on the UI thread before createWindow returns; read by posting threads
  // only after that.
  HWND window_ = nullptr;
  bool autoFocus_ = true;
  ComPtr<ICoreWebView2Controller> controller_;  // held until the window ends or the browser fails
  ComPtr<ICoreWebView2> webView_;               // held as the controller is
  // The current browser's event registrations, removed with it.
  EventSubscriptions subscriptions_;
  // What a browser made anew needs: the same profile, settings and page.
  std::wstring userDataFolder_;
  bool developerMode_ = false;
  std::string shownUrl_;
  bool rebuilding_ = false;
  bool closedWhileStarting_ = false;
  HRESULT startFailure_ = S_OK;
  // When the browser process exited lately, and one that exited while it was being made
  // anew (handled once the rebuild ends).
  std::vector<StartClock::time_point> rebuilds_;
  bool exitedWhileRebuilding_ = false;
  // The render process's hang as its repeated reports show it.
  std::optional<StartClock::time_point> lastUnresponsiveReport_;
  StartClock::duration unresponsiveInterval_ = kUnresponsiveReportInterval;
  bool hung_ = false;
  bool pictureHidden_ = false;
  bool minimised_ = false;
  // The start's deadline, and the document scripts the current browser has not answered
  // for yet (shared with their handlers, which may come after a rebuild).
  StartClock::time_point startDeadline_{};
  std::shared_ptr<ScriptWait> scriptsPending_ = std::make_shared<ScriptWait>();
  ComPtr<ICoreWebView2Environment> environment_;
  // The main window, which holds every second window, whichever window opened it; null
  // for the main window itself. It outlives them all.
  WebView2Window* mainWindow_ = nullptr;
  // The main window's second windows that are still open; each is held by the base.
  std::vector<WebView2Window*> openSecondWindows_;
  HANDLE networkWatch_ = nullptr;  // the IP interface notification
  // Our own documents (the splash page, the connection page) by their navigation: the
  // next navigation to start after we asked for one is it.
  bool ownNavigationAsked_ = false;
  std::optional<UINT64> ownNavigation_;
  std::string startingUrl_;  // the web address the current navigation is for
  ErrorPageState errorPage_ = ErrorPageState::none;
  std::string errorPageUrl_;  // the URL the connection page stands for
  // Our own document (the splash, the connection page) is the one shown, from its
  // navigation's end to the end of the next.
  bool ownDocumentShown_ = false;
  // Another site's bar, made when first shown, and the way back its button takes.
  SiteBar siteBar_;
  bool siteBarMade_ = false;
  WayBack wayBack_;
  // Limits on the outer size in 96-DPI units, scaled to the window's monitor whenever
  // the system asks; a fixed size is in pixels.
  std::optional<PixelSize> minimumSize_;
  PixelRect normal_;  // the outer rectangle last seen unmaximised, pixels
  std::optional<PixelSize> maximumSize_;
  std::optional<PixelSize> fixedSize_;
  // The DPI that the last WM_DPICHANGED announced: the window's from then on, even where
  // the system's own answer lags behind the message.
  UINT announcedDpi_ = 0;
};

}  // namespace larkspan::webview2
