#include "linux/data_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace larkspan::desktop_linux {
namespace {

namespace fs = std::filesystem;

class DataFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/larkspan-data-folder-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(root_);
  }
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
    fs::remove_all(profile);
    if (found != 0) {
      ASSERT_EQ(mkdir(profile.c_str(), 0700), 0);
      ASSERT_EQ(chmod(profile.c_str(), found), 0);
      ASSERT_EQ(mkdir((profile + "/cache").c_str(), 0755), 0);
    }
    EXPECT_EQ(resolveDataPath(), profile);
    EXPECT_EQ(modeOf(profile), 0700u) << "found with mode " << std::oct << found;
    if (found != 0) {
      EXPECT_EQ(modeOf(profile + "/cache"), 0755u) << "only the profile folder itself";
    }
  }
}

TEST_F(DataFolder, AProfileThatIsALinkIsNotChangedThroughIt) {
  const std::string elsewhere = root_ + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), (root_ + "/Larkspan").c_str()), 0);
  EXPECT_EQ(resolveDataPath(), root_ + "/Larkspan");
  EXPECT_EQ(modeOf(elsewhere), 0755u);
}

}  // namespace
}  // namespace larkspan::desktop_linux
