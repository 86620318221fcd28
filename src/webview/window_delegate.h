#pragma once

// What a window tells the layer above it and asks of it, through one object set once
// before the first document: what happened to the page (PageEvents), where downloads
// go, the answer to a page's permission request, whether a page's request for a new
// window opens a window of the program, and the session's end. Every call comes on the
// UI thread. Each answer has a default that gives the page nothing, so a delegate
// writes only what it decides; a window without one refuses downloads, denies every
// permission and drops every new-window request.

#include <memory>
#include <string>
#include <vector>

#include "base/window_placement.h"
#include "webview/download_settings.h"
#include "webview/new_window_request.h"
#include "webview/page_events.h"
#include "webview/permission_request.h"

namespace larkspan {

class WebViewWindow;

class WindowDelegate : public PageEvents {
 public:
  // ----- what happened to the page: nothing to do by default
  void mainFrameLoadStarted() override {}
  void mainFrameLoaded(const std::string&) override {}
  bool mainFrameLoadFailed(const std::string&, LoadFailure) override { return false; }
  void webProcessEnded() override {}
  void pageUnresponsive(std::chrono::milliseconds) override {}
  void pageResponsive() override {}
  void networkBack() override {}
  void browserLost() override {}

  // ----- what the page may use of the desktop; read once, when the delegate is set
  // Where downloads go and what the window tells of them; an empty folder refuses them.
  virtual DownloadSettings downloads() { return {}; }
  // Origins whose notifications show without a request, for engines that keep such a
  // list (WebKitGTK): a page there finds the permission granted before it asks.
  virtual std::vector<std::string> notificationOrigins() { return {}; }
  // A page's request, answered through `answer` exactly once, at once or later; its
  // `window` names the asking window.
  virtual void decidePermission(const PermissionRequest&, PermissionAnswer answer) { answer(false); }

  // ----- windows the page asks for
  // Whether `request` opens a second window of the program; false when it went
  // elsewhere (the default browser) or was dropped: no window opens then.
  virtual bool opensProgramWindow(const NewWindowRequest&) { return false; }
  // The second window's client size in 96-DPI units, before the work area's clamp.
  virtual PixelSize secondWindowSize(const NewWindowFeatures&) { return {}; }
  // `window` has opened for this window's page and holds its bindings and document
  // scripts; its page has not loaded yet. Returns the delegate it gets (none: it keeps
  // none).
  virtual std::shared_ptr<WindowDelegate> secondWindowOpened(WebViewWindow&) { return nullptr; }

  // ----- the program's life
  // The desktop session ends (a logout, a shutdown, an installer's Restart Manager) and
  // the system may end the process as soon as this returns: the window has closed as
  // the user's close closes it (its place kept, its browsers closed), and what the
  // program does at its end is done here. Only an engine that hears of the session's
  // end in its window calls it (WebView2).
  virtual void sessionEnded() {}
};

}  // namespace larkspan
