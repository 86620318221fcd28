#pragma once

#include <string>

namespace larkspan {

// The embedded browser's user data folder: <LOCALAPPDATA, else AppData, else the
// temporary folder>\Larkspan\WebView2, created with its parents. Any error of the
// creation is ignored and the path returned all the same. UI thread.
std::string resolveDataPath();
// The same path, not created: what names the running copy before anything is made.
std::string dataFolderPath();

// The user's known Downloads folder, wherever the user moved it; else the profile's
// Downloads, else empty. Not created. UI thread.
std::string resolveDownloadFolder();

// Where the program keeps its diagnostic log: %LOCALAPPDATA%\Larkspan; empty without
// the variable. Not created here.
std::string resolveLogFolder();

}  // namespace larkspan
