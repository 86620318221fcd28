#include "main/launch.h"

#include <memory>
#include <string>
#include <utility>

#include "base/shell_identity.h"
#include "main/build_settings.h"
#include "main/deep_link_opener.h"
#include "main/hand_off.h"
#include "main/init_script.h"
#include "main/new_window_policy.h"
#include "main/notification_script.h"
#include "main/open_external.h"
#include "main/permission_policy.h"
#include "main/program_window_delegate.h"
#include "main/recovery.h"
#include "main/update_reactions.h"
#include "main/user_texts.h"
#include "main/version_check_log.h"
#include "web/connection_page.h"
#include "web/splash_page.h"

namespace larkspan {
namespace {

using namespace std::chrono_literals;

constexpr auto kFallbackDelay = 4s;
constexpr auto kVersionCheckLimit = 8s;

WindowOptions mainWindowOptions(std::string userDataFolder, std::shared_ptr<EventLog> log,
                                const std::string& baseOrigin, std::string entryUrl) {
  WindowOptions options;
  options.parentWindow = 0;
  options.developerMode = false;
  options.userDataFolder = std::move(userDataFolder);
  options.autoFocus = true;
  options.title = kCaption;
  options.width = 1440;
  options.height = 900;
  options.centre = true;
  options.log = std::move(log);
  // Its pages, and the shell's own, are the only ones the host functions answer.
  options.appOrigin = baseOrigin;
  options.foreignSite = {std::string(kInsecureSiteNote), std::string(kReturnToAppLabel)};
  options.appEntryUrl = std::move(entryUrl);
  options.keepsPlacement = true;
  return options;
}

// The program, the system and the engine it starts on, the application it opens.
std::string startLine(const BuildSettings& settings, Desktop& desktop, std::string_view baseOrigin,
                      std::int64_t versionCode) {
  return "Larkspan " + std::string(settings.programVersion) + " (version code " + std::to_string(versionCode) +
         ") on " + desktop.describeSystem() + ", " + desktop.describeBrowserEngine() + "; application " +
         std::string(baseOrigin);
}

// Both start-up prompts: a warning box without owner, and on Yes the runtime's page.
void showStartPrompt(Desktop& desktop, std::string_view message, std::string_view downloadLink) {
  if (desktop.showWarningConfirmDialog(0, std::string(kCaption), std::string(message))) {
    desktop.openExternalURL(std::string(downloadLink));
  }
}

// After a window that could not be made: the question for its cause. True when the
// user asks for another try.
bool askAfterStartFailure(Desktop& desktop, const BuildSettings& settings, WindowStartFailure failure) {
  std::string_view retryQuestion;
  switch (failure) {
    case WindowStartFailure::dataFolderDenied:
      retryQuestion = settings.dataFolderDeniedMessage;
      break;
    case WindowStartFailure::dataFolderInUse:
      retryQuestion = settings.dataFolderInUseMessage;
      break;
    case WindowStartFailure::diskFull:
      retryQuestion = settings.diskFullMessage;
      break;
    case WindowStartFailure::engineBroken:
      if (!settings.engineBrokenMessage.empty()) {
        showStartPrompt(desktop, settings.engineBrokenMessage, settings.runtimeDownloadLink);
        return false;
      }
      break;
    case WindowStartFailure::browserFailed:
    case WindowStartFailure::closedByUser:
      break;
  }
  if (!retryQuestion.empty())
    return desktop.showWarningConfirmDialog(0, std::string(kCaption), std::string(retryQuestion));
  showStartPrompt(desktop, settings.startFailureMessage, settings.runtimeDownloadLink);
  return false;
}

const char* startFailureName(WindowStartFailure failure) {
  switch (failure) {
    case WindowStartFailure::browserFailed:
      return "the browser could not be started: the start-failure prompt";
    case WindowStartFailure::closedByUser:
      return "closed while starting";
    case WindowStartFailure::dataFolderDenied:
      return "the data folder cannot be written";
    case WindowStartFailure::dataFolderInUse:
      return "the data folder is in use with other settings";
    case WindowStartFailure::diskFull:
      return "the disk is full";
    case WindowStartFailure::engineBroken:
      return "the browser engine is damaged";
  }
  return "unknown";
}

// teskOpenExternal: a valid web link goes to the default browser off the UI thread, as
// often as the rate limit lets a page open links; anything else is dropped. Either way
// the page's promise resolves at once.
HostFunction openExternalFunction(Desktop& desktop, const std::shared_ptr<LinkRateLimit>& limit) {
  return {1, [&desktop, limit](const std::vector<std::string>& arguments) {
            if (auto link = pageLinkToOpen(arguments[0], *limit, LinkRateLimit::Clock::now())) {
              desktop.openExternalURLInBackground(*link);
            }
          }};
}

// A host function the window did not take is missing from the page; the start goes on,
// and the log says why.
void bind(WebViewWindow& window, const std::string& name, HostFunction function, EventLog& log) {
  const std::string error = window.bindFunction(name, std::move(function));
  if (!error.empty()) log.write(LogLevel::error, "start", "the host function " + name + " was not bound: " + error);
}

// The recovery from failures of the network and of the engine, on the UI thread's timers.
std::shared_ptr<Recovery> makeRecovery(const std::shared_ptr<WebViewWindow>& window, NativeHandle mainWindow,
                                       Desktop& desktop, const BuildSettings& settings, LaunchServices& services,
                                       const std::shared_ptr<EventLog>& log) {
  RecoveryServices recoveryServices{
      [] { return RecoveryClock::now(); },
      [window, startOneShotTimer = services.startOneShotTimer](std::chrono::milliseconds delay, Task task) {
        startOneShotTimer(delay,
                          [window, task = std::move(task)]() mutable { window->postToUiThread(std::move(task)); });
      },
      [&desktop, mainWindow, log] {
        const bool reload = desktop.showConfirmDialog(mainWindow, std::string(kCaption),
                                                      std::string(kPageHungQuestion));
        log->write(LogLevel::info, "recovery",
                   reload ? "the hang question: Yes, the page reloads"
                          : "the hang question: No, the page is left to answer");
        return reload;
      },
      [window, &desktop, message = settings.startFailureMessage, link = settings.runtimeDownloadLink, log] {
        log->write(LogLevel::error, "recovery",
                   "the browser could not be brought back: the start-failure prompt, then the end");
        showStartPrompt(desktop, message, link);
        window->closeWindow();
      },
      connectionPageTemplate(),
  };
  return std::make_shared<Recovery>(*window, std::move(recoveryServices));
}

// The main window's page events: the recovery's, and the entry page's load for the links.
class MainPageEvents final : public PageEvents {
 public:
  MainPageEvents(std::shared_ptr<Recovery> recovery, std::shared_ptr<DeepLinkOpener> links)
      : recovery_(std::move(recovery)), links_(std::move(links)) {}

  void mainFrameLoadStarted() override { recovery_->mainFrameLoadStarted(); }
  void mainFrameLoaded(const std::string& url) override {
    recovery_->mainFrameLoaded(url);
    links_->pageLoaded(url);
  }
  bool mainFrameLoadFailed(const std::string& url, LoadFailure kind) override {
    return recovery_->mainFrameLoadFailed(url, kind);
  }
  void webProcessEnded() override { recovery_->webProcessEnded(); }
  void pageUnresponsive(std::chrono::milliseconds alreadyFor) override { recovery_->pageUnresponsive(alreadyFor); }
  void pageResponsive() override { recovery_->pageResponsive(); }
  void networkBack() override { recovery_->networkBack(); }
  void browserLost() override { recovery_->browserLost(); }

 private:
  const std::shared_ptr<Recovery> recovery_;
  const std::shared_ptr<DeepLinkOpener> links_;
};

// The program's last line, written once: when the message loop has ended, or already
// from within the session's end, after which the system may end the process before
// the loop returns.
class ProgramEnd {
 public:
  explicit ProgramEnd(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}
  void writeDown() {
    if (std::exchange(written_, true)) return;
    log_->write(LogLevel::info, "start", "the main window closed: the program ends");
  }

 private:
  const std::shared_ptr<EventLog> log_;
  bool written_ = false;  // UI thread
};

// A later start handed over: the window comes to the front, and opens its link.
void receiveSecondStarts(LaunchServices& services, const std::shared_ptr<WebViewWindow>& window,
                         const std::shared_ptr<DeepLinkOpener>& links, EventLog& log) {
  if (!services.receiveSecondStarts) return;
  services.receiveSecondStarts([window, links, &log](const std::string& link) {
    log.write(LogLevel::info, "start",
              link.empty() ? "a later start handed over: the window comes to the front"
                           : "a later start handed over a link: the window comes to the front");
    window->bringToFront();
    if (!link.empty()) links->open(link);
  });
}

// Downloads go to the user's download folder; the window tells of each one, and its
// notice opens the folder through the desktop.
DownloadSettings downloadSettings(Desktop& desktop) {
  return {desktop.resolveDownloadFolder(), std::string(kUnnamedDownload), std::string(kDownloadSavedFormat),
          std::string(kOpenDownloadFolderLabel), [&desktop](const std::string& folder) { desktop.openFolder(folder); }};
}

}  // namespace

int runLaunchSequence(const BuildSettings& settings, LaunchServices& services) {
  Desktop& desktop = services.desktop;
  const std::shared_ptr<EventLog> log = services.log ? services.log
                                                     : std::shared_ptr<EventLog>(std::shared_ptr<EventLog>{},
                                                                                 &discardingEventLog());

  const std::string baseOrigin = computeBaseOrigin(settings.appOrigin);
  const std::int64_t versionCode = computeVersionCode(settings.appVersionCode);
  log->write(LogLevel::info, "start", startLine(settings, desktop, baseOrigin, versionCode));
  const std::string entryUrl = buildEntryUrl(baseOrigin, settings.entrySource, versionCode);

  if (!desktop.isBrowserEngineInstalled()) {
    log->write(LogLevel::error, "start", "the browser engine is not installed: the runtime's prompt");
    showStartPrompt(desktop, settings.missingRuntimeMessage, settings.runtimeDownloadLink);
    return 0;
  }
  desktop.setDefaultBrowserBackground();
  const std::string userDataFolder = desktop.resolveDataPath();

  std::shared_ptr<WebViewWindow> window;
  while (!window) {
    WindowStartFailure failure = WindowStartFailure::browserFailed;
    window = services.createWindow(mainWindowOptions(userDataFolder, log, baseOrigin, entryUrl), &failure);
    if (window) break;
    // A window the user closed before its browser was ready is the end asked for, not a
    // failure to start.
    if (failure == WindowStartFailure::closedByUser) {
      log->write(LogLevel::info, "start", "the window was closed before its browser was ready");
      return 0;
    }
    log->write(LogLevel::error, "start", startFailureName(failure));
    if (!askAfterStartFailure(desktop, settings, failure)) return 0;
  }
  // From here the only way out is the end of the loop, which requests closeWindow.

  const NativeHandle mainWindow = window->nativeHandle();
  desktop.applyDarkTitleBar(mainWindow);
  desktop.applyDarkWindowBackground(mainWindow);
  window->setSize(1440, 900, SizeHint::none);
  window->setSize(1024, 680, SizeHint::minimum);
  window->restorePlacement();

  // The page's links reach the browser under one limit, whether through
  // teskOpenExternal or as new windows for another site.
  const auto linkLimit = std::make_shared<LinkRateLimit>();

  // What the page may use of the desktop and where its events go, before its first
  // document; the windows its pages open share all of it but the recovery.
  const auto programWindows = std::make_shared<const ProgramWindows>(ProgramWindows{
      desktop, *window, mainWindow, log, baseOrigin, downloadSettings(desktop),
      std::make_shared<PermissionPolicy>(baseOrigin),
      std::make_shared<NewWindowPolicy>(baseOrigin, NewWindowServices{desktop, linkLimit,
                                                                      [] { return LinkRateLimit::Clock::now(); }})});
  const auto links = std::make_shared<DeepLinkOpener>(*window, baseOrigin, *log);
  if (services.startLink) links->openAfterEntry(*services.startLink);
  const auto programEnd = std::make_shared<ProgramEnd>(log);
  window->setDelegate(makeProgramWindowDelegate(
      std::make_shared<MainPageEvents>(makeRecovery(window, mainWindow, desktop, settings, services, log), links),
      programWindows, [programEnd, drainLog = services.drainLog] {
        programEnd->writeDown();
        if (drainLog) drainLog();
      }));

  // The bindings and the init script come before the splash page, so that it is
  // created as a document that already has them.
  bind(*window, "teskOpenExternal", openExternalFunction(desktop, linkLimit), *log);
  window->addDocumentScript(buildInitScript(baseOrigin));
  window->addDocumentScript(buildNotificationScript(baseOrigin));

  const auto handOff = std::make_shared<HandOff>(window, entryUrl);
  bind(*window, "teskSplashComplete", {0, [handOff](const std::vector<std::string>&) { handOff->run(); }}, *log);
  window->loadHtml(prepareSplashPage(services.splashPage, baseOrigin));
  services.startOneShotTimer(kFallbackDelay, [handOff] { handOff->run(); });

  const auto updater = std::make_shared<appUpdater>();
  updater->baseOrigin = baseOrigin;
  updater->localVersionCode = versionCode;
  updater->onWebOtaReload = [reload = makeWebReloadReaction(window), log] {
    log->write(LogLevel::info, "update", "a new web build: the page reloads");
    reload();
  };
  updater->onNativeUpdateReq = [offer = makeNativeUpdateReaction(window, mainWindow, desktop, settings.platformName),
                                log](std::string downloadUrl, std::string versionName, bool forced) {
    log->write(LogLevel::info, "update", "a desktop update is offered");
    offer(std::move(downloadUrl), std::move(versionName), forced);
  };
  updater->httpClient = logVersionChecks(services.makeHttpClient(kVersionCheckLimit), log);
  updater->scheduler = services.pollScheduler;
  updater->startLoop();

  receiveSecondStarts(services, window, links, *log);
  if (services.receiveSessionEnd) services.receiveSessionEnd([window] { window->closeWindow(); });
  window->runMessageLoop();
  window->closeWindow();
  programEnd->writeDown();
  return 0;
}

}  // namespace larkspan
