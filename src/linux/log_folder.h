#pragma once

// Where the Linux program keeps its diagnostic log.

#include <string>

namespace larkspan {

// $XDG_STATE_HOME/larkspan when the variable names an absolute folder, else
// ~/.local/state/larkspan; empty without a home. Not created here.
std::string resolveLogFolder();

}  // namespace larkspan
