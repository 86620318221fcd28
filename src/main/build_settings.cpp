#include "main/build_settings.h"

#include <charconv>

#include "base/unicode_text.h"

namespace larkspan {

std::string computeBaseOrigin(std::string_view appOrigin) {
  std::string_view origin = trimUnicodeSpace(appOrigin);
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  if (origin.empty()) return std::string(kDefaultAppOrigin);
  return std::string(origin);
}

std::int64_t computeVersionCode(std::string_view appVersionCode) {
  std::string_view text = trimUnicodeSpace(appVersionCode);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return 1;
  if (negative) return 1;  // well-formed, but zero or below
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (error != std::errc() || end != text.data() + text.size()) return 1;  // beyond 64 bits
  return value >= 1 ? value : 1;
}

std::string buildEntryUrl(std::string_view baseOrigin, std::string_view source, std::int64_t versionCode) {
  std::string url(baseOrigin);
  url += "/?source=";
  url += source;
  url += "&wv=";
  url += std::to_string(versionCode);
  url += "&splash=native";
  return url;
}

}  // namespace larkspan
