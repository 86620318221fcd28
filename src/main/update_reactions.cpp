/*
 * Builds the functions that react to an update: one reloads the web page, the other offers a
 * download. Each returned function shares ownership of the window and posts its work there, so the
 * window outlives the caller's own reference.
 */
#include "main/update_reactions.h"

#include <utility>

#include "base/shell_identity.h"
#include "main/open_external.h"
#include "main/user_texts.h"

namespace larkspan {

std::string formatUpdateOffer(std::string_view versionName, std::string_view platformName) {
  // The format needs two %s, filled in this order. Inserted text goes straight to the result and
  // is not searched, so a %s inside a version name stays as it is.
  const std::string_view parts[] = {versionName.empty() ? kUnnamedVersion : versionName, platformName};
  std::string text;
  std::string_view rest = kUpdateOfferFormat;
  for (std::string_view part : parts) {
    const std::size_t at = rest.find("%s");
    text += rest.substr(0, at);
    text += part;
    rest.remove_prefix(at + 2);
  }
  text += rest;
  return text;
}

std::function<void()> makeWebReloadReaction(std::shared_ptr<WebViewWindow> window) {
  return [window = std::move(window)] {
    window->postToUiThread([window] { window->executeScript("window.location.reload();"); });
  };
}

std::function<void(std::string, std::string, bool)> makeNativeUpdateReaction(
    std::shared_ptr<WebViewWindow> window, NativeHandle owner, Desktop& desktop, std::string_view platformName) {
  // `desktop` is held by reference and must outlive the queued tasks, while the platform name is
  // copied because a view does not own its text. The bool is ignored.
  return [window = std::move(window), owner, &desktop,
          platform = std::string(platformName)](std::string downloadUrl, std::string versionName, bool) {
    // The box is shown on the UI thread; the polling task never waits for the answer.
    window->postToUiThread([owner, &desktop, platform, downloadUrl = std::move(downloadUrl),
                            versionName = std::move(versionName)] {
      if (desktop.showConfirmDialog(owner, std::string(kCaption), formatUpdateOffer(versionName, platform))) {
        desktop.openExternalURL(toShellSafeUrl(downloadUrl));
      }
    });
  };
}

}  // namespace larkspan
