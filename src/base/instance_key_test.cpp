#include "base/instance_key.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

TEST(SingleInstanceKey, OneKeyPerFolderAsTheSystemComparesThem) {
  const std::string windows = singleInstanceKey("C:\\Users\\An\\AppData\\Local\\Larkspan\\WebView2", true);
  EXPECT_EQ(windows.size(), 16u);
  EXPECT_EQ(windows.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Spellings Windows takes for the same folder.
  for (const char* same :
       {"c:\\users\\an\\appdata\\local\\larkspan\\webview2", "C:/Users/An/AppData/Local/Larkspan/WebView2",
        "C:\\Users\\An\\AppData\\Local\\Larkspan\\WebView2\\\\"}) {
    SCOPED_TRACE(same);
    EXPECT_EQ(singleInstanceKey(same, true), windows);
  }
  // Another user, another profile.
  EXPECT_NE(singleInstanceKey("C:\\Users\\Binh\\AppData\\Local\\Larkspan\\WebView2", true), windows);
  // On Linux a name's case is the name.
  const std::string onLinux = singleInstanceKey("/home/an/.local/share/Larkspan", false);
  EXPECT_EQ(singleInstanceKey("/home/an/.local/share/Larkspan/", false), onLinux);
  EXPECT_NE(singleInstanceKey("/home/an/.local/share/larkspan", false), onLinux);
  EXPECT_NE(singleInstanceKey("/tmp/run.1/data/Larkspan", false), singleInstanceKey("/tmp/run.2/data/Larkspan", false));
  // Stable from run to run and build to build: the running copy and the second start
  // must compute the same.
  EXPECT_EQ(singleInstanceKey("", false), "cbf29ce484222325");
}

}  // namespace
}  // namespace larkspan
