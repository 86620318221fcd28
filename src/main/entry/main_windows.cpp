// The Windows program: the shared launch sequence over the Win32 integration, the
// WebView2 window shell and the WinHTTP client, one running copy per user and profile.

#include <windows.h>
#include <objbase.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "app_config.h"
#include "base/file_event_log.h"
#include "base/one_shot_timer.h"
#include "main/command_line.h"
#include "main/entry/self_check.h"
#include "main/launch.h"
#include "web/splash_page.h"
#include "win32/data_folder.h"
#include "win32/single_instance_win32.h"
#include "win32/user_texts.h"
#include "win32/wide_text.h"
#include "win32/win32_desktop.h"
#include "win32/winhttp_http_client.h"

namespace {

// The C runtime's reading of the command line, as UTF-8, without the program's name.
std::vector<std::string> programArguments() {
  std::vector<std::string> arguments;
  for (int i = 1; i < __argc && __wargv != nullptr; ++i) arguments.push_back(larkspan::toUtf8(__wargv[i]));
  return arguments;
}

// A GUI program has no console of its own: the text goes where its output was sent,
// else to the console it was started from.
void printForTheCaller(const std::string& text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
    out = GetStdHandle(STD_OUTPUT_HANDLE);
  }
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  DWORD written = 0;
  if (GetConsoleMode(out, &mode)) {
    const std::wstring wide = larkspan::toUtf16(text).value_or(std::wstring());
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else {
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before any library loads: none ever comes from the program's folder (the
  // Downloads folder, as often as not) or the current one.
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  using namespace larkspan;
  const CommandLine commandLine = parseCommandLine(programArguments());
  if (commandLine.action == CommandLine::Action::printVersion) {
    printForTheCaller(versionText("Larkspan", LARKSPAN_PROGRAM_VERSION, LARKSPAN_APP_VERSION_CODE));
    return 0;
  }
  if (commandLine.action == CommandLine::Action::printHelp) {
    printForTheCaller(helpText("Larkspan.exe"));
    return 0;
  }
  // The UI thread is a single-threaded apartment before anything else runs: the
  // browser's COM objects and the shell's URL handlers need one.
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (commandLine.action == CommandLine::Action::selfCheck) {
    return runSelfCheck(LARKSPAN_APP_ORIGIN, LARKSPAN_APP_VERSION_CODE);
  }

  const std::shared_ptr<FileEventLog> log = openFileEventLog(resolveLogFolder());
  const std::unique_ptr<Desktop> desktop = makeWin32Desktop(log);
  const BuildSettings settings{
      .appOrigin = LARKSPAN_APP_ORIGIN,
      .appVersionCode = LARKSPAN_APP_VERSION_CODE,
      .entrySource = "windows-exe",
      .platformName = "Windows",
      .missingRuntimeMessage = kMissingRuntimeMessage,
      .startFailureMessage = kStartFailureMessage,
      .runtimeDownloadLink = kRuntimeDownloadLink,
      .programVersion = LARKSPAN_PROGRAM_VERSION,
      .dataFolderDeniedMessage = kDataFolderDeniedMessage,
      .dataFolderInUseMessage = kDataFolderInUseMessage,
      .diskFullMessage = kDiskFullMessage,
      .engineBrokenMessage = kRuntimeBrokenMessage,
  };
  LaunchServices services{
      .desktop = *desktop,
      .createWindow = createWindow,
      .startOneShotTimer = startOneShotTimer,
      .makeHttpClient = makeWinHttpClient,
      .pollScheduler = realPollScheduler(std::chrono::seconds(LARKSPAN_POLL_PERIOD_SECONDS)),
      .splashPage = splashPageTemplate(),
      .log = log,
  };
  for (const std::string& line : commandLine.ignored) log->write(LogLevel::warning, "start", line + ": ignored");

  Win32SingleInstance::Start start = Win32SingleInstance::Start::first;
  const auto instance = Win32SingleInstance::start(dataFolderPath(), commandLine.link.value_or(""), *log, &start);
  if (start != Win32SingleInstance::Start::first) {
    if (start == Win32SingleInstance::Start::notAnswering) showNotAnsweringNotice();
    log->drain(std::chrono::seconds(1));
    return 0;
  }
  services.startLink = commandLine.link;
  services.receiveSecondStarts = [&instance](std::function<void(const std::string&)> handler) {
    instance->receiveSecondStarts(std::move(handler));
  };
  // The session's end ends the program from within the window's message, before the
  // launch returns here: the system may end the process as soon as the window answers.
  services.drainLog = [log] { log->drain(std::chrono::seconds(1)); };
  const int status = runLaunchSequence(settings, services);
  // The windows hold the log until the process ends: its last lines are waited for here.
  log->drain(std::chrono::seconds(1));
  return status;
}
