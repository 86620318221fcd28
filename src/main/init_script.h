#pragma once

#include <string>
#include <string_view>

namespace larkspan {

// The desktop init script for every document: dark root, the splash flag, no
// double-tap zoom and the desktop shortcuts, with the origin written into it.
std::string buildInitScript(std::string_view origin);

}  // namespace larkspan
