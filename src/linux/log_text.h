#pragma once

// How the Linux desktop functions name a GError in the program's log: by its domain,
// code and message, every link in the message cut to its scheme and host as
// base/link_for_log.h names a link.

#include <glib.h>

#include <string>
#include <string_view>

#include "base/link_for_log.h"

namespace larkspan::desktop_linux {

// "g-io-error-quark 15 Operation not supported"; `link` (when given) and every other
// link the message quotes are replaced by linkForLog's form.
std::string describeGError(const GError* error, std::string_view link = {});

}  // namespace larkspan::desktop_linux
