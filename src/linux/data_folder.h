#pragma once

// The Linux build's folders: the profile (the browser's data with the user's login)
// and the user's download folder. UI thread only.

#include <string>

#include "base/event_log.h"

namespace larkspan::desktop_linux {

// $XDG_DATA_HOME/Larkspan (else ~/.local/share/Larkspan), created with mode 0700
// since it holds the user's login, and put back to 0700 when it is found otherwise;
// returned even when it cannot be created. What could not be done is written to the
// log: the browser then keeps no login, or keeps it open to others.
std::string resolveDataPath(EventLog& log);

// The XDG download folder (user-dirs.dirs), else ~/Downloads; not made here.
std::string resolveDownloadFolder();

}  // namespace larkspan::desktop_linux
