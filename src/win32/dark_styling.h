#pragma once

// The dark surfaces the page does not paint: the browser's default background, the
// window frame and the window's own background. UI thread, during the launch.

#include <windows.h>

namespace larkspan {

// WEBVIEW2_DEFAULT_BACKGROUND_COLOR = the opaque shell background ("FF0B0E11") in the
// process environment, read by the runtime when the browser is created; an inherited
// value is overwritten.
void setBrowserBackgroundColour();

// DWM's dark frame: attribute 20, and 19 (its earlier number) only if 20 is refused.
// Nothing for a null handle.
void applyDarkTitleBar(HWND window);

// A solid brush of the shell background (#0B0E11) as the class background, then the
// whole client area marked for erasing. The brush lives with the class; nothing for a null handle.
void applyDarkWindowBackground(HWND window);

}  // namespace larkspan
