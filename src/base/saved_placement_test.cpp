#include "base/saved_placement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace larkspan {
namespace {

class RecordingLog final : public EventLog {
 public:
  void write(LogLevel, std::string_view area, std::string_view message) override {
    std::lock_guard lock(mutex_);
    lines.push_back(std::string(area) + ": " + std::string(message));
  }
  std::vector<std::string> lines;

 private:
  std::mutex mutex_;
};

constexpr PixelSize kMinimum{1024, 680};
const MonitorArea kPrimary{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true};
const MonitorArea kRightAt150{{1920, 0, 2880, 1620}, {1920, 0, 2880, 1560}, 144, false};
const MonitorArea kLeftSmall{{-1366, 200, 1366, 768}, {-1366, 200, 1366, 728}, 96, false};

constexpr std::string_view kGoodFile =
    "larkspan window placement 1\nmonitor 1920 0 2880 1620 144\nnormal 100 50 1456 939\nmaximised 1\npositioned 1\n";

TEST(SavedPlacement, KeepsTheRectangleInUnitsOfItsMonitor) {
  const SavedPlacement saved = describePlacement({2070, 75, 2184, 1409}, true, kRightAt150, true);
  EXPECT_EQ(saved, (SavedPlacement{{1920, 0, 2880, 1620}, 144, {100, 50, 1456, 939}, true, true}));
  EXPECT_EQ(parseSavedPlacement(formatSavedPlacement(saved)), saved);
  EXPECT_EQ(formatSavedPlacement(saved), kGoodFile);
  // and it comes back on that monitor where it was
  EXPECT_EQ(restorePlacement(saved, {kPrimary, kRightAt150}, kMinimum),
            (RestoredPlacement{{2070, 75, 2184, 1409}, true}));
}

TEST(SavedPlacement, RestoresOnlyWhereTheWindowCanBeReached) {
  const auto onPrimary = [](PixelRect normal) { return SavedPlacement{kPrimary.bounds, 96, normal, false, true}; };
  const struct {
    const char* fault;
    SavedPlacement saved;
    std::vector<MonitorArea> monitors;
    std::optional<RestoredPlacement> expected;
  } cases[] = {
      {"not put back where it was", onPrimary({40, 30, 1200, 800}), {kPrimary}, RestoredPlacement{{40, 30, 1200, 800}}},
      {"a window a little off the edge is moved although mostly inside",
       onPrimary({1000, 100, 1200, 800}),
       {kPrimary},
       RestoredPlacement{{1000, 100, 1200, 800}}},
      {"a window mostly off the screen stays there",
       onPrimary({1500, 100, 1200, 800}),
       {kPrimary},
       RestoredPlacement{{360, 120, 1200, 800}}},
      {"a title bar above the work area stays out of reach",
       onPrimary({100, -20, 1200, 800}),
       {kPrimary},
       RestoredPlacement{{360, 120, 1200, 800}}},
      {"a monitor that is gone keeps the window on it (centred on the primary instead)",
       SavedPlacement{kRightAt150.bounds, 144, {100, 50, 1456, 939}, true, true},
       {kPrimary},
       RestoredPlacement{{232, 50, 1456, 939}, true}},
      {"a smaller screen: the window is held inside it",
       onPrimary({200, 100, 1600, 1000}),
       {MonitorArea{{0, 0, 1366, 768}, {0, 0, 1366, 728}, 96, true}},
       RestoredPlacement{{0, 0, 1366, 728}}},
      {"a rectangle across two monitors goes to the one holding most of it",
       SavedPlacement{kPrimary.bounds, 96, {1300, 100, 1100, 700}, false, true},
       {kPrimary, kRightAt150},
       RestoredPlacement{{1300, 100, 1100, 700}}},
      {"a monitor left of the primary (negative coordinates) is not found",
       SavedPlacement{kLeftSmall.bounds, 96, {10, 10, 1100, 700}, false, true},
       {kPrimary, kLeftSmall},
       RestoredPlacement{{-1356, 210, 1100, 700}}},
      {"a monitor whose DPI changed gets the old pixels, not the same units",
       SavedPlacement{kRightAt150.bounds, 96, {100, 50, 1200, 800}, false, true},
       {kPrimary, kRightAt150},
       RestoredPlacement{{2070, 75, 1800, 1200}}},
      {"a size below the smallest is kept",
       onPrimary({40, 30, 300, 200}),
       {kPrimary},
       RestoredPlacement{{40, 30, 1024, 680}}},
      {"no position known (Wayland): the size is lost",
       SavedPlacement{{}, 96, {0, 0, 1200, 800}, true, false},
       {kPrimary},
       RestoredPlacement{{360, 120, 1200, 800}, true}},
      {"no primary monitor named: the window goes nowhere",
       onPrimary({6000, 100, 1200, 800}),
       {kRightAt150},
       RestoredPlacement{{2460, 180, 1800, 1200}}},
      {"no monitor at all is guessed at", onPrimary({40, 30, 1200, 800}), {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    EXPECT_EQ(restorePlacement(c.saved, c.monitors, kMinimum), c.expected);
  }
}

TEST(SavedPlacement, ReadsOnlyAFileThisProgramWrote) {
  using namespace std::string_literals;
  const std::string good(kGoodFile);
  const struct {
    const char* what;
    std::string text;
  } malformed[] = {
      {"empty", ""},
      {"another header", "larkspan window placement 2\n" + good.substr(good.find('\n') + 1)},
      {"cut short", good.substr(0, good.size() - 3)},
      {"without its last line feed", good.substr(0, good.size() - 1)},
      {"a line missing", "larkspan window placement 1\nmonitor 0 0 1920 1080 96\nmaximised 0\npositioned 1\n"},
      {"a key twice", good + "maximised 0\n"},
      {"an unknown key", good + "minimised 1\n"},
      {"a number too few",
       "larkspan window placement 1\nmonitor 0 0 1920 1080\nnormal 1 2 3 4\nmaximised 0\npositioned 1\n"},
      {"a number too many",
       "larkspan window placement 1\nmonitor 0 0 1920 1080 96\nnormal 1 2 3 4 5\nmaximised 0\npositioned 1\n"},
      {"not a number",
       "larkspan window placement 1\nmonitor 0 0 1920 1080 96\nnormal 1 2 x 4\nmaximised 0\npositioned 1\n"},
      {"a number beyond int",
       "larkspan window placement 1\nmonitor 0 0 1920 1080 96\nnormal 1 2 99999999999 4\nmaximised 0\npositioned 1\n"},
      {"an empty size",
       "larkspan window placement 1\nmonitor 0 0 1920 1080 96\nnormal 1 2 0 4\nmaximised 0\npositioned 1\n"},
      {"a negative size",
       "larkspan window placement 1\nmonitor 0 0 1920 1080 96\nnormal 1 2 -5 4\nmaximised 0\npositioned 1\n"},
      {"a DPI of 0",
       "larkspan window placement 1\nmonitor 0 0 1920 1080 0\nnormal 1 2 3 4\nmaximised 0\npositioned 1\n"},
      {"a far-away corner",
       "larkspan window placement 1\nmonitor 0 0 1920 1080 96\nnormal 2000000 2 3 4\nmaximised 0\npositioned 1\n"},
      {"a flag that is not 0 or 1",
       "larkspan window placement 1\nmonitor 0 0 1920 1080 96\nnormal 1 2 3 4\nmaximised yes\npositioned 1\n"},
      {"two spaces",
       "larkspan window placement 1\nmonitor 0 0  1920 1080 96\nnormal 1 2 3 4\nmaximised 0\npositioned 1\n"},
      {"a plus sign",
       "larkspan window placement 1\nmonitor 0 0 +1920 1080 96\nnormal 1 2 3 4\nmaximised 0\npositioned 1\n"},
      {"a NUL byte", "larkspan window placement 1\nmonitor 0 0 1920 1080 96\0\n"s},
      {"far too long", good + std::string(2000, '\n')},
      {"binary noise", "\x89PNG\r\n\x1a\n\0\0\0"s},
  };
  for (const auto& c : malformed) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(parseSavedPlacement(c.text).has_value());
  }
  // What an editor may do to a file that still says the same.
  std::string crlf;
  for (const char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(parseSavedPlacement(crlf).has_value());
  const std::string reordered =
      "larkspan window placement 1\npositioned 1\nmaximised 1\nnormal 100 50 1456 939\nmonitor 1920 0 2880 1620 144\n";
  EXPECT_EQ(parseSavedPlacement(reordered), parseSavedPlacement(good));
}

class SavedPlacementFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::temp_directory_path() / (std::string("larkspan-placement-") + info->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string folder() const { return folder_.string(); }
  void putFile(const std::string& text) const { std::ofstream(folder_ / "window-placement", std::ios::binary) << text; }

  std::filesystem::path folder_;
  RecordingLog log_;
};

TEST_F(SavedPlacementFile, AFirstStartIsSilentAndAWrittenFileComesBack) {
  EXPECT_FALSE(readSavedPlacement(folder(), log_).has_value());
  EXPECT_TRUE(log_.lines.empty());
  const SavedPlacement saved{kPrimary.bounds, 96, {40, 30, 1200, 800}, true, true};
  ASSERT_TRUE(writeSavedPlacement(folder(), saved, log_));
  EXPECT_EQ(readSavedPlacement(folder(), log_), saved);
  // A second close replaces the file, and leaves no temporary beside it.
  const SavedPlacement moved{kPrimary.bounds, 96, {90, 60, 1300, 850}, false, true};
  ASSERT_TRUE(writeSavedPlacement(folder(), moved, log_));
  EXPECT_EQ(readSavedPlacement(folder(), log_), moved);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()), 1);
  EXPECT_TRUE(log_.lines.empty());
}

TEST_F(SavedPlacementFile, AMalformedOrUnreadableFileIsWrittenDown) {
  putFile("larkspan window placement 1\nnormal 1 2");
  EXPECT_FALSE(readSavedPlacement(folder(), log_).has_value());
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_EQ(log_.lines[0], "placement: the saved placement is malformed; the first placement instead");

  std::filesystem::remove(folder_ / "window-placement");
  std::filesystem::create_directory(folder_ / "window-placement");
  EXPECT_FALSE(readSavedPlacement(folder(), log_).has_value());
  ASSERT_EQ(log_.lines.size(), 2u);
  EXPECT_NE(log_.lines[1].find("placement: the saved placement cannot be read"), std::string::npos);
}

TEST_F(SavedPlacementFile, AFailedWriteKeepsTheOldFileAndIsWrittenDown) {
  const SavedPlacement saved{kPrimary.bounds, 96, {40, 30, 1200, 800}, false, true};
  EXPECT_FALSE(writeSavedPlacement((folder_ / "missing").string(), saved, log_));
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_TRUE(log_.lines[0].starts_with("placement: the placement cannot be saved"));

  // The rename cannot replace a folder: the file in place stays as it was.
  std::filesystem::create_directories(folder_ / "window-placement" / "inside");
  EXPECT_FALSE(writeSavedPlacement(folder(), saved, log_));
  EXPECT_EQ(log_.lines.size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(folder_ / "window-placement" / "inside"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "window-placement.new"));
}

}  // namespace
}  // namespace larkspan
