#pragma once

// The program's few command-line options. A shortcut or a desktop entry with a stray
// argument must still start the program, so nothing here is an error: what is not
// understood is set aside for the log and the program starts as if it were not there.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkspan {

struct CommandLine {
  // selfCheck: the Windows program's check of its runtime (main/entry/self_check.h).
  enum class Action { start, printVersion, printHelp, selfCheck };
  Action action = Action::start;
  // The one `larkspan:` link to open, as given; mapDeepLink decides what it opens.
  std::optional<std::string> link;
  // One line each for the log about what was ignored: an option's name without its
  // value, never an argument's text (a stray argument may hold anything).
  std::vector<std::string> ignored;
};

// `arguments` without the program's name, UTF-8.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// What --version and --help print, each ending in a line feed.
std::string versionText(std::string_view programName, std::string_view version, std::string_view versionCode);
std::string helpText(std::string_view programCommand);

}  // namespace larkspan
