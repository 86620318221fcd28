/*
 * Puts the free functions of desktop_linux behind the Desktop interface and adds the state they do
 * not keep: the log, the thread check and the profile path once it is resolved. Each override
 * checks the thread first, then forwards its arguments or answers by itself. makeLinuxDesktop
 * replaces a null log before it builds the object, so the overrides use log_ without testing it.
 */
#include "linux/linux_desktop.h"

#include <sys/utsname.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/thread_checker.h"
#include "linux/dark_styling.h"
#include "linux/data_folder.h"
#include "linux/native_dialogs.h"
#include "linux/open_links.h"

namespace larkspan {
namespace {

class LinuxDesktop final : public Desktop {
 public:
  explicit LinuxDesktop(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}

  // The engine is linked into the program: there is no runtime to miss.
  bool isBrowserEngineInstalled() override;
  // The shell paints the browser's background itself before the first document.
  void setDefaultBrowserBackground() override;
  // Made and checked once per start: the profile's lock and the browser both ask.
  std::string resolveDataPath() override;
  void applyDarkTitleBar(NativeHandle window) override;
  void applyDarkWindowBackground(NativeHandle window) override;
  bool showConfirmDialog(NativeHandle owner, const std::string& caption, const std::string& message) override;
  bool showWarningConfirmDialog(NativeHandle owner, const std::string& caption, const std::string& message) override;
  void openExternalURL(const std::string& url) override;
  void openExternalURLInBackground(const std::string& url) override;
  std::string resolveDownloadFolder() override;
  void openFolder(const std::string& folder) override;
  // uname's system and release; WebKitGTK's and GTK's versions.
  std::string describeSystem() override;
  std::string describeBrowserEngine() override;

 private:
  ThreadChecker uiThread_;
  // Shared and not merely referenced, because the background launches are handed a share of their
  // own.
  const std::shared_ptr<EventLog> log_;
  // Empty until the first ask; a path whose folder could not be made is kept just the same.
  std::optional<std::string> dataPath_;
};

}  // namespace

bool LinuxDesktop::isBrowserEngineInstalled() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  return true;
}

void LinuxDesktop::setDefaultBrowserBackground() { LARKSPAN_CHECK_THREAD(uiThread_); }

std::string LinuxDesktop::resolveDataPath() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  // A failed attempt is not repeated: its log lines come once, and a folder put right afterwards
  // is noticed only by a new LinuxDesktop.
  if (!dataPath_) dataPath_ = desktop_linux::resolveDataPath(*log_);
  return *dataPath_;
}

void LinuxDesktop::applyDarkTitleBar(NativeHandle window) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  desktop_linux::applyDarkTitleBar(window);
}

void LinuxDesktop::applyDarkWindowBackground(NativeHandle window) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  desktop_linux::applyDarkWindowBackground(window, *log_);
}

bool LinuxDesktop::showConfirmDialog(NativeHandle owner, const std::string& caption, const std::string& message) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  // On X11 applyDarkTitleBar may have left the theme switch waiting for the first page. It has to
  // be made before the box is, or the box could open light over a dark window; with no switch
  // asked for, this does nothing.
  desktop_linux::applyAskedDarkTheme();
  return desktop_linux::showConfirmDialog(owner, caption, message, *log_);
}

bool LinuxDesktop::showWarningConfirmDialog(NativeHandle owner, const std::string& caption,
                                            const std::string& message) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  // The same order as in showConfirmDialog, for the same reason.
  desktop_linux::applyAskedDarkTheme();
  return desktop_linux::showWarningConfirmDialog(owner, caption, message, *log_);
}

void LinuxDesktop::openExternalURL(const std::string& url) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  desktop_linux::openExternalURL(url, *log_);
}

void LinuxDesktop::openExternalURLInBackground(const std::string& url) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  // Passes the shared pointer where openExternalURL passes a reference: the launch goes on from
  // the main loop after this returns, and may need the log longer than this object lives.
  desktop_linux::openExternalURLInBackground(url, log_);
}

std::string LinuxDesktop::resolveDownloadFolder() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  // Worked out again at each call, unlike the profile path, and the folder may not exist yet.
  return desktop_linux::resolveDownloadFolder();
}

void LinuxDesktop::openFolder(const std::string& folder) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  desktop_linux::openFolder(folder, log_);
}

std::string LinuxDesktop::describeSystem() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  utsname names{};
  // A failed uname still gives a usable text, so the answer is never empty.
  if (uname(&names) != 0) return "Linux";
  return std::string(names.sysname) + " " + names.release + " " + names.machine;
}

std::string LinuxDesktop::describeBrowserEngine() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  // Joins the parts with dots: 3, 4 and 5 become 3.4.5.
  const auto version = [](unsigned major, unsigned minor, unsigned micro) {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro);
  };
  // These functions answer for the libraries loaded at run time; the version macros would name the
  // headers the program was built with.
  return "WebKitGTK " + version(webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version()) +
         " (GTK " + version(gtk_get_major_version(), gtk_get_minor_version(), gtk_get_micro_version()) + ")";
}

std::unique_ptr<Desktop> makeLinuxDesktop(std::shared_ptr<EventLog> log) {
  // A log that keeps nothing for a caller that has none, held as the program's is.
  if (!log) log = std::shared_ptr<EventLog>(std::shared_ptr<EventLog>(), &discardingEventLog());
  return std::make_unique<LinuxDesktop>(std::move(log));
}

}  // namespace larkspan
