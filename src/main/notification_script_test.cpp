#include "main/notification_script.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace larkspan {
namespace {

namespace fs = std::filesystem;

std::string runCommand(const std::string& command) {
  std::string output;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return output;
  std::array<char, 4096> buffer;
  while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe.get())) output.append(buffer.data(), n);
  return output;
}

// The script in stand-in documents of the application's origin and of others, each
// permission state, with and without the legacy callback (the harness's table; the
// real engine's run is in the end-to-end tests).
TEST(NotificationScript, AnswersFromThePermissionOnTheApplicationsOriginAlone) {
  const fs::path script = fs::temp_directory_path() / ("notification-script-" + std::to_string(::getpid()) + ".js");
  std::ofstream(script, std::ios::binary) << buildNotificationScript("https://app.example");
  const std::string output = runCommand(std::string(LARKSPAN_NODE) + " " + LARKSPAN_NOTIFICATION_HARNESS + " " +
                                        script.string());
  fs::remove(script);
  EXPECT_EQ(output, "ok\n");
}

// The origin is a literal of the script's own: no quote of it ends the string.
TEST(NotificationScript, QuotesTheOrigin) {
  const std::string script = buildNotificationScript("https://a.example\";alert(1);\"");
  EXPECT_NE(script.find(R"(var origin = "https://a.example\";alert(1);\"";)"), std::string::npos);
}

}  // namespace
}  // namespace larkspan
