#include "linux/linux_desktop.h"

#include "linux/desktop_linux.h"

namespace larkspan {

bool LinuxDesktop::isBrowserEngineInstalled() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  return true;
}

void LinuxDesktop::setDefaultBrowserBackground() { LARKSPAN_CHECK_THREAD(uiThread_); }

std::string LinuxDesktop::resolveDataPath() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  return desktop_linux::resolveDataPath();
}

void LinuxDesktop::applyDarkTitleBar(NativeHandle window) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  desktop_linux::applyDarkTitleBar(window);
}

void LinuxDesktop::applyDarkWindowBackground(NativeHandle window) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  desktop_linux::applyDarkWindowBackground(window);
}

bool LinuxDesktop::showConfirmDialog(NativeHandle owner, const std::string& caption, const std::string& message) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  return desktop_linux::showConfirmDialog(owner, caption, message);
}

bool LinuxDesktop::showWarningConfirmDialog(NativeHandle owner, const std::string& caption,
                                            const std::string& message) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  return desktop_linux::showWarningConfirmDialog(owner, caption, message);
}

void LinuxDesktop::openExternalURL(const std::string& url) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  desktop_linux::openExternalURL(url);
}

void LinuxDesktop::openExternalURLInBackground(const std::string& url) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  desktop_linux::openExternalURLInBackground(url);
}

}  // namespace larkspan
