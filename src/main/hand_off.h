#pragma once

// The once-only navigation from the splash page to the web application.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "webview/webview_window.h"

namespace larkspan {

// Runs at most once: the page (UI thread) and the fallback timer (its own thread) may
// both call it, at the same moment too. It never navigates itself: the navigation is
// always a task queued for the UI thread.
class HandOff {
 public:
  HandOff(std::shared_ptr<WebViewWindow> window, std::string entryUrl);
  void run();

 private:
  std::shared_ptr<WebViewWindow> window_;
  const std::string entryUrl_;
  std::atomic<bool> done_{false};  // the once-guard's flag, set under mutex_
  std::mutex mutex_;
};

}  // namespace larkspan
