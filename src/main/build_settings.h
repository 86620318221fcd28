#pragma once

// The values the program derives from its two build-time settings, once, at start.

#include <cstdint>
#include <string>
#include <string_view>

namespace larkspan {

// The origin used when the setting comes out empty; also the setting's default.
inline constexpr std::string_view kDefaultAppOrigin = "https://app.larkspan.example";

// Trims Unicode white space, then every trailing "/" (one pass of each, in that
// order); empty gives kDefaultAppOrigin. Never empty, never ends in "/".
std::string computeBaseOrigin(std::string_view appOrigin);

// Trims Unicode white space and parses an optionally signed decimal integer that fits
// in 64 bits; anything else, or a value below 1, gives 1.
std::int64_t computeVersionCode(std::string_view appVersionCode);

// "<origin>/?source=<source>&wv=<code>&splash=native", the origin verbatim.
std::string buildEntryUrl(std::string_view baseOrigin, std::string_view source, std::int64_t versionCode);

}  // namespace larkspan
