#pragma once

#include <string_view>

namespace larkspan {

// True when `candidate` has the scheme, host and effective port of `base`, compared
// as text after lower-casing. No user info allowed in the candidate. Never fails:
// every problem gives false.
bool isSameOrigin(std::string_view candidate, std::string_view base);

}  // namespace larkspan
