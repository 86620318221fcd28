#include "main/build_settings.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

TEST(BaseOrigin, NormalisesTheSetting) {
  struct Case {
    const char* setting;
    std::string origin;
    const char* fault;
  } cases[] = {
      {"https://app.example", "https://app.example", "an ordinary origin changed"},
      {"  https://app.example///  ", "https://app.example", "blanks or slashes kept"},
      {"\u3000\u00A0https://app.example/\u2029", "https://app.example", "only ASCII blanks trimmed"},
      {" / / ", "/ ", "slashes removed again after the blank"},
      {"https://app.example/ /", "https://app.example/ ", "a blank between slashes removed"},
      {"https://app.example/base/", "https://app.example/base", "path lost"},
      {"HTTPS://App.Example:8443", "HTTPS://App.Example:8443", "case or port changed"},
      {"", std::string(kDefaultAppOrigin), "empty not defaulted"},
      {" \t/// \n", std::string(kDefaultAppOrigin), "blanks and slashes not defaulted"},
  };
  for (const auto& c : cases) EXPECT_EQ(computeBaseOrigin(c.setting), c.origin) << c.fault << ": [" << c.setting << "]";
}

TEST(VersionCode, ParsesASignedDecimalOrFallsBackToOne) {
  struct Case {
    const char* setting;
    std::int64_t code;
  } cases[] = {
      {"1", 1},
      {" 12 ", 12},
      {"+3", 3},
      {"007", 7},
      {"\u00A042\u3000", 42},
      {"9223372036854775807", INT64_MAX},
      {"0", 1},
      {"-4", 1},
      {"-0", 1},
      {"", 1},
      {"   ", 1},
      {"1.5", 1},
      {"12a", 1},
      {"0x10", 1},
      {"1 2", 1},
      {"+", 1},
      {"-", 1},
      {"++3", 1},
      {"+-3", 1},
      {"9223372036854775808", 1},
      {"-9223372036854775809", 1},
      {"99999999999999999999999", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(computeVersionCode(c.setting), c.code) << "[" << c.setting << "]";
}

TEST(EntryUrl, CarriesSourceVersionAndSplashInOrder) {
  EXPECT_EQ(buildEntryUrl("https://app.example", "windows-exe", 1),
            "https://app.example/?source=windows-exe&wv=1&splash=native");
  // The origin goes in verbatim, even where it holds characters a URL would escape.
  EXPECT_EQ(buildEntryUrl("https://app.example/a b", "linux-app", INT64_MAX),
            "https://app.example/a b/?source=linux-app&wv=9223372036854775807&splash=native");
}

}  // namespace
}  // namespace larkspan
