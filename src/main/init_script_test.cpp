#include "main/init_script.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace larkspan {
namespace {

namespace fs = std::filesystem;

std::string runCommand(const std::string& command) {
  std::string output;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return output;
  std::array<char, 4096> buffer;
  while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe.get())) output.append(buffer.data(), n);
  return output;
}

fs::path writeTemp(const std::string& name, const std::string& text) {
  fs::path path = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(BuildInitScript, WritesTheOriginLiteralIntoEveryTarget) {
  const std::string script = buildInitScript("https://app.example///");
  EXPECT_NE(script.find("window.__TESK_NATIVE_SPLASH_PLAYED__ = true;"), std::string::npos);
  for (const char* target : {"\"https://app.example\" + \"/\"", "\"https://app.example\" + \"/signals\"",
                             "\"https://app.example\" + \"/chart\"", "\"https://app.example\" + \"/trading\""}) {
    EXPECT_NE(script.find(target), std::string::npos) << target;
  }
  EXPECT_EQ(script.find("%s"), std::string::npos);
  EXPECT_EQ(buildInitScript("https://app.example"), script) << "trailing slashes changed the script";
}

// The script's behaviour, run in a small stand-in DOM (the real engine's run is in the
// end-to-end tests): what each kind of document ends up with, and the shortcut table.
class InitScriptInDocument : public ::testing::Test {
 protected:
  static nlohmann::json run(const nlohmann::json& keys) {
    const fs::path script = writeTemp("init-script.js", buildInitScript("https://app.example/"));
    const std::string command = std::string(LARKSPAN_NODE) + " " + LARKSPAN_HARNESS + " " + script.string() + " '" +
                                keys.dump() + "'";
    const std::string output = runCommand(command);
    fs::remove(script);
    return nlohmann::json::parse(output, nullptr, false);
  }
};

TEST_F(InitScriptInDocument, SetsUpEachDocumentOnce) {
  const auto report = run(nlohmann::json::array());
  ASSERT_FALSE(report.is_discarded());
  const std::string style = "head:html, body { touch-action: manipulation; }";
  const auto& fresh = report["fresh"];
  EXPECT_TRUE(fresh["flag"]);
  EXPECT_EQ(fresh["background"], "#0B0E11");
  EXPECT_EQ(fresh["touchAction"], "manipulation");
  EXPECT_EQ(fresh["styles"], nlohmann::json::array({style}));
  EXPECT_EQ(fresh["keydownListeners"], nlohmann::json::array({true})) << "one listener, in the capture phase";
  EXPECT_EQ(fresh["readyListeners"], 1);
  EXPECT_EQ(report["freshAfterReady"]["styles"].size(), 1u) << "DOMContentLoaded added a second style";
  EXPECT_EQ(report["freshAfterReady"]["readyListeners"], 0) << "the one-time listener stayed";
  EXPECT_EQ(report["secondRun"]["keydownListeners"].size(), 1u) << "a second run added a listener";
  EXPECT_EQ(report["secondRun"]["styles"].size(), 1u);

  const auto& already = report["alreadyInitialised"];
  EXPECT_FALSE(already["flag"]) << "ran although __lkDesktopInit was set";
  EXPECT_EQ(already["background"], "");
  EXPECT_TRUE(already["keydownListeners"].empty());

  EXPECT_EQ(report["presetStyle"]["styles"].size(), 1u) << "a second no-zoom style";
  EXPECT_EQ(report["presetStyle"]["touchAction"], "manipulation");
}

TEST_F(InitScriptInDocument, PlacesTheNoZoomStyleWhereTheDocumentAllows) {
  const auto report = run(nlohmann::json::array());
  ASSERT_FALSE(report.is_discarded());
  EXPECT_TRUE(report["loadingNoHead"]["styles"].empty()) << "a style before the head existed";
  EXPECT_EQ(report["loadingNoHeadThenHead"]["styles"],
            nlohmann::json::array({"head:html, body { touch-action: manipulation; }"}));
  EXPECT_EQ(report["loadingNoHeadEver"]["styles"],
            nlohmann::json::array({"html:html, body { touch-action: manipulation; }"}));
  EXPECT_EQ(report["loadedNoHead"]["styles"],
            nlohmann::json::array({"html:html, body { touch-action: manipulation; }"}));
  // A browser that runs the script before the root exists still ends with a dark root
  // and the shortcuts installed.
  EXPECT_TRUE(report["noRootYet"]["flag"]);
  EXPECT_EQ(report["noRootYet"]["keydownListeners"].size(), 1u);
  EXPECT_EQ(report["noRootYetThenParsed"]["background"], "#0B0E11");
  EXPECT_EQ(report["noRootYetThenParsed"]["styles"].size(), 1u);
}

TEST_F(InitScriptInDocument, HandlesExactlyTheDesktopShortcuts) {
  struct Case {
    const char* key;
    std::vector<std::string> modifiers;
    const char* action;  // "" when the key must be left alone
  } cases[] = {
      {"1", {"ctrl"}, "go https://app.example/"},
      {"2", {"ctrl"}, "go https://app.example/signals"},
      {"3", {"ctrl"}, "go https://app.example/chart"},
      {"4", {"ctrl"}, "go https://app.example/trading"},
      {"5", {"ctrl"}, ""},
      {"r", {"ctrl"}, "reload"},
      {"R", {"ctrl"}, "reload"},  // Caps Lock on
      {"F5", {}, "reload"},
      {"F5", {"ctrl"}, "reload"},
      {"F5", {"shift"}, "reload"},
      {"F5", {"alt"}, "reload"},
      {"ArrowLeft", {"alt"}, "back"},
      {"ArrowLeft", {"ctrl", "alt"}, "back"},
      {"ArrowLeft", {"alt", "shift"}, "back"},
      {"ArrowRight", {"alt"}, "forward"},
      {"ArrowLeft", {"ctrl"}, ""},
      {"ArrowLeft", {}, ""},
      {"R", {"ctrl", "shift"}, ""},
      {"r", {"ctrl", "alt"}, ""},
      {"1", {"ctrl", "shift"}, ""},
      {"!", {"ctrl", "shift"}, ""},
      {"2", {"ctrl", "alt"}, ""},
      {"1", {}, ""},
      {"1", {"meta"}, ""},
      {"r", {"meta"}, ""},
      {"&", {"ctrl"}, ""},  // a layout whose digit key gives another character
      {"constructor", {"ctrl"}, ""},
  };
  nlohmann::json keys = nlohmann::json::array();
  for (const auto& c : cases) keys.push_back({c.key, c.modifiers});
  const auto report = run(keys);
  ASSERT_FALSE(report.is_discarded());
  ASSERT_EQ(report["keys"].size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& got = report["keys"][i];
    const std::string action = cases[i].action;
    SCOPED_TRACE(std::string(cases[i].key) + " " + nlohmann::json(cases[i].modifiers).dump());
    EXPECT_EQ(got["prevented"], !action.empty());
    EXPECT_EQ(got["actions"], action.empty() ? nlohmann::json::array() : nlohmann::json::array({action}));
    EXPECT_FALSE(got["stopped"]) << "propagation must go on to the page";
  }
}

}  // namespace
}  // namespace larkspan
