#include "linux/log_folder.h"

#include <cstdlib>

namespace larkspan {

std::string resolveLogFolder() {
  // A relative XDG folder is to be ignored, as the base-directory rules say.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
    return std::string(state) + "/larkspan";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return {};
  return std::string(home) + "/.local/state/larkspan";
}

}  // namespace larkspan
