#include "win32/runtime_version.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

TEST(RuntimeVersion, ParsesFourDottedNumbersOnly) {
  struct Case {
    const wchar_t* text;
    std::optional<RuntimeVersion> expected;
    const char* fault;
  };
  const Case cases[] = {
      {L"120.0.2210.91", RuntimeVersion{{120, 0, 2210, 91}}, "an ordinary version"},
      {L"0.0.0.0", RuntimeVersion{{0, 0, 0, 0}}, "the uninstalled runtime's version is still a version"},
      {L"086.00.0616.0", RuntimeVersion{{86, 0, 616, 0}}, "leading zeros are digits, not octal"},
      {L"999999999.0.0.1", RuntimeVersion{{999999999, 0, 0, 1}}, "nine digits fit"},
      {L"", std::nullopt, "empty"},
      {L"120.0.2210", std::nullopt, "three parts"},
      {L"120.0.2210.91.1", std::nullopt, "five parts"},
      {L"120..2210.91", std::nullopt, "an empty part"},
      {L"120.0.2210.", std::nullopt, "a trailing dot"},
      {L".120.0.2210", std::nullopt, "a leading dot"},
      {L" 120.0.2210.91", std::nullopt, "a space before"},
      {L"120.0.2210.91 ", std::nullopt, "a space after"},
      {L"120.-1.2210.91", std::nullopt, "a sign"},
      {L"120.0x1.2210.91", std::nullopt, "hexadecimal"},
      {L"1000000000.0.0.0", std::nullopt, "ten digits would overflow 32 bits"},
      {L"120.0.2210.\x0661", std::nullopt, "a digit of another script"},
      {L"120\uFF0E0.2210.91", std::nullopt, "a full-width dot"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseRuntimeVersion(c.text), c.expected) << c.fault;
  }
}

TEST(RuntimeVersion, UsableFrom86_0_616ComparedAsNumbers) {
  struct Case {
    const wchar_t* pv;
    bool usable;
    const char* fault;
  };
  const Case cases[] = {
      {L"86.0.616.0", true, "the oldest usable runtime itself"},
      {L"86.0.616.1", true, "a later build of it"},
      {L"120.0.2210.91", true, "120 after 86: a text comparison puts it first"},
      {L"86.0.1000.0", true, "1000 after 616: a text comparison puts it first"},
      {L"87.0.0.0", true, "a later major version with smaller parts"},
      {L"86.0.615.99", false, "one build before"},
      {L"85.9.9999.9999", false, "an older major version with larger parts"},
      {L"9.0.616.0", false, "9 before 86: a text comparison puts it after"},
      {L"0.0.0.0", false, "the version an uninstalled runtime leaves behind"},
      {L"", false, "the empty version an uninstalled runtime leaves behind"},
      {L"unknown", false, "no version at all"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isUsableRuntimeVersion(c.pv), c.usable) << c.fault;
  }
}

TEST(RuntimeVersion, DllPathsUnderTheRuntimesFolders) {
  EXPECT_EQ(registeredRuntimeDll(L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application", L"120.0.2210.91"),
            L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91"
            L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  EXPECT_EQ(registeredRuntimeDll(L"C:\\rt\\", L"86.0.616.0"),
            L"C:\\rt\\86.0.616.0\\EBWebView\\x64\\EmbeddedBrowserWebView.dll")
      << "a location with its own separator gets no second one";
  EXPECT_EQ(fixedVersionRuntimeDll(L"D:\\WebView2\\Fixed"),
            L"D:\\WebView2\\Fixed\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  EXPECT_EQ(fixedVersionRuntimeDll(L"D:/WebView2/Fixed/"),
            L"D:/WebView2/Fixed/EBWebView\\x64\\EmbeddedBrowserWebView.dll")
      << "a forward slash ends a folder too";
}

}  // namespace
}  // namespace larkspan
