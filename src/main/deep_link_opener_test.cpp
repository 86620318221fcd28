/*
 * Drives a DeepLinkOpener with a fake window and a log that keeps its lines, and checks what the
 * calls make the window do. They stand for a link of the command line, a link of a second start
 * and the engine's page reports, and the tests vary their order. What reached the window is read
 * from the journal as text such as "navigate URL". Seeded query values must show up there but not
 * in the log.
 */
#include "main/deep_link_opener.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "main/testing/test_fakes.h"

namespace larkspan {
namespace {

using testing::FakeWindow;
using testing::Journal;

// Drops the level and joins the rest as "area: message", the form the expectations compare. The
// lock covers writes only; the tests read `lines` directly once the calls have returned.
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

constexpr const char* kOrigin = "https://app.larkspan.example";
constexpr const char* kEntry = "https://app.larkspan.example/?source=linux-app&wv=1&splash=native";

class DeepLinkOpenerTest : public ::testing::Test {
 protected:
  // The order of these members matters: the window takes the journal, and the opener keeps
  // references to the window and the log, so it must be built last and destroyed first.
  Journal journal_;
  FakeWindow window_{journal_};
  RecordingLog log_;
  DeepLinkOpener opener_{window_, kOrigin, log_};
};

TEST_F(DeepLinkOpenerTest, AStartLinkWaitsForTheEntryPageThenFollowsItsLoad) {
  opener_.openAfterEntry("larkspan://open/chart?token=SEEDED#x");
  // The splash page and a page of another origin are not the entry page.
  opener_.pageLoaded("about:blank");
  opener_.pageLoaded("https://login.example/");
  EXPECT_TRUE(journal_.entries().empty());
  opener_.pageLoaded(kEntry);
  const auto entries = journal_.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].starts_with("executeScript ")) << entries[0];
  EXPECT_NE(entries[0].find("\"https://app.larkspan.example/chart?token=SEEDED#x\""), std::string::npos);
  EXPECT_NE(entries[0].find("addEventListener('load'"), std::string::npos);
  // Only once: the next documents are the user's.
  opener_.pageLoaded(kEntry);
  EXPECT_EQ(journal_.entries().size(), 1u);
  EXPECT_EQ(log_.lines, (std::vector<std::string>{"link: opening the link of the command line: /chart"}));
}

TEST_F(DeepLinkOpenerTest, AHandedOverLinkOpensAtOnceOnceTheEntryPageIsThere) {
  opener_.pageLoaded(kEntry);
  opener_.open("larkspan:/trading?account=SEEDED");
  EXPECT_EQ(journal_.entries(),
            (std::vector<std::string>{"navigate https://app.larkspan.example/trading?account=SEEDED"}));
  EXPECT_EQ(log_.lines, (std::vector<std::string>{"link: opening the link of a second start: /trading"}));
}

TEST_F(DeepLinkOpenerTest, AHandedOverLinkDuringTheSplashWaitsInPlaceOfTheStartLink) {
  opener_.openAfterEntry("larkspan:/a");
  opener_.open("larkspan:/b");
  EXPECT_TRUE(journal_.entries().empty());  // never before the hand-off's entry page
  opener_.pageLoaded(kEntry);
  const auto entries = journal_.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].find("\"https://app.larkspan.example/b\""), std::string::npos);
  EXPECT_EQ(entries[0].find("/a\""), std::string::npos);
}

TEST_F(DeepLinkOpenerTest, ARefusedLinkOpensNothingAndIsWrittenDownWithoutItsText) {
  // Refused before it is stored, so nothing waits when the entry page is reported; the second link
  // then meets a loaded entry page and would navigate at once if it were accepted.
  opener_.openAfterEntry("larkspan://evil.example/x?token=SEEDED");
  opener_.pageLoaded(kEntry);
  opener_.open("larkspan://open/../x?token=SEEDED");
  EXPECT_TRUE(journal_.entries().empty());
  ASSERT_EQ(log_.lines.size(), 2u);
  EXPECT_EQ(log_.lines[0], "link: a larkspan: link of the command line was ignored: not larkspan://open");
  EXPECT_EQ(log_.lines[1],
            "link: a larkspan: link of a second start was ignored: a path that leaves the origin's root");
  for (const auto& line : log_.lines) EXPECT_EQ(line.find("SEEDED"), std::string::npos);
}

}  // namespace
}  // namespace larkspan
