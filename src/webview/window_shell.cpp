/*
 * Most operations check the thread, update what the shell remembers and pass the work to an engine
 * hook. A page's call comes in through receivePageMessage, which judges the sender and has the
 * bridge run or reject the call; the answer goes back through the engine's reply or a script.
 * Scripts and bindings the browser took are recorded in order, and that record equips both a
 * browser made anew and a second window. Opening comes before placement and page calls, because it
 * sets the folder and the origin they depend on.
 */
#include "webview/window_shell.h"

#include <utility>

namespace larkspan {

// The wake callback ends in a pure virtual hook, so nothing may be posted before the engine's own
// constructor has begun.
WindowShell::WindowShell(std::string_view postExpression)
    : postExpression_(postExpression), queue_([this] { wakeUiThread(); }) {}

bool WindowShell::open(const WindowOptions& options) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  log_ = options.log;
  // Left empty otherwise, which turns restorePlacement and keepPlacement into no-ops.
  if (options.keepsPlacement) placementFolder_ = options.userDataFolder;
  appOrigin_ = options.appOrigin;
  // A cached verdict holds only for the origin it was judged against.
  lastCaller_ = {};
  foreignSite_ = options.foreignSite;
  appEntryUrl_ = options.appEntryUrl;
  return createView(options);
}

void WindowShell::setSize(int width, int height, SizeHint hint) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  // Remembered for restorePlacement, so a minimum set after the restore has no effect on it.
  if (hint == SizeHint::minimum) minimumSize_ = PixelSize{width, height};
  resizeWindow(width, height, hint);
}

void WindowShell::restorePlacement() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (placementFolder_.empty()) return;
  // Set before the read: on a first start there is no saved place, yet the close must still write
  // one.
  placementRestored_ = true;
  const std::optional<SavedPlacement> saved = readSavedPlacement(placementFolder_, log());
  if (!saved) return;
  // The qualified name reaches the free function; unqualified, it would find this method.
  if (const auto placement = larkspan::restorePlacement(*saved, monitorAreas(), minimumSize_)) {
    applyPlacement(*placement);
  } else {
    log().write(LogLevel::warning, "placement", "no monitor known: the first placement instead");
  }
}

void WindowShell::keepPlacement() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (placementFolder_.empty() || placementKept_) return;
  // Closed before its saved place was put back (during the browser's start), the window
  // stands at the first placement, which says nothing of where the user keeps it.
  if (!placementRestored_) {
    log().write(LogLevel::info, "placement", "closed before its placement was restored: the saved one kept");
    return;
  }
  // Set before the attempt, so a second report of the close does not ask the engine again, even
  // when the placement was unknown.
  placementKept_ = true;
  if (const std::optional<SavedPlacement> placement = currentPlacement()) {
    writeSavedPlacement(placementFolder_, *placement, log());
  } else {
    log().write(LogLevel::warning, "placement", "the window's placement is not known: not saved");
  }
}

void WindowShell::sessionEnded() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (delegate_) delegate_->sessionEnded();
}

void WindowShell::bringToFront() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  raiseWindow();
}

std::string WindowShell::bindFunction(const std::string& name, HostFunction function) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  // The bridge consumes the function below; this copy lets equipSecondWindow bind it again in
  // another window.
  HostFunction kept = function;
  std::string error = bridge_.bind(name, std::move(function));
  if (!error.empty()) return error;
  // Only the top frame talks to the host: WebView2 gives frames no channel.
  std::string script = buildBindingScript(name, postExpression_);
  if (!addScriptAtDocumentStart(script, true)) return "the browser did not take the binding's document script";
  documentScripts_.push_back({std::move(script), true, name, std::move(kept)});
  return {};
}

void WindowShell::addDocumentScript(const std::string& script) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (addScriptAtDocumentStart(script, false)) {
    // The empty binding name marks a plain script, which equipSecondWindow adds as it stands. A
    // refused script is not recorded, so no replay offers it again.
    documentScripts_.push_back({script, false, {}, {}});
  } else {
    log().write(LogLevel::error, "window", "the browser did not take a document script");
  }
}

bool WindowShell::replayDocumentScripts() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  bool all = true;
  // The call stands left of `&&`, so a refusal does not keep the later scripts from being offered.
  for (const DocumentScript& script : documentScripts_)
    all = addScriptAtDocumentStart(script.source, script.topFrameOnly) && all;
  return all;
}

void WindowShell::loadHtml(const std::string& html) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  loadString(html);
}

void WindowShell::navigate(const std::string& url) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  navigateTo(url);
}

void WindowShell::executeScript(const std::string& script) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  runScript(script);
}

void WindowShell::setDelegate(std::shared_ptr<WindowDelegate> delegate) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  delegate_ = std::move(delegate);
  // Both settings are copies taken now; a delegate that changes its answers later is not asked
  // again. A null delegate resets them, which leaves the download folder empty.
  downloads_ = delegate_ ? delegate_->downloads() : DownloadSettings{};
  permissions_ = delegate_ ? PermissionSettings{delegate_->notificationOrigins()} : PermissionSettings{};
}

void WindowShell::showErrorPage(const std::string& html, const std::string& failedUrl) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  loadErrorPage(html, failedUrl);
}

void WindowShell::reloadPage() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  reloadView();
}

// No thread check, unlike the other operations here: other threads hand their work to the UI
// thread this way.
void WindowShell::postToUiThread(Task task) { queue_.post(std::move(task)); }

void WindowShell::askPermission(const PermissionRequest& request, PermissionAnswer answer) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (!delegate_ || request.kinds.empty()) {
    answer(false);
    return;
  }
  // Copied because the request is const and the asker's handle must be filled in.
  PermissionRequest asked = request;
  asked.window = nativeHandle();
  delegate_->decidePermission(asked, std::move(answer));
}

bool WindowShell::opensSecondWindow(const NewWindowRequest& request) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  return delegate_ && delegate_->opensProgramWindow(request);
}

PixelSize WindowShell::secondWindowSize(const NewWindowFeatures& features) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  return delegate_ ? delegate_->secondWindowSize(features) : PixelSize{};
}

bool WindowShell::equipSecondWindow(const std::shared_ptr<WindowShell>& window) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  secondWindows_.push_back(window);
  window->log_ = log_;
  window->appOrigin_ = appOrigin_;
  window->lastCaller_ = {};
  window->foreignSite_ = foreignSite_;
  window->appEntryUrl_ = appEntryUrl_;
  bool all = true;
  // A binding needs its function in the new window's own bridge, so it goes through bindFunction,
  // which also records it; a plain script is recorded here. A stub, "init" and a second stub thus
  // arrive as three scripts in that order.
  for (const DocumentScript& script : documentScripts_) {
    if (script.bindingName.empty()) {
      const bool taken = window->addScriptAtDocumentStart(script.source, script.topFrameOnly);
      if (taken) window->documentScripts_.push_back(script);
      all = taken && all;
    } else {
      all = window->bindFunction(script.bindingName, script.binding).empty() && all;
    }
  }
  // Comes after the scripts, since secondWindowOpened promises a window that already holds them.
  if (delegate_) window->setDelegate(delegate_->secondWindowOpened(*window));
  if (!all) log().write(LogLevel::error, "window", "a second window's browser did not take every document script");
  return all;
}

void WindowShell::forgetSecondWindow(const WindowShell* window) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  // Dropping this reference may destroy the window, hence the rule against calling from its own
  // callbacks.
  std::erase_if(secondWindows_, [window](const std::shared_ptr<WindowShell>& held) { return held.get() == window; });
}

void WindowShell::runQueuedTasks() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  queue_.runPending();
}

bool WindowShell::receivePageMessage(std::string_view message, const PageSender& sender, PageReply reply) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  const bool mayCall = senderMayCall(sender);
  // The bridge sees a refused sender's message too, because only it can tell a call, which gets a
  // rejection, from other text, which gets no answer.
  const bool isCall = settleCall(message, mayCall, std::move(reply));
  // The page hears of it; the log says that it happened, never where from.
  if (isCall && !mayCall)
    log().write(LogLevel::warning, "bridge", "a call from a document not of the application was refused");
  return isCall;
}

// The cache is keyed by URL alone, so shell pages and frames bypass it. Otherwise "about:blank",
// allowed as a shell page, could answer for an ordinary top-frame document at the same URL, which
// is refused.
bool WindowShell::senderMayCall(const PageSender& sender) {
  // A shell page's verdict rests on more than its URL.
  if (sender.shellPage || !sender.topFrame) return mayCallHost(sender, appOrigin_);
  if (!lastCaller_.known || lastCaller_.url != sender.url) {
    lastCaller_.url = sender.url;
    lastCaller_.mayCall = mayCallHost(sender, appOrigin_);
    lastCaller_.known = true;
  }
  return lastCaller_.mayCall;
}

bool WindowShell::settleCall(std::string_view message, bool mayCall, PageReply reply) {
  // Settling passes through the same queue as the host function's own tasks, so the page gets its
  // answer after those have run.
  const auto post = [this](Task task) { queue_.postOrRun(std::move(task)); };
  // A reply belongs to one message and needs no id. The script must name the call: id 5, resolved,
  // becomes settle(5, true, null).
  if (reply) {
    return bridge_.handleMessage(
        message, post, [reply = std::move(reply)](std::int64_t, const std::string* rejection) { reply(rejection); },
        mayCall);
  }
  return bridge_.handleMessage(
      message, post,
      [this](std::int64_t id, const std::string* rejection) { runScript(buildSettleScript(id, rejection)); }, mayCall);
}

}  // namespace larkspan
