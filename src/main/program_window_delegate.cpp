#include "main/program_window_delegate.h"

#include <utility>

#include "base/shell_identity.h"

namespace larkspan {
namespace {

class ProgramWindowDelegate final : public WindowDelegate {
 public:
  ProgramWindowDelegate(std::shared_ptr<PageEvents> events, std::shared_ptr<const ProgramWindows> windows)
      : events_(std::move(events)), windows_(std::move(windows)) {}

  void mainFrameLoadStarted() override { events_->mainFrameLoadStarted(); }
  void mainFrameLoaded(const std::string& url) override { events_->mainFrameLoaded(url); }
  bool mainFrameLoadFailed(const std::string& url, LoadFailure kind) override {
    return events_->mainFrameLoadFailed(url, kind);
  }
  void webProcessEnded() override { events_->webProcessEnded(); }
  void pageUnresponsive(std::chrono::milliseconds alreadyFor) override { events_->pageUnresponsive(alreadyFor); }
  void pageResponsive() override { events_->pageResponsive(); }
  void networkBack() override { events_->networkBack(); }
  void browserLost() override { events_->browserLost(); }

  DownloadSettings downloads() override { return windows_->downloads; }
  std::vector<std::string> notificationOrigins() override { return {windows_->baseOrigin}; }

  // A question is a box owned by the window that asked (the main one when the request
  // names none), put from the task queue rather than inside the engine's event, and
  // the request waits for it; the tasks run one at a time, so a second request of the
  // kind finds the answer.
  void decidePermission(const PermissionRequest& request, PermissionAnswer answer) override {
    const std::shared_ptr<PermissionPolicy>& policy = windows_->permissions;
    if (!policy->needsQuestion(request)) {
      answer(policy->decide(request, [](PermissionKind) { return false; }));
      return;
    }
    Desktop& desktop = windows_->desktop;
    const NativeHandle owner = request.window != 0 ? request.window : windows_->mainWindowHandle;
    windows_->mainWindow.postToUiThread([owner, &desktop, policy, request, answer = std::move(answer)] {
      answer(policy->decide(request, [owner, &desktop](PermissionKind kind) {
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
    return std::make_shared<ProgramWindowDelegate>(windows_->newWindows->opened(window), windows_);
  }

 private:
  const std::shared_ptr<PageEvents> events_;
  const std::shared_ptr<const ProgramWindows> windows_;
};

}  // namespace

std::shared_ptr<WindowDelegate> makeProgramWindowDelegate(std::shared_ptr<PageEvents> events,
                                                          std::shared_ptr<const ProgramWindows> windows) {
  return std::make_shared<ProgramWindowDelegate>(std::move(events), std::move(windows));
}

}  // namespace larkspan
