#include "linux/main_loop_timer.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace larkspan::desktop_linux {
namespace {

using namespace std::chrono;

// Turns the default context until `done`, or until a guard of a few seconds fires.
void turnUntil(const bool& done) {
  bool late = false;
  const guint guard = g_timeout_add_seconds(
      5,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &late);
  while (!done && !late) g_main_context_iteration(nullptr, TRUE);
  if (!late) g_source_remove(guard);
}

// The timers fire on the thread that runs the default context, once each, and none
// before its delay: also one started from another thread, and one started from a
// thread whose own default context is another (as the version checks' thread is).
TEST(MainLoopTimer, FiresOnceOnTheDefaultContextAfterItsDelay) {
  struct Case {
    const char* where;
    bool fromOtherThread;
    bool otherContextPushed;
  };
  for (const Case& c : std::vector<Case>{{"this thread", false, false},
                                         {"another thread", true, false},
                                         {"another thread with a context of its own", true, true}}) {
    SCOPED_TRACE(c.where);
    int fired = 0;
    std::thread::id firedOn;
    bool done = false;
    const auto start = steady_clock::now();
    steady_clock::time_point firedAt;
    const auto startTimer = [&] {
      GMainContext* own = c.otherContextPushed ? g_main_context_new() : nullptr;
      if (own) g_main_context_push_thread_default(own);
      startMainLoopTimer(milliseconds(15), [&] {
        ++fired;
        firedOn = std::this_thread::get_id();
        firedAt = steady_clock::now();
        done = true;
      });
      if (own) {
        g_main_context_pop_thread_default(own);
        g_main_context_unref(own);
      }
    };
    if (c.fromOtherThread) {
      std::thread(startTimer).join();
    } else {
      startTimer();
    }
    turnUntil(done);
    ASSERT_EQ(fired, 1);
    EXPECT_EQ(firedOn, std::this_thread::get_id());
    EXPECT_GE(firedAt - start, milliseconds(15));
    // Nothing more comes from it.
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(fired, 1);
  }
}

}  // namespace
}  // namespace larkspan::desktop_linux
