#include "win32/data_folder.h"

#include <windows.h>
#include <objbase.h>

#include <optional>
#include <string>

#include "base/windows_path.h"
#include "ports/files.h"
#include "win32/system_functions.h"
#include "win32/wide_text.h"

namespace larkspan {
namespace {

// Empty when the variable is not set.
std::string environmentVariable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length < value.size()) {
      value.resize(length);
      return toUtf8(value);
    }
    // Too small: the answer is the size needed, NUL included.
    value.assign(length, L'\0');
  }
}

std::string temporaryFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD length = DynGetTempPath2W(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) {
    return {};
  }
  return toUtf8(std::wstring_view(buffer, length));
}

}  // namespace

std::string dataFolderPath() {
  // Each source is read only when the ones before it came out empty.
  const std::string localAppData = environmentVariable(L"LOCALAPPDATA");
  const std::string appData = localAppData.empty() ? environmentVariable(L"AppData") : std::string();
  const std::string temporary = localAppData.empty() && appData.empty() ? temporaryFolder() : std::string();
  return windowsDataPath(localAppData, appData, temporary);
}

std::string resolveDataPath(EventLog& log) {
  std::string path = dataFolderPath();
  if (path.find('\0') != std::string::npos) {
    log.write(LogLevel::error, "desktop", "the profile folder cannot be made: its path holds a NUL");
    return path;
  }
  FileError error;
  if (!makeFolders(path, FolderAccess::inherited, error)) {
    log.write(LogLevel::error, "desktop",
              "the profile folder cannot be made: " + path + ": system " + std::to_string(error.code) + " " +
                  error.message);
  }
  return path;
}

// FOLDERID_Downloads, as the known-folder reference gives it.
constexpr GUID kDownloadsFolder = {0x374de290, 0x123f, 0x4565, {0x91, 0x64, 0x39, 0xc4, 0x92, 0x5e, 0x46, 0x7b}};

std::string resolveDownloadFolder() {
  wchar_t* path = nullptr;
  const HRESULT found = DynSHGetKnownFolderPath(kDownloadsFolder, 0, nullptr, &path);
  std::string folder = SUCCEEDED(found) && path != nullptr ? toUtf8(std::wstring_view(path)) : std::string();
  CoTaskMemFree(path);
  if (!folder.empty()) return folder;
  const std::string profile = environmentVariable(L"USERPROFILE");
  return profile.empty() ? std::string() : profile + "\\Downloads";
}

std::string resolveLogFolder() {
  const std::string localAppData = environmentVariable(L"LOCALAPPDATA");
  return localAppData.empty() ? std::string() : localAppData + "\\Larkspan";
}

}  // namespace larkspan
