#pragma once

// The WebView2 Runtime's registration rules, apart from the registry: which version a
// client key's "pv" names, whether this program can use it, and where the runtime's
// DLL lies. No Windows header: the rules are text.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace larkspan {

// Four dotted numbers, compared as numbers part by part (120.0.1.0 is after 86.0.616.0).
struct RuntimeVersion {
  std::array<std::uint32_t, 4> parts{};
  friend auto operator<=>(const RuntimeVersion&, const RuntimeVersion&) = default;
};

// "a.b.c.d": four decimal numbers of one to nine digits; none for any other text.
std::optional<RuntimeVersion> parseRuntimeVersion(std::wstring_view text);

// The oldest runtime with every interface the window shell declares.
inline constexpr RuntimeVersion kOldestUsableRuntime{{86, 0, 616, 0}};

// Whether a client key's "pv" names a runtime this program can use. An uninstalled
// runtime leaves its key behind with "pv" empty or 0.0.0.0; an older runtime lacks
// interfaces the shell calls.
bool isUsableRuntimeVersion(std::wstring_view pv);

// The runtime's DLL under a client key's "location" and "pv".
std::wstring registeredRuntimeDll(std::wstring_view location, std::wstring_view version);

// The runtime's DLL in the folder of a fixed-version runtime.
std::wstring fixedVersionRuntimeDll(std::wstring_view folder);

}  // namespace larkspan
