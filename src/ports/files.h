#pragma once

// The few file operations the core needs, implemented by each platform
// (win32/files_win32.cpp with the wide-character calls, linux/files_linux.cpp). Paths
// are UTF-8; on Windows they become the wide names they spell. A failure returns false
// or none and says why in a FileError, for the log.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace larkspan {

struct FileError {
  // Nothing at the path, or a folder on the way to it is missing: a first start, not a fault.
  bool missing = false;
  int code = 0;         // the system's number: errno, or Windows' last error
  std::string message;  // the system's words, one line
};

// `name` in `folder`, with the platform's separator.
std::string pathInFolder(const std::string& folder, std::string_view name);

// The file's first `limit` bytes (all of a shorter file). A folder at the path is an error.
std::optional<std::string> readFile(const std::string& path, std::size_t limit, FileError& error);

// Puts `content` in place of the file's: written to `path` + ".new" and flushed to the
// disk first, then moved over the file in one step, so that a crash or a power cut
// leaves the old content or the new, never part of either. The temporary file goes
// when a step fails.
bool replaceFileContent(const std::string& path, std::string_view content, FileError& error);

std::optional<std::uint64_t> fileSize(const std::string& path, FileError& error);
// Moves `from` to `to`, replacing a file there.
bool moveFile(const std::string& from, const std::string& to, FileError& error);
bool removeFile(const std::string& path, FileError& error);

enum class FolderAccess { inherited, ownerOnly };
// Makes the folder and the parents it lacks; true when it is there afterwards. With
// `ownerOnly`, the folder made last is for this user alone (on Windows the folders
// under the user's profile already are).
bool makeFolders(const std::string& path, FolderAccess access, FileError& error);

// A file written at its end and kept open: the log's.
class AppendedFile {
 public:
  AppendedFile() = default;
  ~AppendedFile() { close(); }
  AppendedFile(const AppendedFile&) = delete;
  AppendedFile& operator=(const AppendedFile&) = delete;

  // Made when missing; with `emptied`, any old content goes first.
  bool open(const std::string& path, bool emptied, FileError& error);
  [[nodiscard]] bool isOpen() const { return handle_ != nullptr; }
  // All of `text`, or an error; the bytes are with the system when it returns.
  bool append(std::string_view text, FileError& error);
  void close();

 private:
  void* handle_ = nullptr;  // the platform's open file
};

}  // namespace larkspan
