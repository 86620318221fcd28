#pragma once

#include <string>
#include <string_view>

namespace larkspan {

// The desktop init script for every document: dark root, the splash flag, no
// double-tap zoom and the desktop shortcuts, with the origin written into it.
std::string buildInitScript(std::string_view origin);

// `text` as a double-quoted JavaScript string literal: quotes and backslashes escaped,
// the seven C escapes, \xNN for other controls, DEL and bytes that are not UTF-8,
// \uNNNN (\UNNNNNNNN above U+FFFF) for other unprintable characters.
std::string quoteScriptString(std::string_view text);

}  // namespace larkspan
