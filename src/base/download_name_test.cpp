#include "base/download_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace larkspan {
namespace {

constexpr std::string_view kFallback = "tệp tải xuống";

TEST(SafeDownloadName, SuggestionsFromServersAndPages) {
  struct Case {
    std::string_view suggested;
    std::string expected;
    const char* fault;  // what a wrong answer would let through
  };
  const Case cases[] = {
      {"statement.csv", "statement.csv", "a plain name changed"},
      {"Sao kê tháng 5.pdf", "Sao kê tháng 5.pdf", "Vietnamese letters dropped"},
      {"../../x", "x", "a climb out of the folder"},
      {"..\\..\\x", "x", "a climb with Windows separators"},
      {"/etc/passwd", "passwd", "an absolute path"},
      {"C:\\Windows\\evil.exe", "evil.exe", "a drive path"},
      {"C:evil.exe", "C_evil.exe", "a drive-relative name"},
      {"reports/2024/q1.xlsx", "q1.xlsx", "folders in the name"},
      {"..", std::string(kFallback), "the parent folder itself"},
      {".", std::string(kFallback), "the folder itself"},
      {"", std::string(kFallback), "an empty name"},
      {"   ", std::string(kFallback), "only white space"},
      {"dir/", std::string(kFallback), "a name that ends in a separator"},
      {"a\nb\tc\x7f"
       "d.txt",
       "abcd.txt", "control characters"},
      {"a\xc2\x85"
       "b.txt",
       "ab.txt", "a C1 control character"},
      {"bad\xff\xfeutf8.txt", "badutf8.txt", "bytes that are not UTF-8"},
      {"what?<>|*\".txt", "what______.txt", "characters Windows refuses"},
      {"report.pdf.  ", "report.pdf", "trailing dots and spaces"},
      {".bashrc", "bashrc", "a hidden name"},
      {"CON", "_CON", "a device name"},
      {"nul.txt", "_nul.txt", "a device name with an extension"},
      {"com1.tar.gz", "_com1.tar.gz", "a numbered device name"},
      {"LPT9", "_LPT9", "the last printer port"},
      {"COM10.txt", "COM10.txt", "a name that only looks like a device"},
      {"console.log", "console.log", "a name that starts like a device"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(safeDownloadName(c.suggested, kFallback), c.expected) << c.fault;
  }
}

TEST(SafeDownloadName, LongNamesKeepTheirExtensionAndWholeCharacters) {
  const std::string stem(300, 'a');
  const std::string kept = safeDownloadName(stem + ".csv", kFallback);
  EXPECT_EQ(kept.size(), kMaxDownloadNameBytes);
  EXPECT_EQ(kept.substr(kept.size() - 4), ".csv");

  std::string vietnamese;
  for (int i = 0; i < 200; ++i) vietnamese += "ệ";  // three bytes each
  const std::string cut = safeDownloadName(vietnamese, kFallback);
  EXPECT_LE(cut.size(), kMaxDownloadNameBytes);
  EXPECT_EQ(cut.size() % 3, 0u) << "a character was cut in half";

  const std::string hugeExtension = "a." + std::string(300, 'b');
  EXPECT_LE(safeDownloadName(hugeExtension, kFallback).size(), kMaxDownloadNameBytes);
}

TEST(NumberedDownloadName, TheNumberGoesBeforeTheExtension) {
  EXPECT_EQ(numberedDownloadName("statement.csv", 0), "statement.csv");
  EXPECT_EQ(numberedDownloadName("statement.csv", 1), "statement (1).csv");
  EXPECT_EQ(numberedDownloadName("archive.tar.gz", 2), "archive.tar (2).gz");
  EXPECT_EQ(numberedDownloadName("README", 3), "README (3)");
  EXPECT_EQ(numberedDownloadName(".profile", 1), ".profile (1)");
}

// A folder as a set of names, answering as an exclusive create does.
struct FakeFolder {
  std::set<std::string> names;
  bool refuses = false;
  ClaimResult create(const std::string& name) {
    if (refuses) return ClaimResult::failed;
    return names.insert(name).second ? ClaimResult::created : ClaimResult::taken;
  }
};

TEST(ClaimDownloadName, NeverHandsOutANameTwice) {
  FakeFolder folder{{"statement.csv", "statement (1).csv", "other.csv"}};
  const auto create = [&folder](const std::string& name) { return folder.create(name); };
  EXPECT_EQ(claimDownloadName("new.csv", create), "new.csv");
  EXPECT_EQ(claimDownloadName("statement.csv", create), "statement (2).csv");
  EXPECT_EQ(claimDownloadName("statement.csv", create), "statement (3).csv");
  EXPECT_EQ(claimDownloadName("new.csv", create), "new (1).csv");
}

TEST(ClaimDownloadName, GivesUpWhenTheFolderRefusesOrIsFull) {
  FakeFolder refusing;
  refusing.refuses = true;
  EXPECT_EQ(claimDownloadName("a.csv", [&](const std::string& n) { return refusing.create(n); }), std::nullopt);
  int tries = 0;
  EXPECT_EQ(claimDownloadName("a.csv",
                              [&tries](const std::string&) {
                                ++tries;
                                return ClaimResult::taken;
                              }),
            std::nullopt);
  EXPECT_EQ(tries, 1000) << "the search is bounded";
}

}  // namespace
}  // namespace larkspan
