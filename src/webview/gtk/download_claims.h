#pragma once

// The files this program has claimed for downloads that it has not seen end, kept in
// a small record in the profile: a download that the process's end interrupts (a
// logout, a crash) would leave its file under the final name, and the next start
// removes it. Only files of that record are ever removed. UI thread only.

#include <string>
#include <vector>

namespace larkspan {

class DownloadClaims {
 public:
  // The record at `recordPath`; nothing is read before removeLeftovers.
  explicit DownloadClaims(std::string recordPath);

  // Removes each file the record names, and the part the engine was writing beside
  // it, when it is a regular file of this user's (never a link), and empties the
  // record. The paths it could not remove are returned.
  std::vector<std::string> removeLeftovers();

  // `path` was made for a download; ended: the download finished, failed or was
  // cancelled. False when the record could not be written.
  [[nodiscard]] bool claimed(const std::string& path);
  [[nodiscard]] bool ended(const std::string& path);

 private:
  bool write() const;

  std::string recordPath_;
  std::vector<std::string> open_;
};

}  // namespace larkspan
