#include "webview/webview2/runtime_loader.h"

#include <optional>
#include <vector>

#include "win32/runtime_check.h"
#include "win32/system_functions.h"

namespace larkspan::webview2 {
namespace {

// A text value of the key; none when the key or the value is missing or not text.
std::optional<std::wstring> readTextValue(const RuntimeRegistration& registration, const wchar_t* name) {
  DWORD size = 0;
  if (RegGetValueW(registration.root, registration.subKey, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size < sizeof(wchar_t)) {
    return std::nullopt;
  }
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
  size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (RegGetValueW(registration.root, registration.subKey, name, RRF_RT_REG_SZ, nullptr, buffer.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring text(buffer.data());
  if (text.empty()) return std::nullopt;
  return text;
}

std::wstring executableFolder() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      std::wstring full(path.data(), length);
      const auto slash = full.find_last_of(L"\\/");
      return slash == std::wstring::npos ? std::wstring() : full.substr(0, slash + 1);
    }
    path.resize(path.size() * 2);
  }
}

// Loaded modules stay loaded for the life of the process: the environment lives in them.
// Unlike the system libraries, these load from a path of their own.
template <typename Function>
Function entryPointOf(const std::wstring& dllPath, const char* name) {
  if (GetFileAttributesW(dllPath.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
  // The runtime's DLL loads its neighbours from its own folder.
  return lookUpFunction<Function>(LoadLibraryExW(dllPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH), name);
}

CreateRuntimeEnvironmentFunction registeredRuntimeEntryPoint() {
  for (const RuntimeRegistration& registration : kRuntimeRegistrations) {
    const auto version = readTextValue(registration, L"pv");
    const auto location = readTextValue(registration, L"location");
    // An uninstalled runtime leaves its key behind with the version 0.0.0.0.
    if (!version || !location || *version == L"0.0.0.0") continue;
    std::wstring folder = *location;
    if (folder.back() != L'\\') folder += L'\\';
    const std::wstring dll = folder + *version + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
    if (auto create = entryPointOf<CreateRuntimeEnvironmentFunction>(dll, kRuntimeEntryPoint)) {
      return create;
    }
  }
  return nullptr;
}

}  // namespace

HRESULT startEnvironmentCreation(const std::wstring& userDataFolder,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  const std::wstring folder = executableFolder();
  if (!folder.empty()) {
    if (auto create = entryPointOf<CreateEnvironmentWithOptionsFunction>(folder + L"WebView2Loader.dll",
                                                                          kLoaderEntryPoint)) {
      return create(nullptr, userDataFolder.c_str(), nullptr, handler);
    }
  }
  if (auto create = registeredRuntimeEntryPoint()) {
    return create(true, kInstalledRuntimeType, userDataFolder.c_str(), nullptr, handler);
  }
  return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

}  // namespace larkspan::webview2
