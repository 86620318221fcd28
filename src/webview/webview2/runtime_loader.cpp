#include "webview/webview2/runtime_loader.h"

#include <optional>
#include <utility>
#include <vector>

#include "win32/runtime_check.h"
#include "win32/runtime_version.h"
#include "win32/system_functions.h"

namespace larkspan::webview2 {
namespace {

// The runtime's own entry point for a runtime at a folder of its own, not registered
// (a fixed-version runtime); kInstalledRuntimeType is the registered one's.
constexpr int kFixedVersionRuntimeType = 1;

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

// Loaded by its full path, its dependencies from its own folder and the system folder
// only (never the program's folder or the current one). Loaded modules stay loaded for
// the life of the process: the environment lives in them.
template <typename Function>
Function entryPointOf(const std::wstring& dllPath, const char* name) {
  if (GetFileAttributesW(dllPath.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
  return lookUpFunction<Function>(
      LoadLibraryExW(dllPath.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32), name);
}

// The usable fixed-version runtime's entry point when its DLL loads, else that of the first
// registration whose version is usable and whose DLL loads; with the run-time type to
// start it with.
std::optional<std::pair<CreateRuntimeEnvironmentFunction, int>> runtimeEntryPoint() {
  if (const auto dll = usableFixedVersionRuntimeDll()) {
    if (auto create = entryPointOf<CreateRuntimeEnvironmentFunction>(*dll, kRuntimeEntryPoint)) {
      return std::pair(create, kFixedVersionRuntimeType);
    }
  }
  for (const RuntimeRegistration& registration : kRuntimeRegistrations) {
    const auto version = registrationText(registration, L"pv");
    const auto location = registrationText(registration, L"location");
    if (!version || !location || !isUsableRuntimeVersion(*version)) continue;
    if (auto create = entryPointOf<CreateRuntimeEnvironmentFunction>(registeredRuntimeDll(*location, *version),
                                                                     kRuntimeEntryPoint)) {
      return std::pair(create, kInstalledRuntimeType);
    }
  }
  return std::nullopt;
}

}  // namespace

HRESULT startEnvironmentCreation(const std::wstring& userDataFolder,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (const auto runtime = runtimeEntryPoint()) {
    return runtime->first(true, runtime->second, userDataFolder.c_str(), nullptr, handler);
  }
  // A loader beside the program is the last resort: a file there may have been put
  // there by anyone who could write to the Downloads folder.
  const std::wstring folder = executableFolder();
  if (!folder.empty()) {
    if (auto create = entryPointOf<CreateEnvironmentWithOptionsFunction>(folder + L"WebView2Loader.dll",
                                                                         kLoaderEntryPoint)) {
      return create(nullptr, userDataFolder.c_str(), nullptr, handler);
    }
  }
  return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

}  // namespace larkspan::webview2
