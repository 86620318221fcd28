#include "main/new_window_policy.h"

#include <algorithm>
#include <utility>

#include "main/open_external.h"
#include "update/origin.h"
#include "webview/webview_window.h"

namespace larkspan {
namespace {

constexpr PixelSize kDefaultSize{1024, 680};
constexpr PixelSize kSmallestSize{400, 300};
// Larger than any work area: the clamp to the monitor brings it down, and a page's
// absurd number cannot overflow the scaling to the monitor's DPI.
constexpr int kLargestSide = 16384;

int side(const std::optional<int>& asked, int fallback, int smallest) {
  if (!asked) return fallback;
  return std::clamp(*asked, smallest, kLargestSide);
}

// A second window has no recovery of its own: a page whose process ended is loaded
// again, never left as a stale picture; a browser that cannot be brought back closes
// the window. Everything else is the engine's own (its error pages included).
class SecondWindowEvents final : public PageEvents {
 public:
  explicit SecondWindowEvents(WebViewWindow& window) : window_(window) {}

  void mainFrameLoadStarted() override {}
  void mainFrameLoaded(const std::string&) override {}
  bool mainFrameLoadFailed(const std::string&, LoadFailure) override { return false; }
  void webProcessEnded() override { window_.reloadPage(); }
  void pageUnresponsive(std::chrono::milliseconds) override {}
  void pageResponsive() override {}
  void networkBack() override {}
  void browserLost() override { window_.closeWindow(); }

 private:
  WebViewWindow& window_;  // the window holds these events: it outlives them
};

}  // namespace

NewWindowTarget newWindowTarget(std::string_view url, std::string_view baseOrigin) {
  if (isSameOrigin(url, baseOrigin)) return NewWindowTarget::programWindow;
  if (validateExternalLink(url)) return NewWindowTarget::defaultBrowser;
  return NewWindowTarget::nowhere;
}

PixelSize newWindowSize(const NewWindowFeatures& features) {
  return PixelSize{side(features.width, kDefaultSize.width, kSmallestSize.width),
                   side(features.height, kDefaultSize.height, kSmallestSize.height)};
}

NewWindowPolicy::NewWindowPolicy(std::string baseOrigin, NewWindowServices services)
    : baseOrigin_(std::move(baseOrigin)), services_(std::move(services)) {}

bool NewWindowPolicy::opensProgramWindow(const NewWindowRequest& request) {
  switch (newWindowTarget(request.url, baseOrigin_)) {
    case NewWindowTarget::programWindow:
      return true;
    case NewWindowTarget::defaultBrowser:
      if (auto link = pageLinkToOpen(request.url, *services_.linkLimit, services_.now()))
        services_.desktop.openExternalURLInBackground(*link);
      return false;
    case NewWindowTarget::nowhere:
      return false;
  }
  return false;
}

std::shared_ptr<PageEvents> NewWindowPolicy::opened(WebViewWindow& window) {
  const NativeHandle handle = window.nativeHandle();
  services_.desktop.applyDarkTitleBar(handle);
  services_.desktop.applyDarkWindowBackground(handle);
  window.setSize(kSmallestSize.width, kSmallestSize.height, SizeHint::minimum);
  return std::make_shared<SecondWindowEvents>(window);
}

}  // namespace larkspan
