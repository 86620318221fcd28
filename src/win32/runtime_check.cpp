#include "win32/runtime_check.h"

#include <vector>

#include "win32/runtime_version.h"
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

bool isFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The file version in the version block of a file; none when it has none.
std::optional<RuntimeVersion> fileVersion(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = DynGetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> block(size);
  void* found = nullptr;
  UINT length = 0;
  if (!DynGetFileVersionInfoW(path.c_str(), 0, size, block.data()) ||
      !DynVerQueryValueW(block.data(), L"\\", &found, &length) || found == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return std::nullopt;
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(found);
  if (fixed->dwSignature != VS_FFI_SIGNATURE) return std::nullopt;
  return RuntimeVersion{{HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                         LOWORD(fixed->dwFileVersionLS)}};
}

std::optional<std::wstring> fixedVersionRuntimeFolder() {
  const DWORD size = ::GetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr, 0);
  if (size <= 1) return std::nullopt;
  std::wstring folder(size, L'\0');
  folder.resize(::GetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder.data(), size));
  if (folder.empty()) return std::nullopt;
  return folder;
}

}  // namespace

bool registryKeyExists(HKEY root, std::string_view subKey) {
  const std::optional<std::wstring> path = toUtf16(subKey);
  return path && wideKeyExists(root, path->c_str());
}

std::optional<std::wstring> registrationText(const RuntimeRegistration& registration, const wchar_t* name) {
  DWORD size = 0;
  if (DynRegGetValueW(registration.root, registration.subKey, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size < sizeof(wchar_t)) {
    return std::nullopt;
  }
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
  size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (DynRegGetValueW(registration.root, registration.subKey, name, RRF_RT_REG_SZ, nullptr, buffer.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring text(buffer.data());
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::wstring> usableFixedVersionRuntimeDll() {
  const std::optional<std::wstring> folder = fixedVersionRuntimeFolder();
  if (!folder) return std::nullopt;
  std::wstring dll = fixedVersionRuntimeDll(*folder);
  if (!isFile(dll)) return std::nullopt;
  const std::optional<RuntimeVersion> version = fileVersion(dll);
  if (!version || *version < kOldestUsableRuntime) return std::nullopt;
  return dll;
}

bool isWebView2Installed() {
  if (usableFixedVersionRuntimeDll()) return true;
  for (const RuntimeRegistration& registration : kRuntimeRegistrations) {
    if (const auto version = registrationText(registration, L"pv"); version && isUsableRuntimeVersion(*version)) {
      return true;
    }
  }
  return false;
}

}  // namespace larkspan
