#include "win32/data_folder.h"

#include <windows.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "base/windows_path.h"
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

std::string resolveDataPath() {
  // Each source is read only when the ones before it came out empty.
  const std::string localAppData = environmentVariable(L"LOCALAPPDATA");
  const std::string appData = localAppData.empty() ? environmentVariable(L"AppData") : std::string();
  const std::string temporary = localAppData.empty() && appData.empty() ? temporaryFolder() : std::string();
  std::string path = windowsDataPath(localAppData, appData, temporary);
  if (const std::optional<std::wstring> widePath = toUtf16(path)) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(*widePath), ignored);
  }
  return path;
}

}  // namespace larkspan
