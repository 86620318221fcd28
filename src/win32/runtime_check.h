#pragma once

// Whether the WebView2 Runtime is installed (its prompts: win32/user_texts.h). Main
// thread, before any window.

#include <windows.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace larkspan {

// The runtime's client key under its three registrations, in the order they are probed:
// HKLM 32-bit view, HKLM native view, HKCU. The install check and the runtime loader
// walk the same list, so they never disagree on which runtime is there.
struct RuntimeRegistration {
  HKEY root;
  const wchar_t* subKey;
};
inline constexpr wchar_t kRuntimeKeyWow64[] =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr wchar_t kRuntimeKey[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline const std::array<RuntimeRegistration, 3> kRuntimeRegistrations = {{
    {HKEY_LOCAL_MACHINE, kRuntimeKeyWow64},
    {HKEY_LOCAL_MACHINE, kRuntimeKey},
    {HKEY_CURRENT_USER, kRuntimeKey},
}};

// True if the key exists and can be opened for reading (KEY_READ, no view flag); a
// path with a NUL is false. No value is read.
bool registryKeyExists(HKEY root, std::string_view subKey);

// A text value of the registration's key; none when the key or the value is missing,
// empty or not text.
std::optional<std::wstring> registrationText(const RuntimeRegistration& registration, const wchar_t* name);

// The DLL of the fixed-version runtime that an administrator deployed in the folder
// named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, when the file is there and its file
// version is usable (runtime_version.h); none otherwise, or without the variable.
std::optional<std::wstring> usableFixedVersionRuntimeDll();

// True when there is a runtime to try: the usable fixed-version runtime, or a
// registration, probed in order, whose "pv" names a usable version. A key left by an
// uninstalled or too old runtime is no runtime.
bool isWebView2Installed();

}  // namespace larkspan
