/*
 * Runs resolveDataPath against real folders, links and files below a temporary directory that the
 * fixture names in XDG_DATA_HOME. Each test arranges what stands in the profile's place, makes the
 * call, then compares the returned path and the exact log lines of a MemoryEventLog, and where the
 * mode matters, the mode on disk. The path must come back the same whether the folder was made,
 * repaired, left alone or impossible to make.
 */
#include "linux/data_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/memory_event_log.h"

namespace larkspan::desktop_linux {
namespace {

namespace fs = std::filesystem;

// The variable belongs to the whole process, so what SetUp or a test puts there lasts until
// TearDown unsets it.
class DataFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/larkspan-data-folder-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(root_);
  }
  // Follows a link to its target. The mask drops the file type but keeps the setuid, setgid and
  // sticky bits, as resolveDataPath's own comparison does: 040755 gives 0755.
  static mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }
  std::string root_;
};

TEST_F(DataFolder, TheProfileIsTheUsersAloneAtEveryStart) {
  const std::string profile = root_ + "/Larkspan";
  // (mode found, what a wrong answer would leave): made anew, or found opened up.
  for (const mode_t found : {mode_t{0}, mode_t{0755}, mode_t{0777}, mode_t{0700}}) {
    // Each round starts with no profile; for mode 0 none is put back, so resolveDataPath has to
    // make it.
    fs::remove_all(profile);
    if (found != 0) {
      ASSERT_EQ(mkdir(profile.c_str(), 0700), 0);
      // mkdir's mode is cut by the umask and chmod's is not: under 022, asking mkdir for 0777
      // would give 0755 and repeat the round before.
      ASSERT_EQ(chmod(profile.c_str(), found), 0);
      ASSERT_EQ(mkdir((profile + "/cache").c_str(), 0755), 0);
    }
    MemoryEventLog log;
    EXPECT_EQ(resolveDataPath(log), profile);
    EXPECT_EQ(modeOf(profile), 0700u) << "found with mode " << std::oct << found;
    // The streamed text is evaluated only when the expectation fails, so front() is not reached on
    // an empty log.
    EXPECT_TRUE(log.lines().empty()) << "found with mode " << std::oct << found << ": " << log.lines().front();
    if (found != 0) {
      EXPECT_EQ(modeOf(profile + "/cache"), 0755u) << "only the profile folder itself";
    }
  }
}

TEST_F(DataFolder, AProfileThatIsALinkIsNotChangedThroughIt) {
  const std::string elsewhere = root_ + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  // mkdir answers EEXIST for the link, which counts as made; lstat then sees the link itself and
  // the branch that calls chmod is not entered.
  ASSERT_EQ(symlink(elsewhere.c_str(), (root_ + "/Larkspan").c_str()), 0);
  MemoryEventLog log;
  EXPECT_EQ(resolveDataPath(log), root_ + "/Larkspan");
  EXPECT_EQ(modeOf(elsewhere), 0755u);
  // Left as it is, but not without a word: the login behind it is open to others.
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "warning desktop: the profile folder is a link to a folder of mode 0755: left as it is"});
}

// What cannot be done to the profile folder is written down with its reason, and the
// path is still answered: the engine's own failure to use it comes later.
TEST_F(DataFolder, WhatCannotBeDoneIsWrittenDown) {
  const auto writeFile = [](const std::string& path) { std::ofstream(path) << "not a folder\n"; };
  struct Case {
    const char* fault;
    std::function<std::string(const std::string& root)> arrange;  // answers XDG_DATA_HOME
    std::string line;  // the one line expected; "ROOT" stands for the temporary folder
  };
  const std::vector<Case> cases = {
      {"the data home is a file",
       [&](const std::string& root) {
         // mkdir on ROOT/file gives EEXIST, which is passed over, so the failure is named one step
         // further down. The lstat after it fails too but stays silent because the folder was not
         // made, hence a single line.
         writeFile(root + "/file");
         return root + "/file";
       },
       "error desktop: the profile folder cannot be made: ROOT/file/Larkspan: Not a directory"},
      {"the data home's parent is a file",
       [&](const std::string& root) {
         writeFile(root + "/file");
         return root + "/file/share";
       },
       "error desktop: the profile folder cannot be made: ROOT/file/share: Not a directory"},
      {"a file in the profile's place",
       [&](const std::string& root) {
         // EEXIST hides the file from the making step; the file type from lstat is what gives it
         // away.
         writeFile(root + "/Larkspan");
         return root;
       },
       "error desktop: the profile folder's place holds something other than a folder"},
      {"a link that leads nowhere",
       [](const std::string& root) {
         // lstat succeeds on the dangling link and stat fails, so the reason in the line is stat's
         // ENOENT.
         EXPECT_EQ(symlink((root + "/gone").c_str(), (root + "/Larkspan").c_str()), 0);
         return root;
       },
       "error desktop: the profile folder is a link that leads nowhere: No such file or directory"},
      {"a link to a file",
       [&](const std::string& root) {
         writeFile(root + "/file");
         EXPECT_EQ(symlink((root + "/file").c_str(), (root + "/Larkspan").c_str()), 0);
         return root;
       },
       "error desktop: the profile folder is a link to something other than a folder"},
  };
  for (const Case& c : cases) {
    // A file or link left by one case would change the next, so the root is emptied and made again
    // under the same name.
    fs::remove_all(root_);
    ASSERT_TRUE(fs::create_directory(root_));
    const std::string dataHome = c.arrange(root_);
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    MemoryEventLog log;
    EXPECT_EQ(resolveDataPath(log), dataHome + "/Larkspan") << c.fault;
    std::string expected = c.line;
    if (const std::size_t at = expected.find("ROOT"); at != std::string::npos) expected.replace(at, 4, root_);
    EXPECT_EQ(log.lines(), std::vector<std::string>{expected}) << c.fault;
  }
}

// Only a folder of the user's own is put back to 0700; another's is left, and said.
TEST_F(DataFolder, AnotherUsersProfileIsLeftAndSaid) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  const std::string profile = root_ + "/Larkspan";
  ASSERT_EQ(mkdir(profile.c_str(), 0755), 0);
  // The new owner differs from root's effective id 0, which is what the owner check compares.
  ASSERT_EQ(chown(profile.c_str(), 65534, 65534), 0);
  MemoryEventLog log;
  EXPECT_EQ(resolveDataPath(log), profile);
  // Root could have changed the mode, so 0755 here shows that the owner check held it back, not a
  // refused chmod.
  EXPECT_EQ(modeOf(profile), 0755u);
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "warning desktop: the profile folder is another user's, of mode 0755: left as it is"});
}

}  // namespace
}  // namespace larkspan::desktop_linux
