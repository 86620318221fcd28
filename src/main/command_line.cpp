#include "main/command_line.h"

#include "main/deep_link.h"

namespace larkspan {
namespace {

// An option's name for one log line: without its value, printable ASCII, short.
std::string optionName(std::string_view argument) {
  constexpr std::size_t kLongest = 40;
  const std::string_view name = argument.substr(0, argument.find('='));
  std::string shown;
  for (const char c : name.substr(0, kLongest)) shown += (c > 0x20 && c < 0x7F) ? c : '?';
  if (name.size() > kLongest) shown += "...";
  return shown;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine parsed;
  // Only as the one argument: a link handed to the program can never turn into it.
  if (arguments.size() == 1 && arguments[0] == "--self-check") {
    parsed.action = CommandLine::Action::selfCheck;
    return parsed;
  }
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
      // The first of --version and --help wins; a later one changes nothing.
      if (argument == "--version" || argument == "-v") {
        if (parsed.action == CommandLine::Action::start) parsed.action = CommandLine::Action::printVersion;
      } else if (argument == "--help" || argument == "-h") {
        if (parsed.action == CommandLine::Action::start) parsed.action = CommandLine::Action::printHelp;
      } else {
        parsed.ignored.push_back("unknown option " + optionName(argument));
      }
      continue;
    }
    if (!looksLikeDeepLink(argument)) {
      parsed.ignored.push_back("an argument that is not a larkspan: link");
    } else if (parsed.link) {
      parsed.ignored.push_back("a second larkspan: link");
    } else {
      parsed.link = argument;
    }
  }
  return parsed;
}

std::string versionText(std::string_view programName, std::string_view version, std::string_view versionCode) {
  std::string text(programName);
  text += ' ';
  text += version;
  text += " (version code ";
  text += versionCode;
  text += ")\n";
  return text;
}

std::string helpText(std::string_view programCommand) {
  std::string text = "Usage: ";
  text += programCommand;
  text +=
      " [OPTION] [LINK]\n"
      "Opens the Larkspan trading application; when it already runs, brings its window to the front.\n"
      "\n"
      "  LINK          a larkspan: link (larkspan://open/PATH or larkspan:/PATH), opened in the window\n"
      "  --version     print the program's name and version, then end\n"
      "  --help        print this text, then end\n";
  return text;
}

}  // namespace larkspan
