#include "win32/win32_desktop.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/memory_event_log.h"

namespace larkspan {
namespace {

// The worker of the background opener writes when it gets to the link: a few seconds
// at most.
std::vector<std::string> linesOnceWritten(const MemoryEventLog& log, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (log.lines().size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return log.lines();
}

// The program's Desktop hands its log to every desktop function, the background
// opener's worker included; made with none, it still works.
TEST(Win32Desktop, WritesToTheProgramsLog) {
  wchar_t folder[MAX_PATH] = {};
  ASSERT_GT(::GetTempPathW(MAX_PATH, folder), 0u);
  const std::wstring file = std::wstring(folder) + L"larkspan-desktop-test-" + std::to_wstring(::GetCurrentProcessId());
  const HANDLE made = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  ::CloseHandle(made);
  ASSERT_TRUE(::SetEnvironmentVariableW(L"LOCALAPPDATA", file.c_str()));

  auto log = std::make_shared<MemoryEventLog>();
  const std::unique_ptr<Desktop> desktop = makeWin32Desktop(log);
  (void)desktop->resolveDataPath();
  desktop->openExternalURL(std::string("https://example.test/a\0?token=s3cret", 36));
  desktop->openExternalURLInBackground("");
  desktop->openFolder("");
  const std::vector<std::string> lines = linesOnceWritten(*log, 4);
  ::DeleteFileW(file.c_str());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("error desktop: the profile folder cannot be made: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "warning link: the link to https://example.test was not opened: it holds a NUL character");
  EXPECT_EQ(lines[2], "warning link: a link was not opened: it is empty");
  EXPECT_EQ(lines[3], "warning desktop: a folder was not shown: no path");

  const std::unique_ptr<Desktop> withoutLog = makeWin32Desktop(nullptr);
  withoutLog->openExternalURL("");
  withoutLog->openFolder("");
}

}  // namespace
}  // namespace larkspan
