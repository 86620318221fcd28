#pragma once

// Windows paths as plain text, on any platform: the rule that names the folder where the
// embedded browser keeps the user's profile, and the cleaning it applies. Pure string
// work, so it is tested and fuzzed on Linux.

#include <string>
#include <string_view>

namespace larkspan {

// The Windows rule as a pure function: the first non-empty of LOCALAPPDATA, AppData and
// the temporary folder, joined with "Larkspan" and "WebView2" by backslashes, then
// cleaned: "/" becomes "\", doubled separators and "." go, ".." is resolved; a drive
// ("C:") or UNC ("\\server\share", both named) prefix is kept and never climbed above.
// Two leading separators without a server and a share ("\\server", "\\.", "\\srv\..")
// are a plain root: "\\server" cleans to "\server".
std::string windowsDataPath(std::string_view localAppData, std::string_view appData, std::string_view tempFolder);

// Cleans a Windows path as windowsDataPath does.
std::string cleanWindowsPath(std::string_view input);

}  // namespace larkspan
