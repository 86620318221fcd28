#include "win32/runtime_check.h"

#include "win32/system_functions.h"
#include "win32/wide_text.h"

namespace larkspan {

bool registryKeyExists(HKEY root, std::string_view subKey) {
  const std::optional<std::wstring> path = toUtf16(subKey);
  if (!path) {
    return false;
  }
  HKEY key = nullptr;
  if (win32api::RegOpenKeyExW(root, path->c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  win32api::RegCloseKey(key);
  return true;
}

bool isWebView2Installed() {
  return registryKeyExists(HKEY_LOCAL_MACHINE, kRuntimeKeyWow64) || registryKeyExists(HKEY_LOCAL_MACHINE, kRuntimeKey) ||
         registryKeyExists(HKEY_CURRENT_USER, kRuntimeKey);
}

}  // namespace larkspan
