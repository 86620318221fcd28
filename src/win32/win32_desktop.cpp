#include "win32/win32_desktop.h"

#include <memory>
#include <string>

#include <windows.h>

#include "base/thread_checker.h"
#include "win32/dark_styling.h"
#include "win32/data_folder.h"
#include "win32/native_dialogs.h"
#include "win32/runtime_check.h"

namespace larkspan {
namespace {

class Win32Desktop final : public Desktop {
 public:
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

 private:
  ThreadChecker uiThread_;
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
  setBrowserBackgroundColour();
}

std::string Win32Desktop::resolveDataPath() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  return larkspan::resolveDataPath();
}

void Win32Desktop::applyDarkTitleBar(NativeHandle window) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  larkspan::applyDarkTitleBar(toWindow(window));
}

void Win32Desktop::applyDarkWindowBackground(NativeHandle window) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  larkspan::applyDarkWindowBackground(toWindow(window));
}

bool Win32Desktop::showConfirmDialog(NativeHandle owner, const std::string& caption, const std::string& message) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  return larkspan::showConfirmDialog(toWindow(owner), caption, message);
}

bool Win32Desktop::showWarningConfirmDialog(NativeHandle owner, const std::string& caption,
                                            const std::string& message) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  return larkspan::showWarningConfirmDialog(toWindow(owner), caption, message);
}

void Win32Desktop::openExternalURL(const std::string& url) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  larkspan::openExternalURL(url);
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
  linkOpener_.open(folder);
}

std::unique_ptr<Desktop> makeWin32Desktop() { return std::make_unique<Win32Desktop>(); }

}  // namespace larkspan
