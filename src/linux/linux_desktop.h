#pragma once

// The Linux desktop functions (desktop_linux.h) behind the launch sequence's interface.

#include <string>

#include "base/thread_checker.h"
#include "main/desktop.h"

namespace larkspan {

class LinuxDesktop final : public Desktop {
 public:
  // The engine is linked into the program: there is no runtime to miss.
  bool isBrowserEngineInstalled() override;
  // The shell paints the browser's background itself before the first document.
  void setDefaultBrowserBackground() override;
  std::string resolveDataPath() override;
  void applyDarkTitleBar(NativeHandle window) override;
  void applyDarkWindowBackground(NativeHandle window) override;
  bool showConfirmDialog(NativeHandle owner, const std::string& caption, const std::string& message) override;
  bool showWarningConfirmDialog(NativeHandle owner, const std::string& caption, const std::string& message) override;
  void openExternalURL(const std::string& url) override;
  void openExternalURLInBackground(const std::string& url) override;

 private:
  ThreadChecker uiThread_;
};

}  // namespace larkspan
