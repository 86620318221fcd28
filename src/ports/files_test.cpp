/*
 * Tests the platform's file functions against the real file system, in a folder made afresh for
 * each test. Results are checked by a second way, std::filesystem and std::ifstream, so that a
 * mistake shared by the write and the read functions still shows. The tests cover content and
 * names passed on byte for byte, failures that report an error and leave other files alone, and
 * the log file's appending.
 */
#include "ports/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace larkspan {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own, gone afterwards; its name goes beyond ASCII (Vietnamese),
// as a Windows user name may, so every call must pass the name on as it is spelt.
struct FilesFolder : ::testing::Test {
  // The running test's name ends the folder's name, so different tests do not share one.
  fs::path root = fs::temp_directory_path() /
                  fs::path(std::u8string(u8"larkspan-files-ng\u01b0\u1eddi-d\u00f9ng-") +
                           std::u8string(reinterpret_cast<const char8_t*>(
                               ::testing::UnitTest::GetInstance()->current_test_info()->name())));

  void SetUp() override {
    // Clears what a run that ended before TearDown may have left.
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }

  static std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  }
  std::string in(std::string_view name) const { return pathInFolder(utf8(root), name); }
  // Goes through char8_t so that the bytes are taken as UTF-8; from plain char, Windows would read
  // them in its own code page.
  static fs::path native(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
  static std::string contentOf(const std::string& path) {
    // Binary, so that Windows does not turn "\r\n" into "\n" and hide a difference.
    std::ifstream file(native(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
};

TEST_F(FilesFolder, ReplacesReadsAndMovesUnderANonAsciiName) {
  const std::string file = in(reinterpret_cast<const char*>(u8"v\u1ecb-tr\u00ed"));
  FileError error;
  ASSERT_TRUE(replaceFileContent(file, "first\n", error)) << error.message;
  // The length 9 is given because a plain literal would end at the NUL: six letters, the NUL, "\r"
  // and "\n". The content shows that neither a NUL nor a line end is treated specially.
  ASSERT_TRUE(replaceFileContent(file, std::string("second\0\r\n", 9), error)) << error.message;
  EXPECT_EQ(readFile(file, 100, error), std::string("second\0\r\n", 9));
  EXPECT_EQ(readFile(file, 3, error), "sec") << "the limit";
  EXPECT_EQ(fileSize(file, error), 9u);
  EXPECT_FALSE(fs::exists(native(file + ".new"))) << "the temporary file is left behind";
  // Looks the name up through std::filesystem; a function that garbled names the same way on
  // writing and reading would pass the checks above.
  EXPECT_TRUE(fs::exists(root / fs::path(u8"v\u1ecb-tr\u00ed"))) << "the name was not passed on as it is spelt";

  const std::string moved = in("moved");
  ASSERT_TRUE(replaceFileContent(moved, "old", error));
  ASSERT_TRUE(moveFile(file, moved, error)) << "a move replaces the file there: " << error.message;
  EXPECT_EQ(contentOf(moved), std::string("second\0\r\n", 9));
  EXPECT_TRUE(removeFile(moved, error));
  EXPECT_FALSE(fs::exists(native(moved)));
}

// Every failure is an answer with the system's words, never a crash; only "nothing
// there" counts as missing, because a first start must stay silent and a fault must not.
TEST_F(FilesFolder, FailuresAreErrorsAndOnlyAnAbsentPathIsMissing) {
  fs::create_directories(native(in("folder")));
  FileError made;
  ASSERT_TRUE(replaceFileContent(in("plain"), "x", made));
  // What FileError::missing must say; `either` leaves the flag unchecked where the systems differ,
  // though the call must still fail with a message.
  enum Missing { no, yes, either };
  const struct {
    std::string path;
    Missing missing;
    const char* what;
  } cases[] = {
      {in("absent"), yes, "a missing file"},
      {pathInFolder(in("no-folder"), "file"), yes, "a file in a missing folder"},
      {in("folder"), no, "a folder in the file's place"},
      // The systems differ on whether a plain file on the way is "no such folder".
      {pathInFolder(in("plain"), "file"), either, "a file where a folder should be"},
      {in(std::string("nul\0inside", 10)), no, "a NUL in the path, which would name another file"},
  };
  for (const auto& c : cases) {
    // Each call gets a fresh FileError, so a message left by an earlier failure cannot satisfy the
    // check.
    FileError read;
    EXPECT_FALSE(readFile(c.path, 100, read).has_value()) << c.what;
    EXPECT_FALSE(read.message.empty()) << c.what;
    if (c.missing != either) {
      EXPECT_EQ(read.missing, c.missing == yes) << c.what;
    }
    FileError size;
    EXPECT_FALSE(fileSize(c.path, size).has_value()) << c.what;
    FileError removed;
    EXPECT_FALSE(removeFile(c.path, removed)) << c.what;
    EXPECT_FALSE(removed.message.empty()) << c.what;
  }
  // The folder is empty, so a remove that also takes folders would have succeeded on it.
  EXPECT_TRUE(fs::is_directory(native(in("folder")))) << "a remove took a folder";
}

TEST_F(FilesFolder, AFailedReplaceKeepsTheOldContent) {
  const std::string file = in("placement");
  FileError error;
  ASSERT_TRUE(replaceFileContent(file, "old", error));

  // The temporary file cannot be made (a folder holds its name): the old file is kept.
  fs::create_directories(native(file + ".new") / "inside");
  EXPECT_FALSE(replaceFileContent(file, "new", error));
  EXPECT_FALSE(error.message.empty());
  EXPECT_EQ(contentOf(file), "old");
  // Cleaning up after a failed step may take the temporary file the call made, not something that
  // held the name before.
  EXPECT_TRUE(fs::exists(native(file + ".new") / "inside")) << "a folder in the way was removed";

  // The move cannot happen (a folder stands in the file's place): nothing is left behind.
  const std::string blocked = in("blocked");
  fs::create_directories(native(blocked) / "inside");
  // Here the temporary file can be written and the last step is the one that fails, so the
  // clean-up has something to remove.
  EXPECT_FALSE(replaceFileContent(blocked, "new", error));
  EXPECT_TRUE(fs::exists(native(blocked) / "inside"));
  EXPECT_FALSE(fs::exists(native(blocked + ".new"))) << "the temporary file is left behind";

  // The parent folder is not made on the way: the call fails, and the error counts as missing.
  EXPECT_FALSE(replaceFileContent(pathInFolder(in("absent"), "file"), "new", error));
  EXPECT_TRUE(error.missing);
}

TEST_F(FilesFolder, MakesFoldersWithTheirParents) {
  FileError error;
  // Three levels, none of them there yet, the first with a name beyond ASCII.
  const std::string deep = pathInFolder(pathInFolder(in(reinterpret_cast<const char*>(u8"th\u01b0-m\u1ee5c")), "b"),
                                        "c");
  ASSERT_TRUE(makeFolders(deep, FolderAccess::ownerOnly, error)) << error.message;
  EXPECT_TRUE(fs::is_directory(native(deep)));
  // Asks for the other access on a folder that exists; the permissions check below then also shows
  // that this call did not widen them.
  EXPECT_TRUE(makeFolders(deep, FolderAccess::inherited, error)) << "one that is there";
#ifndef _WIN32
  // Exactly read, write and search for the owner, with nothing for group or others. The mask
  // leaves out the set-id and sticky bits.
  EXPECT_EQ(fs::status(native(deep)).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
  ASSERT_TRUE(replaceFileContent(in("file"), "x", error));
  EXPECT_FALSE(makeFolders(in("file"), FolderAccess::inherited, error)) << "a file in the folder's place";
  EXPECT_FALSE(makeFolders(pathInFolder(in("file"), "below"), FolderAccess::inherited, error))
      << "a file in a parent's place";
  EXPECT_FALSE(error.message.empty());
}

TEST_F(FilesFolder, AnAppendedFileGrowsAtItsEndOrStartsEmpty) {
  const std::string log = in("larkspan.log");
  FileError error;
  {
    // Appending before any open must answer false, not write through a null handle.
    AppendedFile file;
    EXPECT_FALSE(file.append("closed", error)) << "a write to no file";
    ASSERT_TRUE(file.open(log, false, error)) << error.message;
    ASSERT_TRUE(file.append("one\n", error));
    // Read while the file is still open, so text held back until close would be missed here.
    EXPECT_EQ(contentOf(log), "one\n") << "a written line is not with the system";
  }
  {
    AppendedFile file;
    ASSERT_TRUE(file.open(log, false, error));
    ASSERT_TRUE(file.append("two\n", error));
    // The destructor closes once more at the end of the block, so a second close must do no harm.
    file.close();
    EXPECT_FALSE(file.isOpen());
  }
  EXPECT_EQ(contentOf(log), "one\ntwo\n");
  // Four bytes for each of the two lines; a "\n" written as "\r\n" would make it 10.
  EXPECT_EQ(fileSize(log, error), 8u);
  {
    AppendedFile file;
    // `emptied` drops both earlier lines, which leaves only "three".
    ASSERT_TRUE(file.open(log, true, error));
    ASSERT_TRUE(file.append("three\n", error));
  }
  EXPECT_EQ(contentOf(log), "three\n");

  // One object takes both failed opens: the first must leave it closed, and the log's folder is
  // not made for it.
  AppendedFile none;
  EXPECT_FALSE(none.open(pathInFolder(in("absent"), "larkspan.log"), false, error));
  EXPECT_FALSE(none.isOpen());
  fs::create_directories(native(in("folder")));
  EXPECT_FALSE(none.open(in("folder"), false, error)) << "a folder in the file's place";
}

}  // namespace
}  // namespace larkspan
