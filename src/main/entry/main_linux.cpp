// The Linux program: the shared launch sequence on the WebKitGTK shell, one running
// copy per user and profile.

#include <gtk/gtk.h>
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app_config.h"
#include "base/file_event_log.h"
#include "linux/desktop_identity.h"
#include "linux/linux_desktop.h"
#include "linux/log_folder.h"
#include "linux/main_loop_timer.h"
#include "linux/single_instance_linux.h"
#include "linux/soup_http_client.h"
#include "linux/user_texts.h"
#include "main/command_line.h"
#include "main/launch.h"
#include "web/splash_page.h"

int main(int argc, char** argv) {
  using namespace larkspan;
  // --version and --help need no display.
  const CommandLine early = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (early.action == CommandLine::Action::printVersion) {
    std::fputs(versionText("Larkspan", LARKSPAN_PROGRAM_VERSION, LARKSPAN_APP_VERSION_CODE).c_str(), stdout);
    return 0;
  }
  if (early.action == CommandLine::Action::printHelp) {
    std::fputs(helpText("larkspan").c_str(), stdout);
    return 0;
  }
  // Wayland takes the program name as the application id, X11 the class as WM_CLASS's
  // second half; GTK's start sets the class from the name, so the class comes after.
  g_set_prgname(kDesktopAppId);
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("larkspan: cannot open the display\n", stderr);
    return 1;
  }
  gdk_set_program_class(kX11WindowClass);
  // GTK's own options (--display, --class, ...) are gone from argv now.
  const CommandLine commandLine = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  const std::shared_ptr<FileEventLog> log = openFileEventLog(resolveLogFolder());
  const std::unique_ptr<Desktop> desktop = makeLinuxDesktop(log);
  PollScheduler pollScheduler = realPollScheduler(std::chrono::seconds(LARKSPAN_POLL_PERIOD_SECONDS));
  // The version checks' thread goes by a name of its own in the system's tools.
  pollScheduler.startTask = [start = pollScheduler.startTask](Task task) {
    start([task = std::move(task)] {
      pthread_setname_np(pthread_self(), "larkspan-poll");
      task();
    });
  };
  LaunchServices services{
      *desktop,
      createWindow,
      desktop_linux::startMainLoopTimer,
      makeSoupHttpClient,
      std::move(pollScheduler),
      splashPageTemplate(),
      log,
  };
  for (const std::string& line : commandLine.ignored) log->write(LogLevel::warning, "start", line + ": ignored");
  // The self-check is the Windows program's: here the program starts as it would without it.
  if (commandLine.action == CommandLine::Action::selfCheck) {
    log->write(LogLevel::warning, "start", "unknown option --self-check: ignored");
  }

  LinuxSingleInstance::Start start = LinuxSingleInstance::Start::first;
  const auto instance = LinuxSingleInstance::start(desktop->resolveDataPath(), commandLine.link.value_or(""), *log,
                                                   &start);
  if (start != LinuxSingleInstance::Start::first) {
    if (start == LinuxSingleInstance::Start::notAnswering) showNotAnsweringNotice();
    log->drain(std::chrono::seconds(1));
    return 0;
  }
  services.startLink = commandLine.link;
  services.receiveSecondStarts = [&instance](std::function<void(const std::string&)> handler) {
    instance->receiveSecondStarts(std::move(handler));
  };
  services.receiveSessionEnd = [&instance](Task handler) { instance->receiveSessionEnd(std::move(handler)); };

  // The runtime check never fails here: both start-up prompts are the start failure's.
  const BuildSettings settings{
      LARKSPAN_APP_ORIGIN,  LARKSPAN_APP_VERSION_CODE, "linux-app", "Linux",
      kStartFailureMessage, kStartFailureMessage,      kEngineLink, LARKSPAN_PROGRAM_VERSION,
  };
  const int status = runLaunchSequence(settings, services);
  // The windows hold the log until the process ends: its last lines are waited for here.
  log->drain(std::chrono::seconds(1));
  return status;
}
