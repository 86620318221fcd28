#pragma once

// The desktop integration of the Linux build: GTK question boxes, the desktop's
// default URL handler, the profile folder and the dark styling. UI thread only.

#include <string>

#include "ports/native_handle.h"

namespace larkspan::desktop_linux {

// Yes/No boxes with the information or the warning icon; caption and message as
// given, Yes the default, modal to `owner` (a GtkWindow*) when there is one. Only Yes
// and No answer them: Escape and the window's close do not.
bool showConfirmDialog(NativeHandle owner, const std::string& caption, const std::string& message);
bool showWarningConfirmDialog(NativeHandle owner, const std::string& caption, const std::string& message);

// Hands the URL to the desktop's default handler for its scheme, never to a shell.
// Nothing for an empty URL or one with a NUL; a failure to launch is not reported.
void openExternalURL(const std::string& url);
// The same through GIO's asynchronous launch: returns at once, the handler starts from
// the main loop, and a launch the loop does not reach before the program ends is lost.
void openExternalURLInBackground(const std::string& url);

// The XDG download folder (user-dirs.dirs), else ~/Downloads; not made here.
std::string resolveDownloadFolder();
// Hands the folder's file: URI to the desktop's default handler (its file manager),
// as openExternalURLInBackground does a link.
void openFolder(const std::string& folder);

// $XDG_DATA_HOME/Larkspan (else ~/.local/share/Larkspan), created with mode 0700
// since it holds the user's login; returned even when it cannot be created.
std::string resolveDataPath();

// The counterparts of the Windows dark frame and class brush: the dark theme
// variant for the window's decorations, and the shell background behind the browser.
void applyDarkTitleBar(NativeHandle window);
void applyDarkWindowBackground(NativeHandle window);

}  // namespace larkspan::desktop_linux
