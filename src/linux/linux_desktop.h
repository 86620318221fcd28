#pragma once

// The Linux desktop functions (native_dialogs.h, open_links.h, data_folder.h,
// dark_styling.h) behind the launch sequence's interface.

#include <memory>

#include "base/event_log.h"
#include "ports/desktop.h"

namespace larkspan {

// The launch sequence's Desktop on this platform; every entry checks that it runs on
// the UI thread. What a function cannot do and does not show the user goes to `log`
// (null: nowhere).
std::unique_ptr<Desktop> makeLinuxDesktop(std::shared_ptr<EventLog> log);

}  // namespace larkspan
