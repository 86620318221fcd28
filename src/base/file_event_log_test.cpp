#include "base/file_event_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace larkspan {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own, gone afterwards; its name goes beyond ASCII, as a
// Windows user name may.
struct LogFolder : ::testing::Test {
  fs::path root = fs::temp_directory_path() /
                  fs::path(std::u8string(u8"larkspan-log-") + std::u8string(u8"nh\u1eadt-k\u00fd-") +
                           std::u8string(reinterpret_cast<const char8_t*>(
                               ::testing::UnitTest::GetInstance()->current_test_info()->name())));
  fs::path folder = root / "state" / "larkspan";

  void SetUp() override { fs::remove_all(root); }
  void TearDown() override { fs::remove_all(root); }

  std::string utf8(const fs::path& path) const {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  }
  // Its lines, without the line ends (CR LF on Windows, as its editors expect).
  static std::vector<std::string> lines(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);) {
      if (line.ends_with('\r')) line.pop_back();
      result.push_back(line);
    }
    return result;
  }
};

TEST_F(LogFolder, OneLineAnEventWithTheUtcTimeAndTheLevel) {
  {
    const auto log = openFileEventLog(utf8(folder));
    log->write(LogLevel::info, "start", "program 1.0.0");
    log->write(LogLevel::warning, "update", "status 503, 12 bytes");
    log->write(LogLevel::error, "gtk", "two\nlines\rand a\ttab");
  }  // the last reference writes what is queued
  const std::vector<std::string> written = lines(folder / kEventLogFileName);
  ASSERT_EQ(written.size(), 3u) << "a message's line break is no line of its own";
  const std::regex stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (.*)$)");
  const std::vector<std::string> expected = {"info start: program 1.0.0", "warning update: status 503, 12 bytes",
                                             "error gtk: two lines and a tab"};
  for (std::size_t i = 0; i < written.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(written[i], match, stamp)) << written[i];
    EXPECT_EQ(match[1], expected[i]);
  }
}

// The stamp is the time of the write in UTC to the millisecond, and each line ends as
// the platform's editors expect.
TEST_F(LogFolder, TheStampIsTheUtcTimeOfTheWriteAndTheLineEndThePlatforms) {
  using namespace std::chrono;
  const auto before = floor<milliseconds>(system_clock::now());
  {
    const auto log = openFileEventLog(utf8(folder));
    log->write(LogLevel::info, "start", "stamped");
  }
  const auto after = system_clock::now();
  std::ifstream in(folder / kEventLogFileName, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
#ifdef _WIN32
  EXPECT_TRUE(text.ends_with("stamped\r\n")) << text;
#else
  EXPECT_TRUE(text.ends_with("stamped\n")) << text;
#endif
  int year = 0;
  unsigned month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  ASSERT_EQ(std::sscanf(text.c_str(), "%4d-%2u-%2uT%2d:%2d:%2d.%3dZ", &year, &month, &day, &hour, &minute, &second,
                        &millisecond),
            7)
      << text;
  const auto stamp = sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}} +
                     hours{hour} + minutes{minute} + seconds{second} + milliseconds{millisecond};
  EXPECT_GE(stamp, before) << text;
  EXPECT_LE(stamp, after) << text;
}

// A later start appends; a file at its limit moves aside and only one older file stays.
TEST_F(LogFolder, KeepsOneOlderFileAndNeitherGrowsPastTheLimit) {
  constexpr std::uint64_t kLimit = 4096;
  const std::string filler(90, 'x');
  for (int run = 0; run < 2; ++run) {
    const auto log = openFileEventLog(utf8(folder), {kLimit, 100000});
    for (int i = 0; i < 100; ++i) log->write(LogLevel::info, "run" + std::to_string(run), std::to_string(i) + filler);
  }
  const fs::path current = folder / kEventLogFileName;
  const fs::path older = folder / "larkspan.1.log";
  ASSERT_TRUE(fs::exists(current));
  ASSERT_TRUE(fs::exists(older));
  EXPECT_LE(fs::file_size(current), kLimit);
  EXPECT_LE(fs::file_size(older), kLimit);
  EXPECT_FALSE(fs::exists(folder / "larkspan.2.log"));
  const auto newest = lines(current);
  ASSERT_FALSE(newest.empty());
  EXPECT_NE(newest.back().find("run1: 99x"), std::string::npos) << "the newest line is in the current file";
  for (const auto& line : lines(older)) EXPECT_EQ(line.find("run0: 0x"), std::string::npos) << "the oldest went";
}

// A folder that cannot be made (a file stands in its way) costs the lines, nothing else:
// no exception, no wait beyond the last second, and the log takes lines again at once.
TEST_F(LogFolder, AFolderThatCannotBeWrittenLeavesTheCallerAlone) {
  fs::create_directories(folder.parent_path());
  std::ofstream(folder) << "not a folder";
  {
    const auto log = openFileEventLog(utf8(folder));
    for (int i = 0; i < 2000; ++i) log->write(LogLevel::error, "start", "line " + std::to_string(i));
  }
  EXPECT_TRUE(fs::is_regular_file(folder));

  const auto none = openFileEventLog("");
  none->write(LogLevel::info, "start", "kept nowhere");
}

}  // namespace
}  // namespace larkspan
