// The Linux program: the shared launch sequence on the WebKitGTK shell.

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>

#include "app_config.h"
#include "base/one_shot_timer.h"
#include "linux/soup_http_client.h"
#include "linux/desktop_linux.h"
#include "main/launch.h"
#include "web/splash_page.h"

namespace {

using namespace larkspan;

// The desktop functions of this platform behind the launch sequence's interface.
class LinuxDesktop final : public Desktop {
 public:
  // The browser engine is linked into the program: there is no runtime to miss.
  bool isWebView2Installed() override { return true; }
  // The shell paints the browser's background itself before the first document.
  void setBrowserBackgroundColour() override {}
  std::string resolveDataPath() override { return desktop_linux::resolveDataPath(); }
  void applyDarkTitleBar(NativeHandle window) override { desktop_linux::applyDarkTitleBar(window); }
  void applyDarkWindowBackground(NativeHandle window) override { desktop_linux::applyDarkWindowBackground(window); }
  bool showConfirmDialog(NativeHandle owner, const std::string& caption, const std::string& message) override {
    return desktop_linux::showConfirmDialog(owner, caption, message);
  }
  bool showWarningConfirmDialog(NativeHandle owner, const std::string& caption, const std::string& message) override {
    return desktop_linux::showWarningConfirmDialog(owner, caption, message);
  }
  void openExternalURL(const std::string& url) override { desktop_linux::openExternalURL(url); }
};

// Shown when the embedded browser cannot be started; the runtime check never fails here.
constexpr std::string_view kStartFailureMessage =
    "Không thể khởi tạo trình duyệt nhúng WebKitGTK.\n\n"
    "Bạn có muốn mở trang hướng dẫn cài đặt WebKitGTK không?";
constexpr std::string_view kEngineLink = "https://webkitgtk.org/";

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("larkspan: cannot open the display\n", stderr);
    return 1;
  }
  LinuxDesktop desktop;
  LaunchServices services{
      desktop,
      createWindow,
      startOneShotTimer,
      makeSoupHttpClient,
      realPollScheduler(std::chrono::seconds(LARKSPAN_POLL_PERIOD_SECONDS)),
      splashPageTemplate(),
  };
  const BuildSettings settings{
      LARKSPAN_APP_ORIGIN, LARKSPAN_APP_VERSION_CODE, "linux-app", "Linux",
      kStartFailureMessage, kStartFailureMessage, kEngineLink,
  };
  return runLaunchSequence(settings, services);
}
