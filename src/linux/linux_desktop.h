#pragma once

// The Linux desktop functions (native_dialogs.h, open_links.h, data_folder.h,
// dark_styling.h) behind the launch sequence's interface.

#include <memory>

#include "ports/desktop.h"

namespace larkspan {

// The launch sequence's Desktop on this platform; every entry checks that it runs on
// the UI thread.
std::unique_ptr<Desktop> makeLinuxDesktop();

}  // namespace larkspan
