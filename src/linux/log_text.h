#pragma once

// How the Linux desktop functions name a failure in the program's log: a link by its
// scheme and host alone (its user info, port, path, query and fragment may carry a
// token), a GError by its domain, code and message with every link in the message
// cut the same way.

#include <glib.h>

#include <string>
#include <string_view>

namespace larkspan::desktop_linux {

// "https://example.com"; "mailto:" for a link without a host; "a link without a
// scheme" when it has none.
std::string linkForLog(std::string_view link);

// "g-io-error-quark 15 Operation not supported"; `link` (when given) and every other
// link the message quotes are replaced by linkForLog's form.
std::string describeGError(const GError* error, std::string_view link = {});

}  // namespace larkspan::desktop_linux
