#pragma once

#include <string>
#include <string_view>

namespace larkspan {

// The desktop init script for every document: dark root, the splash flag, no
// double-tap zoom and the desktop shortcuts, with the origin written into it.
std::string buildInitScript(std::string_view origin);

// `text` as a double-quoted JavaScript string literal: quotes and backslashes escaped,
// the six escapes JavaScript shares with C (\b \f \n \r \t \v), \xNN for the other
// controls (the alert character included), DEL and bytes that are not UTF-8. Letters,
// marks, numbers, punctuation, symbols and the ASCII space stay as they are; any other
// character becomes \uNNNN, and above U+FFFF the two \uNNNN of its surrogate pair.
std::string quoteScriptString(std::string_view text);

}  // namespace larkspan
