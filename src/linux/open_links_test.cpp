#include "linux/open_links.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/memory_event_log.h"
#include "linux/linux_desktop.h"

namespace larkspan::desktop_linux {
namespace {

namespace fs = std::filesystem;

// A desktop of the test's own, set up before GIO first reads one: https opens with a
// handler that does nothing (/bin/true), nothing handles http or folders, and no
// system folder adds a handler. No session bus either: GIO must not start one.
class OpenLinks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/larkspan-open-links-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    fs::create_directories(root + "/data/applications");
    fs::create_directories(root + "/config");
    fs::create_directories(root + "/none");
    std::ofstream(root + "/data/applications/larkspan-test-true.desktop")
        << "[Desktop Entry]\nType=Application\nName=True\nNoDisplay=true\nExec=/bin/true %u\n"
           "MimeType=x-scheme-handler/https;\n";
    std::ofstream(root + "/config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=larkspan-test-true.desktop\n";
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root + "/none").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root + "/none").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root + "/no-bus").c_str(), 1);
    unsetenv("GTK_USE_PORTAL");
    unsetenv("DISPLAY");
  }
  static void TearDownTestSuite() { fs::remove_all(root); }

  // Runs the main loop until the log holds a line, at most a few seconds.
  static std::vector<std::string> linesOnceWritten(const MemoryEventLog& log) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (log.lines().empty() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    return log.lines();
  }

  static inline std::string root;
};

// Longer than one argument of a new program may be: the handler cannot be started.
std::string tooLongLink() { return "https://example.test/" + std::string(140 * 1024, 'p') + "?token=s3cret"; }

TEST_F(OpenLinks, AFailedLaunchIsWrittenDownWithSchemeAndHostAlone) {
  struct Case {
    const char* fault;
    std::string link;
    std::string line;  // its start; the GError's text follows
  };
  const std::vector<Case> cases = {
      {"no handler for the scheme", "http://user:pa55@example.test:8080/private/path?token=s3cret#frag",
       "warning link: the link to http://example.test could not be opened: g-io-error-quark 15 "},
      {"the handler cannot be started", tooLongLink(),
       "warning link: the link to https://example.test could not be opened: g-exec-error-quark "},
  };
  for (const Case& c : cases) {
    for (const bool background : {false, true}) {
      SCOPED_TRACE(std::string(c.fault) + (background ? ", in the background" : ""));
      auto log = std::make_shared<MemoryEventLog>();
      if (background) {
        openExternalURLInBackground(c.link, log);
      } else {
        openExternalURL(c.link, *log);
      }
      const std::vector<std::string> lines = linesOnceWritten(*log);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
      for (const char* secret : {"s3cret", "pa55", "user", "8080", "private", "frag", "ppp"}) {
        EXPECT_EQ(lines[0].find(secret), std::string::npos) << secret << " in " << lines[0];
      }
    }
  }
}

TEST_F(OpenLinks, ALaunchThatWorksWritesNothing) {
  MemoryEventLog log;
  openExternalURL("https://example.test/a?b=c", log);
  EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

TEST_F(OpenLinks, WhatIsNotHandedOverIsWrittenDown) {
  struct Case {
    const char* fault;
    std::function<void(std::shared_ptr<EventLog>)> call;
    std::string line;  // its start
  };
  const std::string withNul("https://example.test/a\0?token=s3cret", 36);
  const std::vector<Case> cases = {
      {"an empty link", [](auto log) { openExternalURL("", *log); },
       "warning link: a link was not opened: it is empty"},
      {"an empty link in the background", [](auto log) { openExternalURLInBackground("", log); },
       "warning link: a link was not opened: it is empty"},
      {"a link with a NUL", [&](auto log) { openExternalURL(withNul, *log); },
       "warning link: the link to https://example.test was not opened: it holds a NUL character"},
      {"a link with a NUL in the background", [&](auto log) { openExternalURLInBackground(withNul, log); },
       "warning link: the link to https://example.test was not opened: it holds a NUL character"},
      {"no folder", [](auto log) { openFolder("", log); }, "warning desktop: a folder was not shown: no path"},
      {"a folder with a NUL", [](auto log) { openFolder(std::string("/tmp\0/x", 7), log); },
       "warning desktop: a folder was not shown: its path holds a NUL"},
      {"a relative folder", [](auto log) { openFolder("Downloads", log); },
       "warning desktop: a folder could not be shown: g_convert_error 5 "},
      {"no file manager", [](auto log) { openFolder(root, log); },
       "warning desktop: a folder could not be shown: g-io-error-quark "},
  };
  for (const Case& c : cases) {
    auto log = std::make_shared<MemoryEventLog>();
    c.call(log);
    const std::vector<std::string> lines = linesOnceWritten(*log);
    ASSERT_EQ(lines.size(), 1u) << c.fault;
    EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << c.fault << ": " << lines[0];
    EXPECT_EQ(lines[0].find("s3cret"), std::string::npos) << lines[0];
  }
}

// The program's Desktop writes to the log it was made with; made with none, it still
// works.
TEST_F(OpenLinks, TheDesktopWritesToTheProgramsLog) {
  auto log = std::make_shared<MemoryEventLog>();
  const std::unique_ptr<Desktop> desktop = makeLinuxDesktop(log);
  desktop->openExternalURL("http://example.test/?token=s3cret");
  desktop->openExternalURLInBackground("");
  desktop->openFolder("Downloads");
  const std::vector<std::string> lines = log->lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("warning link: the link to http://example.test could not be opened: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "warning link: a link was not opened: it is empty");
  EXPECT_EQ(lines[2].rfind("warning desktop: a folder could not be shown: ", 0), 0u) << lines[2];

  const std::unique_ptr<Desktop> withoutLog = makeLinuxDesktop(nullptr);
  withoutLog->openExternalURL("http://example.test/");
  withoutLog->openExternalURLInBackground("http://example.test/");
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace
}  // namespace larkspan::desktop_linux
