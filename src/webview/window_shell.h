#pragma once

// What every window shell shares, whatever its engine: the UI thread's task queue, the
// page bridge with its one stub script, the document scripts, the settling of a page's
// calls and the checks that all of it runs on the UI thread. An engine writes the hooks
// below and nothing else; a second window is a second object.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/saved_placement.h"
#include "base/thread_checker.h"
#include "base/ui_task_queue.h"
#include "webview/page_bridge.h"
#include "webview/page_sender.h"
#include "webview/webview_window.h"

namespace larkspan {

class WindowShell : public WebViewWindow {
 public:
  // Makes the window and its browser on the calling thread, which becomes the window's
  // UI thread; false when the browser cannot be started.
  [[nodiscard]] bool open(const WindowOptions& options);

  void setSize(int width, int height, SizeHint hint) final;
  std::string bindFunction(const std::string& name, HostFunction function) final;
  void addDocumentScript(const std::string& script) final;
  void loadHtml(const std::string& html) final;
  void navigate(const std::string& url) final;
  void executeScript(const std::string& script) final;
  void setDelegate(std::shared_ptr<WindowDelegate> delegate) final;
  void showErrorPage(const std::string& html, const std::string& failedUrl) final;
  void reloadPage() final;
  void postToUiThread(Task task) final;
  void restorePlacement() final;
  void bringToFront() final;

 protected:
  // `postExpression` is the engine's page-to-host channel as the stub calls it: an
  // expression for a function that posts one text (buildBindingScript).
  explicit WindowShell(std::string_view postExpression);

  // For the engine: the UI thread, woken by wakeUiThread, runs the queued tasks.
  void runQueuedTasks();

  // The answer to one call, for an engine that answers each message: `rejection` null
  // when the call resolved.
  using PageReply = std::function<void(const std::string* rejection)>;

  // For the engine: its channel delivered `message` from `sender`, as the engine knew
  // the sender at the message's arrival. A call from a sender that may not call the host
  // (mayCallHost) is rejected and runs nothing. The call is answered through `reply`
  // when there is one, else by a settle script run in the page. False for a message
  // that is not a call; nothing is queued then.
  bool receivePageMessage(std::string_view message, const PageSender& sender, PageReply reply = {});

  // For the engine: gives a browser made anew every document script the old one had, in
  // the order they came; false when it did not take one.
  [[nodiscard]] bool replayDocumentScripts();

  // For the engine: the application's origin, and what the bar over another site's
  // page says and where its button leads when no history does (WindowOptions).
  const std::string& appOrigin() const { return appOrigin_; }
  const ForeignSiteTexts& foreignSiteTexts() const { return foreignSite_; }
  const std::string& appEntryUrl() const { return appEntryUrl_; }

  // For the engine: where to write down a failure; never null.
  EventLog& log() const { return log_ ? *log_ : discardingEventLog(); }

  // For the engine: where to report the page's events, the delegate's; null until the
  // launch sets it.
  PageEvents* pageEvents() const { return delegate_.get(); }

  // For the engine: where downloads go (an empty folder: refuse them), and the
  // permissions' settings, as the delegate gave them.
  const DownloadSettings& downloads() const { return downloads_; }
  const PermissionSettings& permissions() const { return permissions_; }
  // For the engine: a page's request, answered through `answer` exactly once; denied
  // without a delegate. The request goes on with this window as the asker.
  void askPermission(const PermissionRequest& request, PermissionAnswer answer);
  // ----- windows the page asks for (for the engine)
  // Whether the page's request opens a second window; false when the delegate handed it
  // elsewhere or dropped it, or when there is no delegate.
  bool opensSecondWindow(const NewWindowRequest& request);
  // The client size of a second window for the page's features, 96-DPI units.
  PixelSize secondWindowSize(const NewWindowFeatures& features);
  // `window`, a second window the engine made for this window's page, created but not
  // yet loading: it takes every binding and document script of this one, in the order
  // they came, and the delegate the opener's delegate gives it (secondWindowOpened).
  // The window is kept until its engine lets it go (forgetSecondWindow): its engine's
  // callbacks may name it after its close. False, and written to the log, when its
  // browser did not take everything.
  bool equipSecondWindow(const std::shared_ptr<WindowShell>& window);
  // `window`, a second window of this one that has closed and that no callback of its
  // engine can name any more, is let go; nothing for a window this one does not hold.
  // Call it from a task, never from inside the closed window's own callbacks.
  void forgetSecondWindow(const WindowShell* window);
  // For the engine: the window is closing, still on the screen; a window that keeps
  // its placement writes it down now. At most once.
  void keepPlacement();
  // For the engine: the session ends and the window has closed; the delegate's end of
  // the program runs now (WindowDelegate::sessionEnded), nothing without a delegate.
  void sessionEnded();

  // The hooks, in the order a window uses them.
  // Creates and shows the native window and its browser.
  virtual bool createView(const WindowOptions& options) = 0;
  // Any thread: have the UI thread call runQueuedTasks soon, also from inside a modal loop.
  virtual void wakeUiThread() = 0;
  virtual void resizeWindow(int width, int height, SizeHint hint) = 0;
  // The monitors as they are now; none when the system tells nothing.
  virtual std::vector<MonitorArea> monitorAreas() = 0;
  // Puts the window's normal rectangle at `placement` (pixels), then maximises it when asked.
  virtual void applyPlacement(const RestoredPlacement& placement) = 0;
  // The window's normal rectangle and state, and its monitor, as kept; none when the
  // window is gone or the system tells nothing.
  virtual std::optional<SavedPlacement> currentPlacement() = 0;
  // Runs `script` in every later document at its creation, before the document's own
  // scripts; in its top frame only when asked. False when the browser did not take it.
  virtual bool addScriptAtDocumentStart(const std::string& script, bool topFrameOnly) = 0;
  virtual void loadString(const std::string& html) = 0;
  virtual void navigateTo(const std::string& url) = 0;
  // Runs in the current document; nobody waits for it or reads a result.
  virtual void runScript(const std::string& script) = 0;
  virtual void loadErrorPage(const std::string& html, const std::string& failedUrl) = 0;
  virtual void reloadView() = 0;
  virtual void raiseWindow() = 0;

  ThreadChecker uiThread_;  // also for the engine's own UI-thread entries

 private:
  bool settleCall(std::string_view message, bool mayCall, PageReply reply);
  bool senderMayCall(const PageSender& sender);

  const std::string postExpression_;
  UiTaskQueue queue_;
  PageBridge bridge_;
  std::shared_ptr<WindowDelegate> delegate_;
  std::shared_ptr<EventLog> log_;
  std::string appOrigin_;
  // The verdict on the last top-frame URL that called: a page calls from one URL many
  // times over, and reading two URLs costs more than the rest of a call's dispatch.
  struct UrlVerdict {
    std::string url;
    bool mayCall = false;
    bool known = false;
  } lastCaller_;
  ForeignSiteTexts foreignSite_;
  std::string appEntryUrl_;
  struct DocumentScript {
    std::string source;
    bool topFrameOnly;
    // A binding's stub names its function here; a second window binds it anew.
    std::string bindingName;
    HostFunction binding;
  };
  std::vector<DocumentScript> documentScripts_;
  DownloadSettings downloads_;
  PermissionSettings permissions_;
  std::vector<std::shared_ptr<WindowShell>> secondWindows_;
  std::string placementFolder_;  // empty: the window keeps no placement
  PixelSize minimumSize_;        // 96-DPI units, as setSize gave it
  bool placementRestored_ = false;
  bool placementKept_ = false;
};

}  // namespace larkspan
