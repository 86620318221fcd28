#pragma once

#include <string>

#include "base/event_log.h"

namespace larkspan {

// The embedded browser's user data folder: <LOCALAPPDATA, else AppData, else the
// temporary folder>\Larkspan\WebView2, created with its parents. A folder that cannot
// be made is written to the log and the path returned all the same: the browser's own
// failure to use it comes later. UI thread.
std::string resolveDataPath(EventLog& log);
// The same path, not created: what names the running copy before anything is made.
std::string dataFolderPath();

// The user's known Downloads folder, wherever the user moved it; else the profile's
// Downloads, else empty. Not created. UI thread.
std::string resolveDownloadFolder();

// Where the program keeps its diagnostic log: %LOCALAPPDATA%\Larkspan; empty without
// the variable. Not created here.
std::string resolveLogFolder();

}  // namespace larkspan
