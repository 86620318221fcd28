#pragma once

// The one way the host writes a text into a script it hands to a page: the init
// script's origin, a binding's name, a call's rejection, the connection page's texts.

#include <string>
#include <string_view>

namespace larkspan {

// `text` as a double-quoted JavaScript string literal: quotes and backslashes escaped,
// the six escapes JavaScript shares with C (\b \f \n \r \t \v), \xNN for the other
// controls (the alert character included), DEL and bytes that are not UTF-8. Letters,
// marks, numbers, punctuation, symbols and the ASCII space stay as they are; any other
// character becomes \uNNNN, and above U+FFFF the two \uNNNN of its surrogate pair.
std::string quoteScriptString(std::string_view text);

}  // namespace larkspan
