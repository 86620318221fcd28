#include "win32/win32_desktop.h"

#include <memory>
#include <string>
#include <utility>

#include <windows.h>

#include "base/thread_checker.h"
#include "win32/dark_styling.h"
#include "win32/data_folder.h"
#include "win32/native_dialogs.h"
#include "win32/runtime_check.h"
#include "win32/runtime_version.h"
#include "win32/system_functions.h"
#include "win32/wide_text.h"

namespace larkspan {
namespace {

class Win32Desktop final : public Desktop {
 public:
  explicit Win32Desktop(std::shared_ptr<EventLog> log) : log_(log), linkOpener_(std::move(log)) {}

  bool isBrowserEngineInstalled() override;     // isWebView2Installed
  void setDefaultBrowserBackground() override;  // setBrowserBackgroundColour
  std::string resolveDataPath() override;
  void applyDarkTitleBar(NativeHandle window) override;
  void applyDarkWindowBackground(NativeHandle window) override;
  bool showConfirmDialog(NativeHandle owner, const std::string& caption, const std::string& message) override;
  bool showWarningConfirmDialog(NativeHandle owner, const std::string& caption, const std::string& message) override;
  void openExternalURL(const std::string& url) override;
  void openExternalURLInBackground(const std::string& url) override;
  std::string resolveDownloadFolder() override;
  // ShellExecuteW "open" of a folder shows it in Explorer; off the UI thread as links are.
  void openFolder(const std::string& folder) override;
  // The version RtlGetVersion reports (GetVersionEx's is what the manifest allows).
  std::string describeSystem() override;
  // The runtime the browser starts from, as the runtime loader finds it: the
  // fixed-version one, else the first usable registration, its version and folder.
  std::string describeBrowserEngine() override;

 private:
  ThreadChecker uiThread_;
  const std::shared_ptr<EventLog> log_;
  BackgroundLinkOpener linkOpener_;
};

HWND toWindow(NativeHandle handle) { return reinterpret_cast<HWND>(handle); }

}  // namespace

bool Win32Desktop::isBrowserEngineInstalled() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  return isWebView2Installed();
}

void Win32Desktop::setDefaultBrowserBackground() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  setBrowserBackgroundColour(*log_);
}

std::string Win32Desktop::resolveDataPath() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  return larkspan::resolveDataPath(*log_);
}

void Win32Desktop::applyDarkTitleBar(NativeHandle window) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  larkspan::applyDarkTitleBar(toWindow(window), *log_);
}

void Win32Desktop::applyDarkWindowBackground(NativeHandle window) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  larkspan::applyDarkWindowBackground(toWindow(window), *log_);
}

bool Win32Desktop::showConfirmDialog(NativeHandle owner, const std::string& caption, const std::string& message) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  return larkspan::showConfirmDialog(toWindow(owner), caption, message, *log_);
}

bool Win32Desktop::showWarningConfirmDialog(NativeHandle owner, const std::string& caption,
                                            const std::string& message) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  return larkspan::showWarningConfirmDialog(toWindow(owner), caption, message, *log_);
}

void Win32Desktop::openExternalURL(const std::string& url) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  larkspan::openExternalURL(url, *log_);
}

void Win32Desktop::openExternalURLInBackground(const std::string& url) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  linkOpener_.open(url);
}

std::string Win32Desktop::resolveDownloadFolder() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  return larkspan::resolveDownloadFolder();
}

void Win32Desktop::openFolder(const std::string& folder) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  linkOpener_.openFolder(folder);
}

std::string Win32Desktop::describeSystem() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (DynRtlGetVersion(&version) != 0) return "Windows";
  return "Windows " + std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) + "." +
         std::to_string(version.dwBuildNumber);
}

std::string Win32Desktop::describeBrowserEngine() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (const auto dll = usableFixedVersionRuntimeDll()) return "WebView2 fixed-version runtime " + toUtf8(*dll);
  for (const RuntimeRegistration& registration : kRuntimeRegistrations) {
    const auto version = registrationText(registration, L"pv");
    if (!version || !isUsableRuntimeVersion(*version)) continue;
    const auto location = registrationText(registration, L"location");
    return "WebView2 Runtime " + toUtf8(*version) + " in " + (location ? toUtf8(*location) : std::string("?"));
  }
  return "WebView2 Runtime: none usable";
}

std::unique_ptr<Desktop> makeWin32Desktop(std::shared_ptr<EventLog> log) {
  // A log that keeps nothing for a caller that has none, held as the program's is.
  if (!log) log = std::shared_ptr<EventLog>(std::shared_ptr<EventLog>(), &discardingEventLog());
  return std::make_unique<Win32Desktop>(std::move(log));
}

}  // namespace larkspan
