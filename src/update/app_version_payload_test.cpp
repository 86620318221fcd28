#include "update/app_version_payload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

namespace larkspan {
namespace {

std::optional<appVersionPayload> decode(std::string_view body) { return decodeAppVersionPayload(body); }

appVersionPayload withWebBuild(std::string id) {
  appVersionPayload p;
  p.WebBuildID = std::move(id);
  return p;
}

appVersionPayload withExeVersion(std::int64_t code) {
  appVersionPayload p;
  p.ExeVersionCode = code;
  return p;
}

TEST(DecodeAppVersionPayload, AcceptsRecordsByTheRules) {
  appVersionPayload full;
  full.ForceUpdate = true;
  full.WebBuildID = "web-42";
  full.ExeVersionCode = 7;
  full.MinExeVersionCode = 4;
  full.ExeVersionName = "1.7.0";
  full.ExeAvailable = true;
  full.ExeURL = "https://app.larkspan.example/dl/Larkspan-1.7.0.exe";
  appVersionPayload renamed = full;
  renamed.ExeVersionName = "v\xC3\xA9\n\"x\"/\\ \xF0\x9F\x98\x80";
  appVersionPayload zero;

  const struct {
    std::string_view body;
    appVersionPayload expected;
    std::string_view rule;
  } cases[] = {
      {"null", zero, "top-level null is the zero record"},
      {" \r\n\tnull and then anything", zero, "only the first value is read"},
      {"{}", zero, "an empty object changes nothing"},
      {R"({"forceUpdate":true,"webBuildId":"web-42","exeVersionCode":7,"minExeVersionCode":4,)"
       R"("exeVersionName":"1.7.0","exeAvailable":true,"exeUrl":"https://app.larkspan.example/dl/Larkspan-1.7.0.exe"})",
       full, "all seven keys"},
      {R"({"exeUrl":"https://app.larkspan.example/dl/Larkspan-1.7.0.exe","exeAvailable":true,)"
       R"("exeVersionName":"v\u00e9\n\"x\"\/\\ \ud83d\ude00","minExeVersionCode":4,"exeVersionCode":7,)"
       R"("webBuildId":"web-42","forceUpdate":true})",
       renamed, "any key order; escapes and surrogate pairs decoded"},
      {R"({"webBuildId":"w1"} trailing text, {"webBuildId":"w2"} or garbage {)", withWebBuild("w1"),
       "trailing text ignored"},
      {R"({"ExeVersionCode":5})", withExeVersion(5), "a key differing in letter case"},
      {R"({"EXEVERSIONCODE":5})", withExeVersion(5), "a key differing in letter case"},
      {R"({"exeVerſionCode":"5"})", zero, "letter case is ASCII only: LONG S matches no key, so the string is ignored"},
      {R"({"exeVersionCode":-0})", withExeVersion(0), "-0 is 0"},
      {R"({"exeVersionCode":9223372036854775807})", withExeVersion(std::numeric_limits<std::int64_t>::max()),
       "int64 max"},
      {R"({"exeVersionCode":-9223372036854775808})", withExeVersion(std::numeric_limits<std::int64_t>::min()),
       "int64 min"},
      {R"({"forceUpdate":null,"webBuildId":null,"exeVersionCode":null,"exeAvailable":null})", zero,
       "null leaves the zero value"},
      {R"({"webBuildId":"a","webBuildId":null})", withWebBuild("a"), "a null after a value leaves the value"},
      {R"({"webBuildId":"a","WebBuildId":"b"})", withWebBuild("b"), "a later match of the same field wins"},
      {R"({"extra":{"a":[1,2.5,{"b":null,"exeVersionCode":"x"}],"c":"d"},"webBuildId":"w2",)"
       R"("more":[true,false,null,1e5,-7.25E-3,"s",[[[]]],{}],"n":18446744073709551616,"s":"5"})",
       withWebBuild("w2"), "unknown keys ignored at any depth, known names inside them too"},
      {"\xEF\xBB\xBF{\"webBuildId\":\"w1\"}", withWebBuild("w1"), "a leading byte order mark is skipped"},
      {R"({"webBuildId":"a\ud800b"})", withWebBuild("a\uFFFDb"), "a lone surrogate reads as U+FFFD"},
      {R"({"notes":"\udfff","webBuildId":"\\ud800"})", withWebBuild("\\ud800"),
       "a lone surrogate in an unknown key is no failure; an escaped backslash is no escape"},
      {R"({"zzz":1e400,"more":[-2E+999],"webBuildId":"w3"})", withWebBuild("w3"),
       "a number no double holds is skipped in an unknown key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + ": " + std::string(c.body));
    const auto decoded = decode(c.body);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, c.expected);
  }
}

TEST(DecodeAppVersionPayload, FailsTheWholeRecord) {
  const struct {
    std::string_view body;
    std::string_view rule;
  } cases[] = {
      {"", "empty body"},
      {"  \xEF\xBB\xBF{}", "a byte order mark after white space (found by the fuzzer)"},
      {" \n\t ", "white space only"},
      {"[]", "top-level array"},
      {R"("{}")", "top-level string"},
      {"5", "top-level number"},
      {"true", "top-level true"},
      {"false", "top-level false"},
      {R"({"webBuildId":"w9","exeVersionCode":"5"})", "integer written as a string, after a good field"},
      {R"({"exeVersionCode":"5","webBuildId":"w9"})", "integer written as a string, before a good field"},
      {R"({"exeVersionCode":7.0})", "fraction"},
      {R"({"exeVersionCode":7e0})", "exponent"},
      {R"({"minExeVersionCode":7E+0})", "exponent"},
      {R"({"exeVersionCode":9223372036854775808})", "2^63 overflows int64"},
      {R"({"exeVersionCode":-9223372036854775809})", "below int64 min"},
      {R"({"exeVersionCode":true})", "boolean for an integer"},
      {R"({"forceUpdate":1})", "number for a boolean"},
      {R"({"exeAvailable":"true"})", "string for a boolean"},
      {R"({"webBuildId":5})", "number for a text"},
      {R"({"exeUrl":false})", "boolean for a text"},
      {R"({"webBuildId":["w1"]})", "array for a known key"},
      {R"({"exeVersionCode":{}})", "object for a known key"},
      {R"({"webBuildId":"w1")", "cut off before }"},
      {R"({"webBuildId":"w1)", "cut off in a string"},
      {R"({"webBuildId":)", "cut off after :"},
      {R"({"exeVersionCode":5)", "cut off after a number"},
      {"{", "cut off after {"},
      {"nul", "cut-off literal"},
      {R"({"webBuildId":"\x"})", "invalid escape"},
      {R"({"webBuildId":"\u12"})", "short unicode escape"},
      {"{\"webBuildId\":\"a\nb\"}", "raw control character in a string"},
      {"{\"webBuildId\":\"\xFF\"}", "string that is not UTF-8"},
      {R"({"a":1,})", "trailing comma"},
      {R"({'webBuildId':'w1'})", "single quotes"},
      {R"({webBuildId:"w1"})", "unquoted key"},
      {R"({"exeVersionCode":05})", "leading zero"},
      {R"({"zzz":tru})", "malformed value of an unknown key"},
      {R"({"zzz":[1,2})", "unclosed array in an unknown key"},
      {R"({"exeVersionCode":1e400})", "a number no double holds, in a field"},
      {R"({"forceUpdate":-1e400})", "a number no double holds, in a field"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(decode(c.body).has_value()) << c.rule << ": " << c.body;
  }
}

// Serves `prefix`, then `filler` over and over (for ever, or up to `fillerBytes`),
// then `suffix`, a chunk a read. Counts what it hands out.
class PatternSource final : public PayloadSource {
 public:
  PatternSource(std::string prefix, std::string filler, std::size_t fillerBytes = SIZE_MAX, std::string suffix = {})
      : prefix_(std::move(prefix)), filler_(std::move(filler)), suffix_(std::move(suffix)), fillerLeft_(fillerBytes) {}
  std::size_t served() const { return served_; }

  std::size_t read(char* buffer, std::size_t size) override {
    if (at_ < chunk_.size()) return take(buffer, size);
    chunk_.clear();
    at_ = 0;
    while (chunk_.empty() && stage_ < 3) {
      if (stage_ == 0) {
        chunk_ = prefix_;
        stage_ = 1;
      } else if (stage_ == 1) {
        while (chunk_.size() < (1 << 16) && fillerLeft_ >= filler_.size()) {
          chunk_ += filler_;
          fillerLeft_ -= filler_.size();
        }
        if (chunk_.empty()) stage_ = 2;
      } else {
        chunk_ = suffix_;
        stage_ = 3;
      }
    }
    return take(buffer, size);
  }

 private:
  std::size_t take(char* buffer, std::size_t size) {
    const std::size_t count = std::min(size, chunk_.size() - at_);
    chunk_.copy(buffer, count, at_);
    at_ += count;
    served_ += count;
    return count;
  }

  std::string prefix_, filler_, suffix_, chunk_;
  std::size_t at_ = 0;
  std::size_t fillerLeft_;
  std::size_t served_ = 0;
  int stage_ = 0;
};

// Linux reports the resident set and its peak here; elsewhere the memory checks
// are left out.
long residentKib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

TEST(DecodeAppVersionPayload, DoesNotReadPastTheValue) {
  // A strict parse would wait for the end of this endless body.
  PatternSource source(R"({"webBuildId":"w1"})", "garbage ");
  const auto decoded = decodeAppVersionPayload(source);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->WebBuildID, "w1");
  EXPECT_EQ(source.served(), std::string_view(R"({"webBuildId":"w1"})").size());
}

TEST(DecodeAppVersionPayload, LongLeadingWhiteSpaceIsSkippedAndAnEndlessValueFails) {
  {
    // 32 MB of white space, then the record: skipped, and neither kept nor counted
    // towards the size limit of a value.
    std::string whiteSpace;
    for (int i = 0; i < 4096; ++i) whiteSpace += " \r\n\t";
    const long before = residentKib("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak, where allowed
    PatternSource source("", whiteSpace, std::size_t{32} << 20, R"({"webBuildId":"w1"})");
    const auto decoded = decodeAppVersionPayload(source);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->WebBuildID, "w1");
    if (before > 0) {
      EXPECT_LT(residentKib("VmHWM:") - before, 8 * 1024) << "peak growth in KiB";
    }
  }
  {
    // A record far larger than any real one, but not endless, is still read.
    const auto decoded = decode(R"({"notes":")" + std::string(200000, 'n') + R"(","webBuildId":"w1"})");
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->WebBuildID, "w1");
  }
  const struct {
    std::string_view prefix;
    std::string_view filler;
    std::string_view what;
  } endless[] = {
      {R"({"webBuildId":")", "x", "a string that never ends"},
      {R"({"webBuildId":")", " ", "a string of spaces that never ends"},
      {R"({"a":)", "[", "nesting that never ends"},
      {R"({"exeVersionCode":1)", "0", "a number that never ends"},
      {R"({"a":[)", "1,", "an array that never ends"},
  };
  for (const auto& c : endless) {
    PatternSource source(std::string(c.prefix), std::string(c.filler));
    EXPECT_FALSE(decodeAppVersionPayload(source).has_value()) << c.what;
    EXPECT_LT(source.served(), std::size_t{1} << 20) << c.what << ": the reader must give up after a bounded size";
  }
}

}  // namespace
}  // namespace larkspan
