#pragma once

// The dark surfaces the page does not paint. UI thread only.

#include "base/event_log.h"
#include "ports/native_handle.h"

namespace larkspan::desktop_linux {

// The counterparts of the Windows dark frame and class brush: the dark theme
// variant for the window's decorations, and the shell background behind the browser.
// On X11 the frame is dark at once and GTK's theme follows once the window's shell
// says its first load has ended (linux/first_load.h), a few seconds after at the
// latest; elsewhere the theme switches as the loop starts.
void applyDarkTitleBar(NativeHandle window);
// Before a box: a theme switch that still waits for the first page is made now, so
// that the box is dark like its window. Nothing when none was asked for.
void applyAskedDarkTheme();
// A style sheet GTK refuses is written to the log; the window keeps the theme's colour.
void applyDarkWindowBackground(NativeHandle window, EventLog& log);

}  // namespace larkspan::desktop_linux
