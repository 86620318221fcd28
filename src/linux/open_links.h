#pragma once

// Links and folders handed to the desktop's default handler for their scheme (the
// browser, the file manager), never to a shell, with the display's launch context (a
// startup id or an activation token, so that the handler may come to the front). A
// link that is not handed over, and a launch that fails, are written to the log (the
// link by its scheme and host alone); the user is not told. UI thread only.

#include <memory>
#include <string>

#include "base/event_log.h"

namespace larkspan::desktop_linux {

// Hands the URL to the desktop's default handler for its scheme, never to a shell.
// Nothing for an empty URL or one with a NUL.
void openExternalURL(const std::string& url, EventLog& log);
// The same through GIO's asynchronous launch: returns at once, the handler starts from
// the main loop, and a launch the loop does not reach before the program ends is lost.
// The launch holds the log until it has ended.
void openExternalURLInBackground(const std::string& url, std::shared_ptr<EventLog> log);

// Hands the folder's file: URI to the desktop's default handler (its file manager),
// as openExternalURLInBackground does a link.
void openFolder(const std::string& folder, std::shared_ptr<EventLog> log);

}  // namespace larkspan::desktop_linux
