// The Linux program: the shared launch sequence on the WebKitGTK shell.

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>

#include "app_config.h"
#include "base/one_shot_timer.h"
#include "linux/desktop_identity.h"
#include "linux/linux_desktop.h"
#include "linux/soup_http_client.h"
#include "linux/user_texts.h"
#include "main/launch.h"
#include "web/splash_page.h"

int main(int argc, char** argv) {
  using namespace larkspan;
  // Wayland takes the program name as the application id, X11 the class as WM_CLASS's
  // second half; GTK's start sets the class from the name, so the class comes after.
  g_set_prgname(kDesktopAppId);
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("larkspan: cannot open the display\n", stderr);
    return 1;
  }
  gdk_set_program_class(kX11WindowClass);
  const std::unique_ptr<Desktop> desktop = makeLinuxDesktop();
  LaunchServices services{
      *desktop,
      createWindow,
      startOneShotTimer,
      makeSoupHttpClient,
      realPollScheduler(std::chrono::seconds(LARKSPAN_POLL_PERIOD_SECONDS)),
      splashPageTemplate(),
  };
  // The runtime check never fails here: both start-up prompts are the start failure's.
  const BuildSettings settings{
      LARKSPAN_APP_ORIGIN,  LARKSPAN_APP_VERSION_CODE, "linux-app", "Linux",
      kStartFailureMessage, kStartFailureMessage,      kEngineLink,
  };
  return runLaunchSequence(settings, services);
}
