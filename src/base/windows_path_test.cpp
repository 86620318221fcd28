#include "base/windows_path.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

TEST(WindowsDataPath, TakesTheFirstNonEmptyBase) {
  EXPECT_EQ(windowsDataPath("C:\\Users\\a\\AppData\\Local", "C:\\Users\\a\\AppData\\Roaming", "C:\\Temp\\"),
            "C:\\Users\\a\\AppData\\Local\\Larkspan\\WebView2");
  EXPECT_EQ(windowsDataPath("", "C:\\Users\\a\\AppData\\Roaming", "C:\\Temp\\"),
            "C:\\Users\\a\\AppData\\Roaming\\Larkspan\\WebView2");
  // GetTempPathW ends in a backslash: the join must not double it.
  EXPECT_EQ(windowsDataPath("", "", "C:\\Users\\a\\AppData\\Local\\Temp\\"),
            "C:\\Users\\a\\AppData\\Local\\Temp\\Larkspan\\WebView2");
  // A bare root stays a root: joined with a doubled separator it would name the UNC
  // share \\Larkspan\WebView2 (found by the fuzzer).
  EXPECT_EQ(windowsDataPath("\\", "", ""), "\\Larkspan\\WebView2");
  EXPECT_EQ(windowsDataPath("/", "", ""), "\\Larkspan\\WebView2");
  EXPECT_EQ(windowsDataPath("//", "", ""), "\\Larkspan\\WebView2");
  EXPECT_EQ(windowsDataPath("\\\\server\\share\\", "", ""), "\\\\server\\share\\Larkspan\\WebView2");
  EXPECT_EQ(windowsDataPath("C:\\", "", ""), "C:\\Larkspan\\WebView2");
  // A server without a share is no UNC root: the profile must not land on a share
  // named Larkspan.
  EXPECT_EQ(windowsDataPath("\\\\server", "", ""), "\\server\\Larkspan\\WebView2");
  EXPECT_EQ(windowsDataPath("\\\\.", "", ""), "\\Larkspan\\WebView2");
}

TEST(CleanWindowsPath, NormalisesSeparatorsDotsAndKeepsTheRoot) {
  struct Case {
    const char* in;
    const char* out;
    const char* fault;
  } cases[] = {
      {"C:/Users/a/Local", "C:\\Users\\a\\Local", "forward slashes kept"},
      {"C:\\Users//a\\\\Local\\", "C:\\Users\\a\\Local", "doubled or trailing separators kept"},
      {"C:\\Users\\.\\a\\.\\Local", "C:\\Users\\a\\Local", "\".\" parts kept"},
      {"C:\\Users\\a\\..\\b\\Local", "C:\\Users\\b\\Local", "\"..\" not resolved"},
      {"C:\\..\\..\\Local", "C:\\Local", "climbed above the drive root"},
      {"c:\\", "c:\\", "drive root lost"},
      {"C:relative\\..\\x", "C:x", "drive-relative prefix lost"},
      {"\\\\server\\share\\a\\..\\Local", "\\\\server\\share\\Local", "UNC share resolved away"},
      {"\\\\server\\share\\..\\..\\Local", "\\\\server\\share\\Local", "climbed above the UNC share"},
      {"//server/share/Local", "\\\\server\\share\\Local", "UNC written with slashes broken"},
      {"\\\\server\\\\share\\Local", "\\\\server\\share\\Local", "doubled separator inside UNC kept"},
      {"\\Users\\..\\..\\x", "\\x", "climbed above the root"},
      {"a\\..\\..\\b", "..\\b", "relative path lost its unresolvable \"..\""},
      {"a\\..", ".", "empty relative result"},
      {"x\\..\\C:\\y", ".\\C:\\y", "a relative path turned into a drive path (found by the fuzzer)"},
      {"//", "\\", "separators alone read as a server without a name (found by the fuzzer)"},
      {"\\\\\\server\\share\\x", "\\server\\share\\x",
       "more than two leading separators read as UNC (found by the fuzzer)"},
      {"\\\\server", "\\server", "a server without a share read as UNC"},
      {"\\\\server\\", "\\server", "a server with an empty share read as UNC"},
      {"\\\\.", "\\", "\".\" read as a server"},
      {"\\\\..\\share\\x", "\\share\\x", "\"..\" read as a server"},
      {"\\\\srv\\..\\x", "\\x", "\"..\" read as a share"},
      {"\\\\srv\\.\\x", "\\srv\\x", "\".\" read as a share"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanWindowsPath(c.in), c.out) << c.fault << ": " << c.in;
}

}  // namespace
}  // namespace larkspan
