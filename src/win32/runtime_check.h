#pragma once

// Whether the WebView2 Runtime is installed (its prompts: win32/user_texts.h). Main
// thread, before any window.

#include <windows.h>

#include <string_view>

namespace larkspan {

// The runtime's client key under its three registrations, in the order they are tried.
inline constexpr std::string_view kRuntimeKeyWow64 =
    "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr std::string_view kRuntimeKey =
    "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// True if the key exists and can be opened for reading (KEY_READ, no view flag); a
// path with a NUL is false. No value is read.
bool registryKeyExists(HKEY root, std::string_view subKey);

// The three probes in order: HKLM 32-bit view, HKLM native view, HKCU; true at the
// first key found.
bool isWebView2Installed();

}  // namespace larkspan
