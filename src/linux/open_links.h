#pragma once

// Links and folders handed to the desktop's default handler for their scheme (the
// browser, the file manager), never to a shell, with the display's launch context (a
// startup id or an activation token, so that the handler may come to the front). UI
// thread only.

#include <string>

namespace larkspan::desktop_linux {

// Hands the URL to the desktop's default handler for its scheme, never to a shell.
// Nothing for an empty URL or one with a NUL; a failure to launch is not reported.
void openExternalURL(const std::string& url);
// The same through GIO's asynchronous launch: returns at once, the handler starts from
// the main loop, and a launch the loop does not reach before the program ends is lost.
void openExternalURLInBackground(const std::string& url);

// Hands the folder's file: URI to the desktop's default handler (its file manager),
// as openExternalURLInBackground does a link.
void openFolder(const std::string& folder);

}  // namespace larkspan::desktop_linux
