// The download's file name, on any name a server or a page can suggest: whatever comes
// in, what goes out is one plain file name that every desktop takes as itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/download_name.h"
#include "base/unicode_text.h"
#include "fuzz_check.h"

namespace {

constexpr std::string_view kFallback = "tệp tải xuống";

void checkPlain(const std::string& name) {
  FUZZ_CHECK(!name.empty(), "never empty");
  FUZZ_CHECK(name.find_first_of("/\\<>:\"|?*") == std::string::npos, "no separator, no character Windows refuses");
  FUZZ_CHECK(name != "." && name != "..", "never the folder or its parent");
  for (std::size_t pos = 0; pos < name.size();) {
    char32_t c = 0;
    const std::size_t length = larkspan::decodeUtf8At(name, pos, c);
    FUZZ_CHECK(length > 0, "valid UTF-8");
    FUZZ_CHECK(c >= 0x20 && !(c >= 0x7F && c <= 0x9F), "no control character");
    pos += length;
  }
  FUZZ_CHECK(name.front() != '.' && name.back() != '.' && name.back() != ' ',
             "no leading dot, no trailing dot or space");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view suggested(reinterpret_cast<const char*>(data), size);
  const std::string name = larkspan::safeDownloadName(suggested, kFallback);
  checkPlain(name);
  FUZZ_CHECK(name.size() <= larkspan::kMaxDownloadNameBytes || name == kFallback, "within the length");
  FUZZ_CHECK(larkspan::safeDownloadName(name, kFallback) == name, "a plain name stays as it is");
  const std::string numbered = larkspan::numberedDownloadName(name, 999);
  checkPlain(numbered);
  FUZZ_CHECK(numbered.size() <= 255, "a numbered name fits a file system's 255 bytes");
  return 0;
}
