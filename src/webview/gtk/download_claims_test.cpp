#include "webview/gtk/download_claims.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace larkspan {
namespace {

namespace fs = std::filesystem;

class DownloadClaimsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/larkspan-claims-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    record_ = root_ + "/unfinished-downloads";
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string file(const std::string& name, const std::string& content = "") {
    std::string path = root_ + "/" + name;
    std::ofstream(path) << content;
    return path;
  }
  std::string root_;
  std::string record_;
};

TEST_F(DownloadClaimsTest, ANextStartRemovesWhatTheLastRunLeftUnfinishedAndNothingElse) {
  const std::string finished = file("statement.csv", "done");
  const std::string cut = file("broken.csv");
  const std::string part = file("broken.csv.wkdownload", "half");
  const std::string mine = file("mine.csv");
  {
    DownloadClaims run(record_);
    ASSERT_TRUE(run.claimed(finished));
    ASSERT_TRUE(run.claimed(cut));
    ASSERT_TRUE(run.ended(finished));
    // The process ends here, with `cut` under way.
  }
  DownloadClaims next(record_);
  EXPECT_TRUE(next.removeLeftovers().empty());
  EXPECT_FALSE(fs::exists(cut));
  EXPECT_FALSE(fs::exists(part)) << "the engine's part of the cut download";
  EXPECT_TRUE(fs::exists(finished)) << "a finished download is the user's";
  EXPECT_TRUE(fs::exists(mine)) << "a file never claimed is the user's";
  EXPECT_FALSE(fs::exists(record_)) << "the record is emptied";
  EXPECT_TRUE(DownloadClaims(record_).removeLeftovers().empty()) << "a second start finds nothing";
}

TEST_F(DownloadClaimsTest, ALinkInPlaceOfAClaimedFileIsNeitherFollowedNorRemoved) {
  const std::string target = file("elsewhere.txt", "the user's");
  const std::string claimed = root_ + "/report.csv";
  ASSERT_EQ(symlink(target.c_str(), claimed.c_str()), 0);
  DownloadClaims run(record_);
  ASSERT_TRUE(run.claimed(claimed));
  const std::vector<std::string> kept = DownloadClaims(record_).removeLeftovers();
  EXPECT_EQ(kept, std::vector<std::string>{claimed});
  EXPECT_TRUE(fs::is_symlink(claimed));
  EXPECT_TRUE(fs::exists(target));
}

TEST_F(DownloadClaimsTest, ARecordThatCannotBeWrittenIsSaidSo) {
  DownloadClaims nowhere(root_ + "/no-such-folder/unfinished-downloads");
  EXPECT_FALSE(nowhere.claimed(root_ + "/a.csv"));
  EXPECT_TRUE(nowhere.removeLeftovers().empty()) << "no record: nothing to remove";
  DownloadClaims run(record_);
  EXPECT_FALSE(run.claimed(root_ + "/line\nbreak.csv")) << "one path a line";
  EXPECT_TRUE(run.ended(root_ + "/never-claimed.csv"));
}

}  // namespace
}  // namespace larkspan
