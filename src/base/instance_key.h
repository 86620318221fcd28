#pragma once

// What tells one running copy of the program from another: copies on the same profile
// folder are one program, copies on different folders (another user, a test run of its
// own) never meet.

#include <string>
#include <string_view>

namespace larkspan {

// 16 lower-case hexadecimal digits, the same for every spelling of one folder that the
// system takes for the same: trailing separators dropped, and where names are compared
// without case (Windows), ASCII case and the slash's direction ignored too. Not a
// secret and not a defence: a name in a namespace the user's own programs share.
std::string singleInstanceKey(std::string_view profileFolder, bool caseInsensitivePaths);

}  // namespace larkspan
