#pragma once

// The launch sequence, written once for both shells.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/event_log.h"
#include "ports/desktop.h"
#include "update/app_updater.h"
#include "update/http_client.h"
#include "webview/webview_window.h"

namespace larkspan {

struct BuildSettings {
  std::string_view appOrigin;       // as the build gave it
  std::string_view appVersionCode;  // as the build gave it
  std::string_view entrySource;     // the entry URL's source: "windows-exe", "linux-app"
  std::string_view platformName;    // in the update offer: "Windows", "Linux"
  // The two start-up prompts and the page their Yes opens.
  std::string_view missingRuntimeMessage;
  std::string_view startFailureMessage;
  std::string_view runtimeDownloadLink;
  std::string_view programVersion = {};  // "1.0.0", for the log's start line
  // A start failure whose cause the engine named, each a question in the same box: for
  // a cause the user can remove (the profile's folder, the disk) Yes tries again; for a
  // damaged engine it opens the download page. Empty: the start-failure prompt.
  std::string_view dataFolderDeniedMessage = {};
  std::string_view dataFolderInUseMessage = {};
  std::string_view diskFullMessage = {};
  std::string_view engineBrokenMessage = {};
};

// What the launch sequence takes from its platform.
struct LaunchServices {
  Desktop& desktop;
  std::function<std::shared_ptr<WebViewWindow>(const WindowOptions&, WindowStartFailure*)> createWindow;
  std::function<void(std::chrono::nanoseconds, Task)> startOneShotTimer;
  std::function<std::unique_ptr<HttpClient>(std::chrono::seconds timeLimit)> makeHttpClient;
  PollScheduler pollScheduler;
  std::string_view splashPage;  // the splash page with its "__TESK_ORIGIN__" placeholders
  // The program's log; none: failures are discarded.
  std::shared_ptr<EventLog> log = {};
  // The `larkspan:` link of the command line, as given; none: the entry page alone.
  std::optional<std::string> startLink = {};
  // Where the running program hears of later starts that handed over to it: the
  // platform calls the handler on the UI thread with each one's link (empty: none).
  // Unset: every start is a program of its own.
  std::function<void(std::function<void(const std::string& link)>)> receiveSecondStarts = {};
  // Where it hears of the session's end (logout), which ends it like a close.
  std::function<void(Task)> receiveSessionEnd = {};
  // Waits a bounded time for the log's last lines to reach its file. A session's end
  // that the main window hears of (WindowDelegate::sessionEnded) ends the program
  // before runLaunchSequence returns, so it drains the log there. Unset: nothing waits.
  Task drainLog = {};
};

// Runs on the UI thread from start to the window's close; returns the exit status, 0.
int runLaunchSequence(const BuildSettings& settings, LaunchServices& services);

}  // namespace larkspan
