#include "ports/files.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "win32/wide_text.h"

namespace larkspan {
namespace {

// The system's words for `code`, on one line without the line break it ends with.
std::string systemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? toUtf8(std::wstring_view(text, length)) : std::string();
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  for (char& c : message) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  if (message.empty()) message = "error " + std::to_string(code);
  return message;
}

bool fail(FileError& error, DWORD code) {
  error.code = static_cast<int>(code);
  error.missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
  error.message = systemMessage(code);
  return false;
}

bool failLast(FileError& error) { return fail(error, GetLastError()); }

// A path with a NUL names no file the system can open.
std::optional<std::wstring> widePath(const std::string& path, FileError& error) {
  std::optional<std::wstring> wide = toUtf16(path);
  if (!wide || wide->empty()) fail(error, ERROR_INVALID_NAME);
  return wide && !wide->empty() ? wide : std::nullopt;
}

// Closes the handle when it goes.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  [[nodiscard]] bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  [[nodiscard]] HANDLE get() const { return handle_; }
  // Closed now: false, with the error, when the system could not finish the writes.
  bool close(FileError& error) {
    const BOOL closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed ? true : failLast(error);
  }

 private:
  HANDLE handle_;
};

bool writeAll(HANDLE file, std::string_view text, FileError& error) {
  while (!text.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, text.data(), piece, &written, nullptr)) return failLast(error);
    if (written == 0) return fail(error, ERROR_WRITE_FAULT);
    text.remove_prefix(written);
  }
  return true;
}

bool isFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

std::string pathInFolder(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path += name;
  return path;
}

std::optional<std::string> readFile(const std::string& path, std::size_t limit, FileError& error) {
  const auto wide = widePath(path, error);
  if (!wide) return std::nullopt;
  // A folder opens only with backup semantics, so opening one fails with access denied.
  Handle file(CreateFileW(wide->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr));
  if (!file.valid()) {
    failLast(error);
    return std::nullopt;
  }
  std::string content;
  char buffer[4096];
  while (content.size() < limit) {
    const DWORD wanted = static_cast<DWORD>(std::min(sizeof buffer, limit - content.size()));
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, wanted, &got, nullptr)) {
      failLast(error);
      return std::nullopt;
    }
    if (got == 0) break;
    content.append(buffer, got);
  }
  return content;
}

bool replaceFileContent(const std::string& path, std::string_view content, FileError& error) {
  const auto wide = widePath(path, error);
  if (!wide) return false;
  const std::wstring temporary = *wide + L".new";
  {
    Handle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    if (!file.valid()) return failLast(error);
    // On the disk before it takes the old file's name: else a power cut soon after the
    // move could leave the name on a file with nothing in it.
    const auto flushed = [&] { return FlushFileBuffers(file.get()) != 0 || failLast(error); };
    if (!writeAll(file.get(), content, error) || !flushed() || !file.close(error)) {
      DeleteFileW(temporary.c_str());
      return false;
    }
  }
  // One step: the old file stays whole until the new one takes its name.
  if (!MoveFileExW(temporary.c_str(), wide->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    failLast(error);
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

std::optional<std::uint64_t> fileSize(const std::string& path, FileError& error) {
  const auto wide = widePath(path, error);
  if (!wide) return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &data)) {
    failLast(error);
    return std::nullopt;
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    fail(error, ERROR_ACCESS_DENIED);  // what opening a folder as a file gives
    return std::nullopt;
  }
  return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

bool moveFile(const std::string& from, const std::string& to, FileError& error) {
  const auto wideFrom = widePath(from, error);
  const auto wideTo = wideFrom ? widePath(to, error) : std::nullopt;
  if (!wideTo) return false;
  if (!MoveFileExW(wideFrom->c_str(), wideTo->c_str(), MOVEFILE_REPLACE_EXISTING)) return failLast(error);
  return true;
}

bool removeFile(const std::string& path, FileError& error) {
  const auto wide = widePath(path, error);
  if (!wide) return false;
  return DeleteFileW(wide->c_str()) ? true : failLast(error);
}

bool makeFolders(const std::string& path, FolderAccess, FileError& error) {
  auto wide = widePath(path, error);
  if (!wide) return false;
  while (wide->size() > 1 && (wide->back() == L'\\' || wide->back() == L'/')) wide->pop_back();
  if (isFolder(*wide)) return true;
  // The parent first, unless this is a root (C:, \\server\share) that cannot be made.
  const std::size_t separator = wide->find_last_of(L"\\/");
  if (separator != std::wstring::npos && separator > 0) {
    const std::wstring parent = wide->substr(0, separator);
    const bool isRoot = parent.size() == 2 && parent[1] == L':';
    if (!isRoot && parent.find_first_not_of(L"\\/") != std::wstring::npos && !isFolder(parent) &&
        !makeFolders(toUtf8(parent), FolderAccess::inherited, error))
      return false;
  }
  if (CreateDirectoryW(wide->c_str(), nullptr)) return true;
  const DWORD code = GetLastError();
  // Made by another meanwhile is as good; a file of that name is not.
  if (code == ERROR_ALREADY_EXISTS && isFolder(*wide)) return true;
  return fail(error, code);
}

bool AppendedFile::open(const std::string& path, bool emptied, FileError& error) {
  close();
  const auto wide = widePath(path, error);
  if (!wide) return false;
  // Others may read the log, and move or delete it, while it is open. Emptying takes
  // the right to write anywhere; otherwise every write goes to the end.
  const HANDLE file = CreateFileW(wide->c_str(), emptied ? GENERIC_WRITE : FILE_APPEND_DATA, kShareAll, nullptr,
                                  emptied ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return failLast(error);
  handle_ = file;
  return true;
}

bool AppendedFile::append(std::string_view text, FileError& error) {
  if (handle_ == nullptr) return fail(error, ERROR_INVALID_HANDLE);
  return writeAll(static_cast<HANDLE>(handle_), text, error);
}

void AppendedFile::close() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

}  // namespace larkspan
