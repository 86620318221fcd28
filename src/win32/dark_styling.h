#pragma once

// The dark surfaces the page does not paint: the browser's default background, the
// window frame and the window's own background. UI thread, during the launch.

#include <windows.h>

#include "base/event_log.h"

namespace larkspan {

// WEBVIEW2_DEFAULT_BACKGROUND_COLOR = the opaque shell background ("FF0B0E11") in the
// process environment, read by the runtime when the browser is created; an inherited
// value is overwritten. A variable that cannot be set is written to the log: the
// browser then starts white.
void setBrowserBackgroundColour(EventLog& log);

// DWM's dark frame: attribute 20, and 19 (its earlier number) only if 20 is refused.
// Nothing for a null handle; a frame both refuse (a system before the dark frame) is
// written to the log.
void applyDarkTitleBar(HWND window, EventLog& log);

// A solid brush of the shell background (#0B0E11) as the class background, then the
// whole client area marked for erasing. The brush lives with the class; nothing for a
// null handle. A brush that cannot be made or set is written to the log.
void applyDarkWindowBackground(HWND window, EventLog& log);

}  // namespace larkspan
