#pragma once

// The one embedded-browser window, as the launch sequence and its tasks drive it.
// Two shells implement it: WebView2 on Windows, WebKitGTK on Linux. Every operation
// except postToUiThread is called on the UI thread: the thread that created it.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/event_log.h"
#include "base/task.h"
#include "ports/native_handle.h"
#include "webview/foreign_site.h"
#include "webview/window_delegate.h"

namespace larkspan {

enum class SizeHint { none, minimum, fixed, maximum };

struct WindowOptions {
  NativeHandle parentWindow = 0;  // 0: a top-level window
  bool developerMode = false;     // off: no browser context menus, no developer tools
  std::string userDataFolder;
  bool autoFocus = true;  // focus goes into the browser whenever the window is activated
  std::string title;
  unsigned width = 0;  // outer size at creation, 96-DPI units, within the work area
  unsigned height = 0;
  bool centre = false;  // centred in the primary monitor's work area at creation
  // Where the window writes down its failures; none: they are discarded. A second
  // window writes to its opener's.
  std::shared_ptr<EventLog> log;
  // The main window: its place is kept in userDataFolder when it closes, and
  // restorePlacement puts it back there at the next start.
  bool keepsPlacement = false;
  // The application's origin: its top-frame documents, and the shell's own pages, may
  // call the bound functions; none: the shell's own pages alone. A second window has
  // its opener's.
  std::string appOrigin;
  // While the main frame shows another site, a bar above it says so with these texts,
  // and its button goes back to the application's last page, else to this URL.
  ForeignSiteTexts foreignSite;
  std::string appEntryUrl;
};

// A host function that pages call as a global. All its parameters are texts: a page
// passes a JSON string, or null for an empty text.
struct HostFunction {
  std::size_t textParameters = 0;
  std::function<void(const std::vector<std::string>& arguments)> run;
};

class WebViewWindow {
 public:
  virtual ~WebViewWindow() = default;

  virtual NativeHandle nativeHandle() = 0;
  // Sizes in 96-DPI units, scaled to the window's monitor. none: client area becomes
  // width x height, no larger than the work area allows, the window centred in it;
  // minimum: smallest outer size the user can drag to (at most the work area), nothing
  // resized now.
  virtual void setSize(int width, int height, SizeHint hint) = 0;
  // Every document created afterwards has `name` as a global function; returns an
  // error report, empty when the function was bound.
  [[nodiscard]] virtual std::string bindFunction(const std::string& name, HostFunction function) = 0;
  // Runs in every later document at its creation, before the document's own scripts.
  virtual void addDocumentScript(const std::string& script) = 0;
  virtual void loadHtml(const std::string& html) = 0;
  virtual void navigate(const std::string& url) = 0;
  // Runs in the current document; nobody waits for it or reads a result.
  virtual void executeScript(const std::string& script) = 0;
  // What the window tells the layer above it and asks of it (webview/window_delegate.h);
  // set once, before the first document.
  virtual void setDelegate(std::shared_ptr<WindowDelegate> delegate) = 0;
  // Shows `html`, a page of the program's own, in place of `failedUrl`'s document: it
  // takes that document's place in the history, and a navigate to `failedUrl` retries.
  virtual void showErrorPage(const std::string& html, const std::string& failedUrl) = 0;
  // Loads the shown page again in a live content process, ending a hung one first.
  virtual void reloadPage() = 0;
  // Any thread; returns at once. Tasks run on the UI thread in posting order.
  virtual void postToUiThread(Task task) = 0;
  // Dispatches messages and runs queued tasks until the window has been destroyed.
  virtual void runMessageLoop() = 0;
  // Asks the window to close; no effect once it is gone.
  virtual void closeWindow() = 0;

  // ----- the window on the user's desktop
  // Where the window was when it last closed, if that is known and still on a monitor;
  // else nothing changes. After setSize's first placement, before the window is used.
  virtual void restorePlacement() = 0;
  // Above the other windows, focused, restored if minimised: a later start of the
  // program asked for it.
  virtual void bringToFront() = 0;
};

// Why createWindow gave no window.
enum class WindowStartFailure {
  browserFailed,  // the browser could not be started, or did not start in time
  closedByUser,   // the user closed the window while its browser was starting
  // The engine named a cause of its own:
  dataFolderDenied,  // the profile's folder cannot be written
  dataFolderInUse,   // another program uses the profile's folder with other settings
  diskFull,          // no room left for the profile
  engineBroken,      // the engine is installed but its files are missing or damaged
};

// Each shell provides this. Returns only when the window is shown and its browser can
// take bindings, scripts and documents; none when it cannot, with `failure` set to why.
[[nodiscard]] std::shared_ptr<WebViewWindow> createWindow(const WindowOptions& options, WindowStartFailure* failure);

}  // namespace larkspan
