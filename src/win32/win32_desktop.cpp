#include "win32/win32_desktop.h"

#include <windows.h>

#include "win32/dark_styling.h"
#include "win32/data_folder.h"
#include "win32/native_dialogs.h"
#include "win32/runtime_check.h"

namespace larkspan {
namespace {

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

}  // namespace larkspan
