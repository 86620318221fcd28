#pragma once

// Which request headers a client sends: one rule for every HTTP client, so that both
// platforms send, and refuse, the same headers.

#include <string_view>

namespace larkspan {

// A name is a token (letters, digits and !#$%&'*+-.^_`|~); a value is visible ASCII,
// spaces and tabs. Anything else, a line break above all, could end the header line
// early and smuggle in a header or a request of its own, or reach the server in a
// different form from each client. A client sends nothing when one header fails.
bool isSendableHeader(std::string_view name, std::string_view value);

}  // namespace larkspan
