#include "linux/profile_lock.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

extern char** environ;

namespace larkspan {
namespace {

namespace fs = std::filesystem;

class ProfileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/larkspan-profile-lock-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    profile_ = root_ + "/Larkspan";
    ASSERT_EQ(mkdir(profile_.c_str(), 0700), 0);
  }
  void TearDown() override {
    chmod(profile_.c_str(), 0700);
    fs::remove_all(root_);
  }
  std::string lockFile() const { return profile_ + "/" + ProfileLock::kFileName; }
  std::string root_;
  std::string profile_;
};

// Root writes into any folder: for the test of a folder without write permission, the
// thread gives up that power for a while (capabilities are per thread).
class WithoutOverridingPermissions {
 public:
  WithoutOverridingPermissions() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    syscall(SYS_capget, &header_, saved_);
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
    syscall(SYS_capset, &header_, reduced);
  }
  ~WithoutOverridingPermissions() { syscall(SYS_capset, &header_, saved_); }
  WithoutOverridingPermissions(const WithoutOverridingPermissions&) = delete;
  WithoutOverridingPermissions& operator=(const WithoutOverridingPermissions&) = delete;

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
};

TEST_F(ProfileLockTest, OneHolderAtATimeUntilItGoes) {
  const mode_t previous = umask(0);
  std::optional<ProfileLock> first(ProfileLock::take(profile_));
  umask(previous);
  ASSERT_EQ(first->state(), ProfileLock::State::taken) << first->failure();
  struct stat info {};
  ASSERT_EQ(lstat(lockFile().c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u) << "the file is the user's alone";

  // A second open of the file conflicts as a second process's would.
  EXPECT_EQ(ProfileLock::take(profile_).state(), ProfileLock::State::heldByAnother);
  // A moved lock still holds the profile.
  std::optional<ProfileLock> moved(std::move(*first));
  first.reset();
  EXPECT_EQ(ProfileLock::take(profile_).state(), ProfileLock::State::heldByAnother);
  // The file stays when its holder goes (as after a crash): it is no sign of a running copy.
  moved.reset();
  ASSERT_TRUE(fs::exists(lockFile()));
  EXPECT_EQ(ProfileLock::take(profile_).state(), ProfileLock::State::taken);
}

TEST_F(ProfileLockTest, AProgramStartedByTheHolderDoesNotKeepTheProfile) {
  // The web processes and the programs a link opens outlive a crashed holder for a while;
  // a start after the crash must find the profile free. posix_spawn, as a plain
  // fork and exec, leaves every descriptor open that is not close-on-exec.
  auto holder = std::make_unique<ProfileLock>(ProfileLock::take(profile_));
  ASSERT_EQ(holder->state(), ProfileLock::State::taken);
  pid_t child = 0;
  char sleep[] = "sleep";
  char seconds[] = "30";
  char* argv[] = {sleep, seconds, nullptr};
  ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  holder.reset();
  EXPECT_EQ(ProfileLock::take(profile_).state(), ProfileLock::State::taken);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST_F(ProfileLockTest, APlaceWhereTheFileCannotBeHadIsAFailureNamingIt) {
  const std::string target = root_ + "/target";
  struct Case {
    const char* fault;
    std::function<void()> arrange;
    std::string folder;
  };
  const Case cases[] = {
      {"a file in the folder's place", [&] { std::ofstream(root_ + "/file") << "x"; }, root_ + "/file"},
      {"no folder at all", [] {}, root_ + "/missing"},
      {"a link in the file's place, which is never followed", [&] { fs::create_symlink(target, lockFile()); },
       profile_},
      {"a FIFO in the file's place, which must not hold the start",
       [&] { ASSERT_EQ(mkfifo(lockFile().c_str(), 0600), 0); }, profile_},
      {"a folder in the file's place", [&] { fs::create_directory(lockFile()); }, profile_},
  };
  for (const Case& c : cases) {
    fs::remove_all(lockFile());
    c.arrange();
    const ProfileLock lock = ProfileLock::take(c.folder);
    EXPECT_EQ(lock.state(), ProfileLock::State::failed) << c.fault;
    EXPECT_NE(lock.failure().find(c.folder + "/" + ProfileLock::kFileName + ": "), std::string::npos)
        << c.fault << ": " << lock.failure();
    EXPECT_FALSE(fs::exists(target)) << c.fault;
  }
}

TEST_F(ProfileLockTest, AFolderWithoutWritePermissionIsAFailure) {
  ASSERT_EQ(chmod(profile_.c_str(), 0500), 0);
  const WithoutOverridingPermissions asAUser;
  // access() would answer for root with every power; only a real attempt tells.
  ASSERT_NE(mkdir((profile_ + "/probe").c_str(), 0700), 0) << "the folder is still writable";
  const ProfileLock lock = ProfileLock::take(profile_);
  EXPECT_EQ(lock.state(), ProfileLock::State::failed);
  EXPECT_NE(lock.failure().find("Permission denied"), std::string::npos) << lock.failure();
}

}  // namespace
}  // namespace larkspan
