/*
 * Checks the wording of the update offer and that both reactions leave their work to the UI
 * thread. The fake window only queues posted tasks until runTasks, so the journal can be read
 * before and after. Window and desktop write to the same journal, which makes the order across
 * them visible.
 */
#include "main/update_reactions.h"

#include <gtest/gtest.h>

#include "main/testing/test_fakes.h"

namespace larkspan {
namespace {

using testing::FakeDesktop;
using testing::FakeWindow;
using testing::Journal;

TEST(UpdateOffer, NamesTheVersionRightAfterTheV) {
  EXPECT_EQ(formatUpdateOffer("2.4.0", "Windows"),
            "Đã có phiên bản Larkspan v2.4.0 cho Windows.\n\nMở trình duyệt để tải bản cập nhật ngay?");
  EXPECT_EQ(formatUpdateOffer("", "Linux"),
            "Đã có phiên bản Larkspan vmới cho Linux.\n\nMở trình duyệt để tải bản cập nhật ngay?");
  // Only an empty name is replaced. Two spaces are kept, which with the format's own space makes
  // three before "cho".
  EXPECT_EQ(formatUpdateOffer("  ", "Windows"),
            "Đã có phiên bản Larkspan v   cho Windows.\n\nMở trình duyệt để tải bản cập nhật ngay?");
}

// Run once for each answer: both show the box, but only Yes adds the opened address.
TEST(NativeUpdateReaction, AsksOnTheUiThreadAndOpensTheAddressOnYes) {
  for (bool yes : {true, false}) {
    Journal journal;
    auto window = std::make_shared<FakeWindow>(journal);
    FakeDesktop desktop(journal);
    desktop.answer = yes;
    auto react = makeNativeUpdateReaction(window, 77, desktop, "Windows");
    react("https://app.example/dl/Larkspan 2.exe", "2", true);
    EXPECT_EQ(journal.entries(), std::vector<std::string>{"postToUiThread"}) << "asked on the polling task";
    window->runTasks();
    std::vector<std::string> expected = {
        "postToUiThread",
        "showConfirmDialog 77 Larkspan Đã có phiên bản Larkspan v2 cho Windows.\n\nMở trình duyệt để tải bản cập nhật ngay?"};
    // The space in the address given above arrives as %20.
    if (yes) expected.push_back("openExternalURL https://app.example/dl/Larkspan%202.exe");
    EXPECT_EQ(journal.entries(), expected);
  }
}

TEST(WebReloadReaction, ReloadsTheCurrentDocumentFromAQueuedTask) {
  Journal journal;
  auto window = std::make_shared<FakeWindow>(journal);
  makeWebReloadReaction(window)();
  // Nothing is executed before the queue runs.
  EXPECT_EQ(journal.entries(), std::vector<std::string>{"postToUiThread"});
  window->runTasks();
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"postToUiThread", "executeScript window.location.reload();"}));
}

}  // namespace
}  // namespace larkspan
