#include "main/update_reactions.h"

#include <utility>

#include "main/open_external.h"

namespace larkspan {

std::string formatUpdateOffer(std::string_view versionName, std::string_view platformName) {
  std::string text = "Đã có phiên bản Larkspan v";
  text += versionName.empty() ? std::string_view("mới") : versionName;
  text += " cho ";
  text += platformName;
  text += ".\n\nMở trình duyệt để tải bản cập nhật ngay?";
  return text;
}

std::function<void()> makeWebReloadReaction(std::shared_ptr<WebViewWindow> window) {
  return [window = std::move(window)] {
    window->postToUiThread([window] { window->executeScript("window.location.reload();"); });
  };
}

std::function<void(std::string, std::string, bool)> makeNativeUpdateReaction(
    std::shared_ptr<WebViewWindow> window, NativeHandle owner, Desktop& desktop, std::string_view platformName) {
  return [window = std::move(window), owner, &desktop, platform = std::string(platformName)](
             std::string downloadUrl, std::string versionName, bool) {
    // The box is shown on the UI thread; the polling task never waits for the answer.
    window->postToUiThread([owner, &desktop, platform, downloadUrl = std::move(downloadUrl),
                            versionName = std::move(versionName)] {
      if (desktop.showConfirmDialog(owner, "Larkspan", formatUpdateOffer(versionName, platform))) {
        desktop.openExternalURL(toShellSafeUrl(downloadUrl));
      }
    });
  };
}

}  // namespace larkspan
