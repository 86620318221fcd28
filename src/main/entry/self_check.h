#pragma once

// Larkspan.exe --self-check: the window on the real WebView2 runtime, driven through the
// paths the Wine tests' stand-in runtime imitates, each one timed and judged. It uses a
// browser profile of its own (the user's login is never touched), writes a plain report
// beside the program's log (%LOCALAPPDATA%\Larkspan\self-check.txt), prints where it is
// to the console it was started from, and ends with 0 only when every check passed.

#include <string_view>

namespace larkspan {

// Runs the check on the calling thread (a single-threaded COM apartment, as for the
// program's window); the program's exit status.
int runSelfCheck(std::string_view appOrigin, std::string_view appVersionCode);

}  // namespace larkspan
