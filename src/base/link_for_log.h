#pragma once

// How a link is named in the program's log: by its scheme and host alone (its user
// info, port, path, query and fragment may carry a token).

#include <string>
#include <string_view>

namespace larkspan {

// "https://example.com"; "mailto:" for a link without a host; "a link without a
// scheme" when it has none.
std::string linkForLog(std::string_view link);

// The text with every "scheme://..." it quotes cut to linkForLog's form: for a
// system's message that may repeat a link it was given.
std::string cutLinksForLog(std::string text);

}  // namespace larkspan
