#pragma once

// The dark surfaces the page does not paint. UI thread only.

#include "ports/native_handle.h"

namespace larkspan::desktop_linux {

// The counterparts of the Windows dark frame and class brush: the dark theme
// variant for the window's decorations, and the shell background behind the browser.
void applyDarkTitleBar(NativeHandle window);
void applyDarkWindowBackground(NativeHandle window);

}  // namespace larkspan::desktop_linux
