#include "win32/runtime_check.h"

#include "win32/system_functions.h"
#include "win32/wide_text.h"

namespace larkspan {
namespace {

bool wideKeyExists(HKEY root, const wchar_t* subKey) {
  HKEY key = nullptr;
  if (DynRegOpenKeyExW(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  DynRegCloseKey(key);
  return true;
}

}  // namespace

bool registryKeyExists(HKEY root, std::string_view subKey) {
  const std::optional<std::wstring> path = toUtf16(subKey);
  return path && wideKeyExists(root, path->c_str());
}

bool isWebView2Installed() {
  for (const RuntimeRegistration& registration : kRuntimeRegistrations) {
    if (wideKeyExists(registration.root, registration.subKey)) {
      return true;
    }
  }
  return false;
}

}  // namespace larkspan
