#pragma once

// The Win32 desktop functions behind the launch sequence's interface, under their own
// names: the browser engine is the WebView2 Runtime, its default background the
// WEBVIEW2_DEFAULT_BACKGROUND_COLOR variable.

#include <string>

#include "base/thread_checker.h"
#include "main/desktop.h"
#include "win32/native_dialogs.h"

namespace larkspan {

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

 private:
  ThreadChecker uiThread_;
  BackgroundLinkOpener linkOpener_;
};

}  // namespace larkspan
