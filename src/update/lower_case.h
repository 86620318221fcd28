#pragma once

#include <string>
#include <string_view>

namespace larkspan {

// The text with every code point replaced by its simple Unicode lower-case mapping
// (one code point for one, so "İ" becomes "i"). Bytes that are not valid UTF-8 are
// copied as they are, so two different texts never become equal through them.
std::string toUnicodeLower(std::string_view text);

}  // namespace larkspan
