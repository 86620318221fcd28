#include "update/http_header.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace larkspan {
namespace {

using namespace std::string_view_literals;

TEST(HttpHeaderTest, SendsTokensWithVisibleValuesOnly) {
  const struct {
    std::string_view name;
    std::string_view value;
    bool sendable;
    std::string_view what;
  } cases[] = {
      {"Accept", "application/json", true, "the version check's own headers"},
      {"Cache-Control", "no-cache", true, ""},
      {"X-a!#$%&'*+.^_`|~9", "", true, "every token character; an empty value"},
      {"Accept", "text/html, application/json;q=0.9\t ", true, "spaces and tabs inside and around a value"},
      {"", "x", false, "no name"},
      {"Bad Name", "x", false, "a space in a name (libsoup refused it, WinHTTP sent it)"},
      {"Bad\tName", "x", false, "a tab in a name"},
      {"Accept:", "x", false, "a colon would move the value into the name"},
      {"Accept\r\nX-Injected", "1", false, "a line break in a name"},
      {"Accept", "application/json\r\nX-Injected: 1", false, "a line break in a value starts a header of its own"},
      {"Accept", "a\nb", false, "a bare line feed"},
      {"Accept", "a\rb", false, "a bare carriage return"},
      {"Accept", "a\0b"sv, false, "a NUL ends the value early in C strings"},
      {"Acc\0ept"sv, "x", false, "a NUL in a name"},
      {"Accept", "a\x7f", false, "DEL"},
      {"Accept", "a\x01", false, "another control character"},
      {"Accept", "gi\xc3\xa1", false, "non-ASCII bytes reach each server in a different encoding"},
      {"T\xc3\xaan", "x", false, "a non-ASCII name"},
      {"(comment)", "x", false, "separators are no token characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " [" + std::string(c.name) + "]");
    EXPECT_EQ(isSendableHeader(c.name, c.value), c.sendable);
  }
}

}  // namespace
}  // namespace larkspan
