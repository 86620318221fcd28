// The file port on Linux, on the standard library: its size costs nothing here (the
// program links libstdc++ as a shared library), and its calls are the POSIX ones.

#include "ports/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace larkspan {
namespace {

std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

bool fail(FileError& error, const std::error_code& code) {
  error.code = code.value();
  error.missing = code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory;
  error.message = code.message();
  return false;
}

bool failErrno(FileError& error, int fallback = EIO) {
  return fail(error, std::error_code(errno != 0 ? errno : fallback, std::generic_category()));
}

// A NUL would end the name early, and so name another file.
bool nameIsWhole(const std::string& path, FileError& error) {
  if (path.find('\0') == std::string::npos && !path.empty()) return true;
  return fail(error, std::make_error_code(std::errc::invalid_argument));
}

std::FILE* openFile(const std::string& path, const char* mode, FileError& error) {
  if (!nameIsWhole(path, error)) return nullptr;
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (file == nullptr) failErrno(error);
  return file;
}

bool writeAll(std::FILE* file, std::string_view text, FileError& error) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) return failErrno(error);
  if (std::fflush(file) != 0) return failErrno(error);
  return true;
}

}  // namespace

std::string pathInFolder(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

std::optional<std::string> readFile(const std::string& path, std::size_t limit, FileError& error) {
  std::FILE* file = openFile(path, "rb", error);
  if (file == nullptr) return std::nullopt;
  std::string content;
  char buffer[4096];
  bool failed = false;
  while (content.size() < limit) {
    errno = 0;
    const std::size_t got = std::fread(buffer, 1, std::min(sizeof buffer, limit - content.size()), file);
    content.append(buffer, got);
    if (got == 0) {
      // A folder opens for reading here and fails at the first read (EISDIR).
      failed = std::ferror(file) != 0;
      if (failed) failErrno(error);
      break;
    }
  }
  std::fclose(file);
  if (failed) return std::nullopt;
  return content;
}

bool replaceFileContent(const std::string& path, std::string_view content, FileError& error) {
  const std::string temporary = path + ".new";
  std::FILE* file = openFile(temporary, "wb", error);
  if (file == nullptr) return false;
  bool written = writeAll(file, content, error);
  // On the disk before it takes the old file's name: else a power cut soon after the
  // rename could leave the name on a file with nothing in it.
  errno = 0;
  if (written && ::fsync(::fileno(file)) != 0) written = failErrno(error);
  errno = 0;
  if (std::fclose(file) != 0 && written) written = failErrno(error);
  std::error_code ignored;
  if (!written) {
    std::filesystem::remove(pathOf(temporary), ignored);
    return false;
  }
  // rename(2) replaces the old file in one step: it stays whole until then.
  std::error_code moved;
  std::filesystem::rename(pathOf(temporary), pathOf(path), moved);
  if (moved) {
    std::filesystem::remove(pathOf(temporary), ignored);
    return fail(error, moved);
  }
  return true;
}

std::optional<std::uint64_t> fileSize(const std::string& path, FileError& error) {
  if (!nameIsWhole(path, error)) return std::nullopt;
  std::error_code code;
  const std::uintmax_t size = std::filesystem::file_size(pathOf(path), code);
  if (code) {
    fail(error, code);
    return std::nullopt;
  }
  return size;
}

bool moveFile(const std::string& from, const std::string& to, FileError& error) {
  if (!nameIsWhole(from, error) || !nameIsWhole(to, error)) return false;
  std::error_code code;
  std::filesystem::rename(pathOf(from), pathOf(to), code);
  return code ? fail(error, code) : true;
}

bool removeFile(const std::string& path, FileError& error) {
  if (!nameIsWhole(path, error)) return false;
  errno = 0;
  // unlink, not remove: a folder in the file's place is never taken.
  return ::unlink(path.c_str()) == 0 ? true : failErrno(error);
}

bool makeFolders(const std::string& path, FolderAccess access, FileError& error) {
  if (!nameIsWhole(path, error)) return false;
  std::error_code code;
  const bool made = std::filesystem::create_directories(pathOf(path), code);
  if (code) return fail(error, code);
  if (made && access == FolderAccess::ownerOnly) {
    std::filesystem::permissions(pathOf(path), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, code);
    if (code) return fail(error, code);
  }
  return true;
}

bool AppendedFile::open(const std::string& path, bool emptied, FileError& error) {
  close();
  handle_ = openFile(path, emptied ? "wb" : "ab", error);
  return handle_ != nullptr;
}

bool AppendedFile::append(std::string_view text, FileError& error) {
  if (handle_ == nullptr) return fail(error, std::make_error_code(std::errc::bad_file_descriptor));
  return writeAll(static_cast<std::FILE*>(handle_), text, error);
}

void AppendedFile::close() {
  if (handle_ != nullptr) std::fclose(static_cast<std::FILE*>(handle_));
  handle_ = nullptr;
}

}  // namespace larkspan
