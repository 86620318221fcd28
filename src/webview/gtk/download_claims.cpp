#include "webview/gtk/download_claims.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <utility>

namespace larkspan {
namespace {

// What WebKit adds to a download's destination for the file it writes until the end.
constexpr char kEnginePartSuffix[] = ".wkdownload";

}  // namespace

DownloadClaims::DownloadClaims(std::string recordPath) : recordPath_(std::move(recordPath)) {}

std::vector<std::string> DownloadClaims::removeLeftovers() {
  std::vector<std::string> kept;
  std::ifstream record(recordPath_);
  for (std::string claim; std::getline(record, claim);) {
    if (claim.empty() || claim.front() != '/') continue;
    // The engine writes beside the claimed file until the download ends: its part
    // goes too.
    for (const std::string& path : {claim, claim + kEnginePartSuffix}) {
      struct stat file {};
      if (lstat(path.c_str(), &file) != 0) continue;  // already gone
      if (!S_ISREG(file.st_mode) || file.st_uid != geteuid() || unlink(path.c_str()) != 0) kept.push_back(path);
    }
  }
  record.close();
  open_.clear();
  if (unlink(recordPath_.c_str()) != 0 && errno != ENOENT) kept.push_back(recordPath_);
  return kept;
}

bool DownloadClaims::claimed(const std::string& path) {
  // A line per path: a path with a line break in it is not recorded.
  if (path.find('\n') != std::string::npos) return false;
  open_.push_back(path);
  return write();
}

bool DownloadClaims::ended(const std::string& path) {
  const auto found = std::find(open_.begin(), open_.end(), path);
  if (found == open_.end()) return true;
  open_.erase(found);
  return write();
}

// The whole record anew, through a file beside it: a process's end in the middle of
// a write leaves the old record or the new one, never half of one.
bool DownloadClaims::write() const {
  if (open_.empty()) return unlink(recordPath_.c_str()) == 0 || errno == ENOENT;
  const std::string next = recordPath_ + ".new";
  const int file = open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) return false;
  std::string text;
  for (const std::string& path : open_) text += path + "\n";
  bool written = true;
  for (std::size_t at = 0; at < text.size() && written;) {
    const ssize_t wrote = ::write(file, text.data() + at, text.size() - at);
    if (wrote < 0 && errno == EINTR) continue;
    written = wrote > 0;
    if (written) at += static_cast<std::size_t>(wrote);
  }
  written = close(file) == 0 && written;
  if (!written || rename(next.c_str(), recordPath_.c_str()) != 0) {
    unlink(next.c_str());
    return false;
  }
  return true;
}

}  // namespace larkspan
