#pragma once

#include <cstdint>

namespace larkspan {

// A top-level window's handle as the launch sequence passes it to the desktop: an HWND
// on Windows, a GtkWindow* on Linux; 0 for none.
using NativeHandle = std::uintptr_t;

}  // namespace larkspan
