#pragma once

#include <string_view>

namespace larkspan {

// The assembled connection page, one self-contained UTF-8 document that loads nothing,
// with the placeholder "__LARKSPAN_CONNECTION__" where its script takes its content
// (main/recovery.h fills it).
std::string_view connectionPageTemplate();

}  // namespace larkspan
