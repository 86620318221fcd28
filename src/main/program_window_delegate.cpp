#include "main/program_window_delegate.h"

#include <utility>

#include "base/shell_identity.h"
#include "update/origin.h"

namespace larkspan {
namespace {

std::string_view loadFailureName(LoadFailure kind) {
  switch (kind) {
    case LoadFailure::noNetwork:
      return "no network";
    case LoadFailure::serverNotAnswering:
      return "the server is not answering";
    case LoadFailure::secureConnectionFailed:
      return "the secure connection failed";
  }
  return "unknown";
}

std::string_view permissionName(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::notifications:
      return "notifications";
    case PermissionKind::camera:
      return "camera";
    case PermissionKind::microphone:
      return "microphone";
    case PermissionKind::location:
      return "location";
    case PermissionKind::clipboardRead:
      return "clipboard reading";
    case PermissionKind::other:
      return "another permission";
  }
  return "another permission";
}

// The request without its page's address (which may carry a query): the kinds, and
// whether the asker was the application's origin.
std::string describeRequest(const PermissionRequest& request, std::string_view baseOrigin) {
  std::string text;
  for (const PermissionKind kind : request.kinds) {
    if (!text.empty()) text += " and ";
    text += permissionName(kind);
  }
  text += isSameOrigin(request.origin, baseOrigin) ? " for the application's origin" : " for another origin";
  return text;
}

// Every window's delegate. The page's events are written down as they come, without
// a URL: the window names the page only by its address, and that may carry a query.
class ProgramWindowDelegate final : public WindowDelegate {
 public:
  ProgramWindowDelegate(std::shared_ptr<PageEvents> events, std::shared_ptr<const ProgramWindows> windows,
                        std::string_view which, Task endProgram = {})
      : events_(std::move(events)), windows_(std::move(windows)), which_(which), endProgram_(std::move(endProgram)) {}

  void mainFrameLoadStarted() override { events_->mainFrameLoadStarted(); }
  void mainFrameLoaded(const std::string& url) override { events_->mainFrameLoaded(url); }
  bool mainFrameLoadFailed(const std::string& url, LoadFailure kind) override {
    note(LogLevel::warning, "a page did not load: " + std::string(loadFailureName(kind)));
    return events_->mainFrameLoadFailed(url, kind);
  }
  void webProcessEnded() override {
    note(LogLevel::warning, "the page's content process ended");
    events_->webProcessEnded();
  }
  void pageUnresponsive(std::chrono::milliseconds alreadyFor) override {
    note(LogLevel::warning, "the page stopped answering " + std::to_string(alreadyFor.count()) + " ms ago");
    events_->pageUnresponsive(alreadyFor);
  }
  void pageResponsive() override { events_->pageResponsive(); }
  void networkBack() override {
    note(LogLevel::info, "the network may be back");
    events_->networkBack();
  }
  void browserLost() override {
    note(LogLevel::error, "the browser is lost");
    events_->browserLost();
  }

  DownloadSettings downloads() override { return windows_->downloads; }
  std::vector<std::string> notificationOrigins() override { return {windows_->baseOrigin}; }

  // A question is a box owned by the window that asked (the main one when the request
  // names none), put from the task queue rather than inside the engine's event, and
  // the request waits for it; the tasks run one at a time, so a second request of the
  // kind finds the answer.
  void decidePermission(const PermissionRequest& request, PermissionAnswer answer) override {
    const std::shared_ptr<PermissionPolicy>& policy = windows_->permissions;
    // The decision is written down as it reaches the page.
    PermissionAnswer noted = [answer = std::move(answer), log = windows_->log,
                              what = describeRequest(request, windows_->baseOrigin)](bool granted) {
      log->write(LogLevel::info, "permission", what + (granted ? ": granted" : ": denied"));
      answer(granted);
    };
    if (!policy->needsQuestion(request)) {
      noted(policy->decide(request, [](PermissionKind) { return false; }));
      return;
    }
    Desktop& desktop = windows_->desktop;
    const NativeHandle owner = request.window != 0 ? request.window : windows_->mainWindowHandle;
    windows_->mainWindow.postToUiThread([owner, &desktop, policy, request, noted = std::move(noted)] {
      noted(policy->decide(request, [owner, &desktop](PermissionKind kind) {
        return desktop.showConfirmDialog(owner, std::string(kCaption), std::string(permissionQuestion(kind)));
      }));
    });
  }

  bool opensProgramWindow(const NewWindowRequest& request) override {
    return windows_->newWindows->opensProgramWindow(request);
  }
  PixelSize secondWindowSize(const NewWindowFeatures& features) override {
    return windows_->newWindows->windowSize(features);
  }
  std::shared_ptr<WindowDelegate> secondWindowOpened(WebViewWindow& window) override {
    windows_->log->write(LogLevel::info, "window", "a second window opened");
    return std::make_shared<ProgramWindowDelegate>(windows_->newWindows->opened(window), windows_, "second window");
  }

  void sessionEnded() override {
    if (endProgram_) endProgram_();
  }

 private:
  void note(LogLevel level, const std::string& what) { windows_->log->write(level, "recovery", which_ + ": " + what); }

  const std::shared_ptr<PageEvents> events_;
  const std::shared_ptr<const ProgramWindows> windows_;
  const std::string which_;
  const Task endProgram_;  // none for a second window
};

}  // namespace

std::shared_ptr<WindowDelegate> makeProgramWindowDelegate(
    std::shared_ptr<PageEvents> events, std::shared_ptr<const ProgramWindows> windows, Task endProgram) {
  return std::make_shared<ProgramWindowDelegate>(std::move(events), std::move(windows), "main window",
                                                 std::move(endProgram));
}

}  // namespace larkspan
