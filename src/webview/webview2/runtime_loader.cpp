#include "webview/webview2/runtime_loader.h"

#include <array>
#include <optional>
#include <vector>

namespace larkspan::webview2 {
namespace {

// The runtime's registrations, in the order the runtime check probes them.
struct Registration {
  HKEY root;
  const wchar_t* path;
};
constexpr wchar_t kClientKey32[] =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kClientKey[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::array<Registration, 3> kRegistrations = {{
    {HKEY_LOCAL_MACHINE, kClientKey32},
    {HKEY_LOCAL_MACHINE, kClientKey},
    {HKEY_CURRENT_USER, kClientKey},
}};

// A text value of the key; none when the key or the value is missing or not text.
std::optional<std::wstring> readTextValue(const Registration& registration, const wchar_t* name) {
  DWORD size = 0;
  if (RegGetValueW(registration.root, registration.path, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size < sizeof(wchar_t)) {
    return std::nullopt;
  }
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
  size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (RegGetValueW(registration.root, registration.path, name, RRF_RT_REG_SZ, nullptr, buffer.data(), &size) !=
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
FARPROC entryPointOf(const std::wstring& dllPath, const char* name) {
  if (GetFileAttributesW(dllPath.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
  // The runtime's DLL loads its neighbours from its own folder.
  HMODULE module = LoadLibraryExW(dllPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return nullptr;
  return GetProcAddress(module, name);
}

CreateRuntimeEnvironmentFunction registeredRuntimeEntryPoint() {
  for (const Registration& registration : kRegistrations) {
    const auto version = readTextValue(registration, L"pv");
    const auto location = readTextValue(registration, L"location");
    // An uninstalled runtime leaves its key behind with the version 0.0.0.0.
    if (!version || !location || *version == L"0.0.0.0") continue;
    std::wstring folder = *location;
    if (folder.back() != L'\\') folder += L'\\';
    const std::wstring dll = folder + *version + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
    if (FARPROC entry = entryPointOf(dll, kRuntimeEntryPoint)) {
      return reinterpret_cast<CreateRuntimeEnvironmentFunction>(reinterpret_cast<void*>(entry));
    }
  }
  return nullptr;
}

}  // namespace

HRESULT startEnvironmentCreation(const std::wstring& userDataFolder,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  const std::wstring folder = executableFolder();
  if (!folder.empty()) {
    if (FARPROC entry = entryPointOf(folder + L"WebView2Loader.dll", kLoaderEntryPoint)) {
      auto create = reinterpret_cast<CreateEnvironmentWithOptionsFunction>(reinterpret_cast<void*>(entry));
      return create(nullptr, userDataFolder.c_str(), nullptr, handler);
    }
  }
  if (auto create = registeredRuntimeEntryPoint()) {
    return create(true, kInstalledRuntimeType, userDataFolder.c_str(), nullptr, handler);
  }
  return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

}  // namespace larkspan::webview2
