#pragma once

// The Linux build's question boxes: GTK Yes/No boxes. UI thread only.

#include <string>

#include "base/event_log.h"
#include "ports/native_handle.h"

namespace larkspan::desktop_linux {

// Yes/No boxes with the information or the warning icon; caption and message as
// given, Yes the default, modal to `owner` (a GtkWindow*) when there is one. Only Yes
// and No answer them: Escape and the window's close do not. A text that cannot be shown
// and a box that ends without an answer (taken as No) are written to the log.
bool showConfirmDialog(NativeHandle owner, const std::string& caption, const std::string& message, EventLog& log);
bool showWarningConfirmDialog(NativeHandle owner, const std::string& caption, const std::string& message,
                              EventLog& log);

}  // namespace larkspan::desktop_linux
