#pragma once

#include <string_view>

namespace larkspan {

// The product's emblem as a 512 x 512 PNG with alpha, for the window and the task bar of
// the Linux shell (the Windows program takes its icon from its resources).
std::string_view windowIconPng();

}  // namespace larkspan
