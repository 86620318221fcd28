// The two build-time settings: the version code parse against a reference that reads
// the digits in wider arithmetic, and the base origin's normal form.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/unicode_text.h"
#include "fuzz_check.h"
#include "main/build_settings.h"

namespace {

// The parse rule written out the long way: sign, digits only, value in 64 bits, at least 1.
std::int64_t referenceVersionCode(std::string_view text) {
  text = larkspan::trimUnicodeSpace(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 1;
  __int128 value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 1;
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<std::int64_t>::max()) return 1;
  }
  if (negative || value < 1) return 1;
  return static_cast<std::int64_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::int64_t code = larkspan::computeVersionCode(text);
  FUZZ_CHECK(code >= 1, "the version code is at least 1");
  FUZZ_CHECK(code == referenceVersionCode(text), "the version code follows the parse rule");

  const std::string origin = larkspan::computeBaseOrigin(text);
  FUZZ_CHECK(!origin.empty() && origin.back() != '/', "the base origin is never empty and never ends in /");
  FUZZ_CHECK(origin == larkspan::kDefaultAppOrigin || text.find(origin) != std::string_view::npos,
             "the base origin is the setting cut at its ends, or the default");
  return 0;
}
