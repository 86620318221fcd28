#pragma once

// The Linux desktop functions (desktop_linux.h) behind the launch sequence's interface.

#include <memory>

#include "ports/desktop.h"

namespace larkspan {

// The launch sequence's Desktop on this platform; every entry checks that it runs on
// the UI thread.
std::unique_ptr<Desktop> makeLinuxDesktop();

}  // namespace larkspan
