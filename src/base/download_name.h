#pragma once

// The name a download is saved under: the name the server or the page suggested,
// reduced to a plain file name that no desktop reads as anything else, and the numbered
// forms that keep it from replacing a file already there. Pure text work, so both
// shells share it and it is tested and fuzzed on Linux.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace larkspan {

// The longest name this gives, in UTF-8 bytes: a file system's 255 less room for " (999)".
inline constexpr std::size_t kMaxDownloadNameBytes = 240;

// A plain file name from `suggested` (UTF-8, any bytes): its last component after "/"
// or "\" (so "..", folders and drives go), without bytes that are not UTF-8, control
// characters or the characters Windows refuses in a name (< > : " | ? *, each
// replaced by "_"), without leading and trailing white space and dots, a reserved
// Windows device name (CON, NUL, COM1, …, with or without an extension) prefixed
// with "_", and cut to kMaxDownloadNameBytes keeping its extension. `fallback` when
// nothing is left.
std::string safeDownloadName(std::string_view suggested, std::string_view fallback);

// The n-th name to try for `name`: itself for 0, else "statement (n).csv", the number
// before the extension (the part from the last dot, when the dot is not the first
// character).
std::string numberedDownloadName(std::string_view name, unsigned n);

// What a folder answered to an exclusive create of one name.
enum class ClaimResult { created, taken, failed };

// The first of name, "name (1)", …, "name (999)" that `tryCreate` made, exclusively,
// so that no other download gets it; none when every one was taken or the folder
// refused.
std::optional<std::string> claimDownloadName(std::string_view name,
                                             const std::function<ClaimResult(const std::string&)>& tryCreate);

}  // namespace larkspan
