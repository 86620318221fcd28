#include "win32/runtime_version.h"

namespace larkspan {
namespace {

constexpr std::size_t kMaxDigits = 9;  // every such number fits 32 bits
constexpr std::wstring_view kRuntimeDllInFolder = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";

std::wstring withSeparator(std::wstring_view folder) {
  std::wstring path(folder);
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  return path;
}

}  // namespace

std::optional<RuntimeVersion> parseRuntimeVersion(std::wstring_view text) {
  RuntimeVersion version;
  for (std::size_t part = 0; part < version.parts.size(); ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != L'.') return std::nullopt;
      text.remove_prefix(1);
    }
    std::size_t digits = 0;
    std::uint32_t value = 0;
    while (digits < text.size() && text[digits] >= L'0' && text[digits] <= L'9') {
      if (digits == kMaxDigits) return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(text[digits] - L'0');
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    version.parts[part] = value;
    text.remove_prefix(digits);
  }
  if (!text.empty()) return std::nullopt;
  return version;
}

bool isUsableRuntimeVersion(std::wstring_view pv) {
  const std::optional<RuntimeVersion> version = parseRuntimeVersion(pv);
  return version && *version >= kOldestUsableRuntime;
}

std::wstring registeredRuntimeDll(std::wstring_view location, std::wstring_view version) {
  return withSeparator(location) + std::wstring(version) + L'\\' + std::wstring(kRuntimeDllInFolder);
}

std::wstring fixedVersionRuntimeDll(std::wstring_view folder) {
  return withSeparator(folder) + std::wstring(kRuntimeDllInFolder);
}

}  // namespace larkspan
