#include "update/lower_case.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "base/unicode_text.h"

namespace larkspan {
namespace {

struct LowerCaseRun {
  char32_t first;
  char32_t last;
  std::int32_t offset;
  char32_t step;
};

constexpr LowerCaseRun kLowerCaseRuns[] = {
#include "lower_case_table.inc"
};

char32_t lowerCodePoint(char32_t c) {
  const auto run = std::upper_bound(std::begin(kLowerCaseRuns), std::end(kLowerCaseRuns), c,
                                    [](char32_t value, const LowerCaseRun& r) { return value < r.first; });
  if (run == std::begin(kLowerCaseRuns)) return c;
  const LowerCaseRun& r = *std::prev(run);
  if (c > r.last || (c - r.first) % r.step != 0) return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + r.offset);
}

}  // namespace

std::string toUnicodeLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    const std::size_t length = decodeUtf8At(text, pos, c);
    if (length == 0) {
      out += text[pos++];
      continue;
    }
    appendUtf8(out, lowerCodePoint(c));
    pos += length;
  }
  return out;
}

}  // namespace larkspan
