// The Windows program: the shared launch sequence over the Win32 integration, the
// WebView2 window shell and the WinHTTP client.

#include <windows.h>
#include <objbase.h>

#include <chrono>
#include <string>

#include "app_config.h"
#include "base/one_shot_timer.h"
#include "main/desktop.h"
#include "main/launch.h"
#include "update/app_updater.h"
#include "web/splash_page.h"
#include "webview/webview_window.h"
#include "win32/dark_styling.h"
#include "win32/data_folder.h"
#include "win32/native_dialogs.h"
#include "win32/runtime_check.h"
#include "win32/winhttp_http_client.h"

namespace larkspan {
namespace {

HWND toWindow(NativeHandle handle) { return reinterpret_cast<HWND>(handle); }

class Win32Desktop final : public Desktop {
 public:
  bool isWebView2Installed() override { return larkspan::isWebView2Installed(); }
  void setBrowserBackgroundColour() override { larkspan::setBrowserBackgroundColour(); }
  std::string resolveDataPath() override { return larkspan::resolveDataPath(); }
  void applyDarkTitleBar(NativeHandle window) override { larkspan::applyDarkTitleBar(toWindow(window)); }
  void applyDarkWindowBackground(NativeHandle window) override {
    larkspan::applyDarkWindowBackground(toWindow(window));
  }
  bool showConfirmDialog(NativeHandle owner, const std::string& caption, const std::string& message) override {
    return larkspan::showConfirmDialog(toWindow(owner), caption, message);
  }
  bool showWarningConfirmDialog(NativeHandle owner, const std::string& caption, const std::string& message) override {
    return larkspan::showWarningConfirmDialog(toWindow(owner), caption, message);
  }
  void openExternalURL(const std::string& url) override { larkspan::openExternalURL(url); }
};

}  // namespace
}  // namespace larkspan

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The UI thread is a single-threaded apartment before anything else runs: the
  // browser's COM objects and the shell's URL handlers need one.
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  larkspan::Win32Desktop desktop;
  const larkspan::BuildSettings settings{
      .appOrigin = LARKSPAN_APP_ORIGIN,
      .appVersionCode = LARKSPAN_APP_VERSION_CODE,
      .entrySource = "windows-exe",
      .platformName = "Windows",
      .missingRuntimeMessage = larkspan::kMissingRuntimeMessage,
      .startFailureMessage = larkspan::kStartFailureMessage,
      .runtimeDownloadLink = larkspan::kRuntimeDownloadLink,
  };
  larkspan::LaunchServices services{
      .desktop = desktop,
      .createWindow = larkspan::createWindow,
      .startOneShotTimer = larkspan::startOneShotTimer,
      .makeHttpClient = larkspan::makeWinHttpClient,
      .pollScheduler = larkspan::realPollScheduler(std::chrono::seconds(LARKSPAN_POLL_PERIOD_SECONDS)),
      .splashPage = larkspan::splashPageTemplate(),
  };
  return larkspan::runLaunchSequence(settings, services);
}
