#include "linux/linux_desktop.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "base/memory_event_log.h"

namespace larkspan {
namespace {

namespace fs = std::filesystem;

// The lock and the browser each ask for the profile folder: one start makes and
// checks it once, and says once what is wrong with it.
TEST(LinuxDesktopDataPath, OneStartLooksAtTheProfileOnce) {
  char pattern[] = "/tmp/larkspan-linux-desktop-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  const char* before = std::getenv("XDG_DATA_HOME");
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  setenv("XDG_DATA_HOME", root.c_str(), 1);
  std::ofstream(root + "/Larkspan") << "not a folder";

  const auto log = std::make_shared<MemoryEventLog>();
  const std::unique_ptr<Desktop> desktop = makeLinuxDesktop(log);
  EXPECT_EQ(desktop->resolveDataPath(), root + "/Larkspan");
  ASSERT_EQ(log->lines().size(), 1u);
  EXPECT_NE(log->lines().front().find("other than a folder"), std::string::npos) << log->lines().front();
  // Put right between the asks, the folder is not looked at again: the start goes on
  // with what it found, and the line stays the only one.
  fs::remove(root + "/Larkspan");
  EXPECT_EQ(desktop->resolveDataPath(), root + "/Larkspan");
  EXPECT_EQ(log->lines().size(), 1u);
  EXPECT_FALSE(fs::exists(root + "/Larkspan"));

  // A desktop of a later start looks at it anew.
  EXPECT_EQ(makeLinuxDesktop(log)->resolveDataPath(), root + "/Larkspan");
  EXPECT_TRUE(fs::is_directory(root + "/Larkspan"));
  struct stat info {};
  ASSERT_EQ(stat((root + "/Larkspan").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  if (kept) {
    setenv("XDG_DATA_HOME", kept->c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace larkspan
