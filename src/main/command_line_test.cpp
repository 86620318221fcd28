#include "main/command_line.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

using Action = CommandLine::Action;

TEST(CommandLine, ReadsTheFewOptionsAndOneLink) {
  const struct {
    const char* fault;
    std::vector<std::string> arguments;
    Action action;
    std::optional<std::string> link;
    std::vector<std::string> ignored;
  } cases[] = {
      {"a plain start is not a plain start", {}, Action::start, {}, {}},
      {"--version not understood", {"--version"}, Action::printVersion, {}, {}},
      {"--help not understood", {"--help"}, Action::printHelp, {}, {}},
      {"the short forms", {"-h"}, Action::printHelp, {}, {}},
      {"the first of --help and --version does not win", {"--help", "--version"}, Action::printHelp, {}, {}},
      {"the desktop entry's %u lost", {"larkspan://open/chart?s=1"}, Action::start, "larkspan://open/chart?s=1", {}},
      {"a link that does not parse is still the link (the mapping refuses it, with a log line)",
       {"larkspan:nonsense"},
       Action::start,
       "larkspan:nonsense",
       {}},
      {"a link in capitals is not taken", {"LARKSPAN:/x"}, Action::start, "LARKSPAN:/x", {}},
      {"a stray option stops the start",
       {"--no-sandbox", "larkspan:/x"},
       Action::start,
       "larkspan:/x",
       {"unknown option --no-sandbox"}},
      {"an option's value reaches the log", {"--token=s3cret"}, Action::start, {}, {"unknown option --token"}},
      {"a stray argument's text reaches the log",
       {"C:\\Users\\me\\secret.txt"},
       Action::start,
       {},
       {"an argument that is not a larkspan: link"}},
      {"a second link replaces the first",
       {"larkspan:/a", "larkspan:/b"},
       Action::start,
       "larkspan:/a",
       {"a second larkspan: link"}},
      {"after -- nothing is an option",
       {"--", "--help"},
       Action::start,
       {},
       {"an argument that is not a larkspan: link"}},
      {"the self-check not asked for", {"--self-check"}, Action::selfCheck, {}, {}},
      {"the self-check taken beside a link (a link could turn into it)",
       {"larkspan:/x", "--self-check"},
       Action::start,
       "larkspan:/x",
       {"unknown option --self-check"}},
      {"a lone dash is an option", {"-"}, Action::start, {}, {"an argument that is not a larkspan: link"}},
      {"control characters or a long name reach the log as they are",
       {"--a\x1b[2Jb", "--" + std::string(100, 'x')},
       Action::start,
       {},
       {"unknown option --a?[2Jb", "unknown option --" + std::string(38, 'x') + "..."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const CommandLine parsed = parseCommandLine(c.arguments);
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.link, c.link);
    EXPECT_EQ(parsed.ignored, c.ignored);
  }
}

TEST(CommandLine, TheTextsItPrints) {
  EXPECT_EQ(versionText("Larkspan", "1.0.0", "7"), "Larkspan 1.0.0 (version code 7)\n");
  const std::string help = helpText("larkspan");
  EXPECT_TRUE(help.starts_with("Usage: larkspan [OPTION] [LINK]\n"));
  for (const char* option : {"--version", "--help", "larkspan://open/"})
    EXPECT_NE(help.find(option), std::string::npos);
  EXPECT_EQ(help.back(), '\n');
}

}  // namespace
}  // namespace larkspan
