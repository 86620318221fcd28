#pragma once

// "Am I the first copy on this profile?" answered by the kernel: an exclusive flock on a
// small file in the profile folder, held for the life of the process. The kernel drops it
// at any end, a crash included, so a lock is never left behind; two copies never share
// the profile (the browser's databases with the login). Any thread.

#include <string>

namespace larkspan {

class ProfileLock {
 public:
  enum class State {
    taken,          // this process holds the profile
    heldByAnother,  // another open file description holds it: a running copy
    failed,         // neither could be told (see failure())
  };

  // The lock file's name inside the profile folder.
  static constexpr const char* kFileName = "running-copy.lock";

  // Opens the lock file in `profileFolder` (made, mode 0600, when missing; never through
  // a link) and tries to lock it without waiting.
  static ProfileLock take(const std::string& profileFolder);

  ProfileLock(ProfileLock&& other) noexcept;
  ProfileLock& operator=(ProfileLock&& other) noexcept;
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;
  // Closing the file releases the lock.
  ~ProfileLock();

  State state() const { return state_; }
  // Why the state is failed: the file and the system's reason.
  const std::string& failure() const { return failure_; }

 private:
  ProfileLock(State state, int file, std::string failure);
  State state_;
  int file_;
  std::string failure_;
};

}  // namespace larkspan
