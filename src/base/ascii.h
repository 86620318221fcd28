#pragma once

// ASCII letter case, for the texts whose syntax is ASCII (URL schemes, HTTP header
// names, JSON keys of the version payload). Bytes outside A-Z never change, so these
// do not depend on the C locale and leave UTF-8 untouched.

#include <cstddef>
#include <string>
#include <string_view>

namespace larkspan {

constexpr char toAsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string toAsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = toAsciiLower(c);
  return out;
}

constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (toAsciiLower(a[i]) != toAsciiLower(b[i])) return false;
  }
  return true;
}

constexpr bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace larkspan
