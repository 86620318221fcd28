#include "linux/profile_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace larkspan {

ProfileLock ProfileLock::take(const std::string& profileFolder) {
  const std::string path = profileFolder + "/" + kFileName;
  // Read-only is enough for flock, and it still locks an existing file on a profile that
  // has become read-only. Close-on-exec: a web process or a launched program that kept
  // the file would keep the profile locked after this process ends. O_NONBLOCK: a FIFO
  // put in the file's place must not hold the start.
  const int file = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (file < 0) return ProfileLock(State::failed, -1, path + ": " + std::strerror(errno));
  struct stat info {};
  const bool looked = fstat(file, &info) == 0;
  if (!looked || !S_ISREG(info.st_mode)) {
    const std::string why = looked ? "not a plain file" : std::strerror(errno);
    close(file);
    return ProfileLock(State::failed, -1, path + ": " + why);
  }
  int locked = 0;
  do {
    locked = flock(file, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return ProfileLock(State::taken, file, {});
  const int error = errno;
  close(file);
  if (error == EWOULDBLOCK) return ProfileLock(State::heldByAnother, -1, {});
  return ProfileLock(State::failed, -1, path + ": " + std::strerror(error));
}

ProfileLock::ProfileLock(State state, int file, std::string failure)
    : state_(state), file_(file), failure_(std::move(failure)) {}

ProfileLock::ProfileLock(ProfileLock&& other) noexcept
    : state_(other.state_), file_(std::exchange(other.file_, -1)), failure_(std::move(other.failure_)) {}

ProfileLock& ProfileLock::operator=(ProfileLock&& other) noexcept {
  if (this != &other) {
    if (file_ >= 0) close(file_);
    state_ = other.state_;
    file_ = std::exchange(other.file_, -1);
    failure_ = std::move(other.failure_);
  }
  return *this;
}

ProfileLock::~ProfileLock() {
  if (file_ >= 0) close(file_);
}

}  // namespace larkspan
