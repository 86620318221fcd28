// The Windows program: the shared launch sequence over the Win32 integration, the
// WebView2 window shell and the WinHTTP client.

#include <windows.h>
#include <objbase.h>

#include <chrono>

#include "app_config.h"
#include "base/one_shot_timer.h"
#include "main/entry/self_check.h"
#include "main/launch.h"
#include "web/splash_page.h"
#include "win32/user_texts.h"
#include "win32/win32_desktop.h"
#include "win32/winhttp_http_client.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before any library loads: none ever comes from the program's folder (the
  // Downloads folder, as often as not) or the current one.
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  using namespace larkspan;
  // The UI thread is a single-threaded apartment before anything else runs: the
  // browser's COM objects and the shell's URL handlers need one.
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (selfCheckAsked(__argc, __wargv)) return runSelfCheck(LARKSPAN_APP_ORIGIN, LARKSPAN_APP_VERSION_CODE);

  const std::unique_ptr<Desktop> desktop = makeWin32Desktop();
  const BuildSettings settings{
      .appOrigin = LARKSPAN_APP_ORIGIN,
      .appVersionCode = LARKSPAN_APP_VERSION_CODE,
      .entrySource = "windows-exe",
      .platformName = "Windows",
      .missingRuntimeMessage = kMissingRuntimeMessage,
      .startFailureMessage = kStartFailureMessage,
      .runtimeDownloadLink = kRuntimeDownloadLink,
  };
  LaunchServices services{
      .desktop = *desktop,
      .createWindow = createWindow,
      .startOneShotTimer = startOneShotTimer,
      .makeHttpClient = makeWinHttpClient,
      .pollScheduler = realPollScheduler(std::chrono::seconds(LARKSPAN_POLL_PERIOD_SECONDS)),
      .splashPage = splashPageTemplate(),
  };
  return runLaunchSequence(settings, services);
}
