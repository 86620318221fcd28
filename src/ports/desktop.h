#pragma once

// The desktop-integration functions the launch sequence and its tasks call, in the
// launch sequence's words. Each platform provides them as free functions (win32/,
// linux/) and an adapter object of this interface beside them (win32_desktop.h,
// linux_desktop.h) that checks every entry runs on the UI thread; the interface is also
// the seam for the launch sequence's tests.

#include <string>

#include "ports/native_handle.h"

namespace larkspan {

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Whether the browser engine the window needs is there to be started.
  [[nodiscard]] virtual bool isBrowserEngineInstalled() = 0;
  // Gives the browser its dark default background before the window exists.
  virtual void setDefaultBrowserBackground() = 0;
  // The user data folder, created if it can be; returned even when it cannot.
  [[nodiscard]] virtual std::string resolveDataPath() = 0;
  virtual void applyDarkTitleBar(NativeHandle window) = 0;
  virtual void applyDarkWindowBackground(NativeHandle window) = 0;
  // Yes/No boxes; true only for Yes. Owner 0: no owner.
  [[nodiscard]] virtual bool showConfirmDialog(NativeHandle owner, const std::string& caption,
                                               const std::string& message) = 0;
  [[nodiscard]] virtual bool showWarningConfirmDialog(NativeHandle owner, const std::string& caption,
                                                      const std::string& message) = 0;
  // Hands the URL to the default browser; nothing for an empty URL or one with a NUL.
  virtual void openExternalURL(const std::string& url) = 0;
  // The same, off the UI thread: returns at once, and the program's end does not wait
  // for the launch. For the links a page asks for.
  virtual void openExternalURLInBackground(const std::string& url) = 0;

  // The user's download folder (Windows: the known Downloads folder; Linux: the XDG
  // download folder, else ~/Downloads); not made here.
  [[nodiscard]] virtual std::string resolveDownloadFolder() = 0;
  // Shows the folder in the desktop's file manager, off the UI thread as a page's
  // links are; nothing for an empty path or one with a NUL.
  virtual void openFolder(const std::string& folder) = 0;

  // For the log's start line, one line each: the operating system and its version; the
  // browser engine, its version and (Windows) the runtime's folder.
  [[nodiscard]] virtual std::string describeSystem() = 0;
  [[nodiscard]] virtual std::string describeBrowserEngine() = 0;
};

}  // namespace larkspan
