#pragma once

// Between the window shell and the desktop functions: work that waits for a window's
// first page. The desktop side leaves a task on the native window; the window shell
// runs it once, when that window's first load has ended, finished or failed. UI thread
// only; header-only, so that neither side links the other.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <utility>

namespace larkspan::desktop_linux {

inline constexpr char kFirstLoadTasks[] = "larkspan-first-load-tasks";

// `task` runs when `window`'s first load has ended, after any left there before it;
// never for a window that goes first, or whose shell shows no page.
inline void runWhenFirstLoadEnds(GtkWindow* window, std::function<void()> task) {
  auto* earlier = static_cast<std::function<void()>*>(g_object_steal_data(G_OBJECT(window), kFirstLoadTasks));
  auto* tasks = earlier == nullptr ? new std::function<void()>(std::move(task))
                                   : new std::function<void()>([first = std::move(*earlier), then = std::move(task)] {
                                       first();
                                       then();
                                     });
  delete earlier;
  g_object_set_data_full(G_OBJECT(window), kFirstLoadTasks, tasks,
                         [](gpointer held) { delete static_cast<std::function<void()>*>(held); });
}

// For the window shell: `window`'s load has ended. The tasks left for its first run
// now, and only this once.
inline void firstLoadEnded(GtkWindow* window) {
  const std::unique_ptr<std::function<void()>> tasks(
      static_cast<std::function<void()>*>(g_object_steal_data(G_OBJECT(window), kFirstLoadTasks)));
  if (tasks) (*tasks)();
}

}  // namespace larkspan::desktop_linux
