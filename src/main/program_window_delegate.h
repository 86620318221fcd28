#pragma once

// The delegate of every window of the program (webview/window_delegate.h): each window
// reports its page's events to its own reactions (the main window's recovery, a second
// window's reload or close), and all of them share the download folder, the permission
// policy with its questions and the policy of the windows a page asks for.

#include <memory>
#include <string>

#include "base/event_log.h"
#include "base/task.h"
#include "main/new_window_policy.h"
#include "main/permission_policy.h"
#include "ports/desktop.h"
#include "webview/webview_window.h"

namespace larkspan {

// What every window's delegate shares, made once by the launch.
struct ProgramWindows {
  Desktop& desktop;
  // The main window: its task queue puts the permission questions, and it owns those
  // of a request that names no window.
  WebViewWindow& mainWindow;
  NativeHandle mainWindowHandle;
  // Where the page's events and the permission decisions are written down.
  std::shared_ptr<EventLog> log;
  std::string baseOrigin;  // its notifications show without a request
  DownloadSettings downloads;
  std::shared_ptr<PermissionPolicy> permissions;
  std::shared_ptr<NewWindowPolicy> newWindows;
};

// The main window's delegate, whose page's events go to `events` and whose session's
// end runs `endProgram`; a second window it opens gets one of its own with that
// window's events (NewWindowPolicy::opened) and no end of the program.
std::shared_ptr<WindowDelegate> makeProgramWindowDelegate(
    std::shared_ptr<PageEvents> events, std::shared_ptr<const ProgramWindows> windows, Task endProgram = {});

}  // namespace larkspan
