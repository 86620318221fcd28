#pragma once

// Checks, in debug and test builds, that an object's thread-bound entries are called
// on one thread: the comment "UI thread only" becomes a check that fails loudly.
//
//   class Window { ... ThreadChecker uiThread_; };
//   void Window::navigate(...) { LARKSPAN_CHECK_THREAD(uiThread_); ... }
//
// A checker binds to the first thread that checks it, so an object made on one thread
// and handed to another (the update service, made on the UI thread and run by the
// polling task) binds where it is used. A failed check prints where it was made and
// aborts. In builds without LARKSPAN_THREAD_CHECKS the macro compiles to nothing.

#include <atomic>
#include <thread>

namespace larkspan {

class ThreadChecker {
 public:
  ThreadChecker() = default;
  ThreadChecker(const ThreadChecker&) = delete;
  ThreadChecker& operator=(const ThreadChecker&) = delete;

  // True on the bound thread; the first call binds the calling thread.
  bool isCalledOnBoundThread() const;
  // Aborts with `file`:`line` when not on the bound thread.
  void check(const char* file, int line) const;
  // Unbinds, so that the next check binds again (an object handed to a new owner).
  void detach();

 private:
  mutable std::atomic<std::thread::id> bound_{};
};

}  // namespace larkspan

#if defined(LARKSPAN_THREAD_CHECKS)
#define LARKSPAN_CHECK_THREAD(checker) (checker).check(__FILE__, __LINE__)
#else
#define LARKSPAN_CHECK_THREAD(checker) static_cast<void>(0)
#endif
