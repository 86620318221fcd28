/*
 * Folds a profile folder's spelling to one form, then hashes that form to a key of fixed width.
 */
#include "base/instance_key.h"

#include <cstdint>

#include "base/ascii.h"

namespace larkspan {

std::string singleInstanceKey(std::string_view profileFolder, bool caseInsensitivePaths) {
  std::string folder(profileFolder);
  if (caseInsensitivePaths) {
    for (char& c : folder) c = c == '/' ? '\\' : toAsciiLower(c);
  }
  // Slashes were folded above, so one separator suffices; a lone "/" stays.
  const char separator = caseInsensitivePaths ? '\\' : '/';
  while (folder.size() > 1 && folder.back() == separator) folder.pop_back();
  // FNV-1a, 64 bits: a stable spread of the name, not a protection of it.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : folder) {
    // Without the cast, a non-ASCII byte would sign-extend wherever char is signed, changing the
    // key.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) key[static_cast<std::size_t>(i)] = kHex[hash & 0xF];
  return key;
}

}  // namespace larkspan
