#include "linux/main_loop_timer.h"

#include <glib.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace larkspan::desktop_linux {

void startMainLoopTimer(std::chrono::nanoseconds delay, Task task) {
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, std::chrono::nanoseconds{}));
  GSource* source = g_timeout_source_new(static_cast<guint>(
      std::min<std::chrono::milliseconds::rep>(milliseconds.count(), std::numeric_limits<guint>::max())));
  g_source_set_callback(
      source,
      [](gpointer held) -> gboolean {
        (*static_cast<Task*>(held))();
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), [](gpointer held) { delete static_cast<Task*>(held); });
  // The default context itself, not the calling thread's: the timer may be started
  // from a thread that pushed a context of its own.
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace larkspan::desktop_linux
