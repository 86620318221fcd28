#include "main/hand_off.h"

#include <utility>

namespace larkspan {

HandOff::HandOff(std::shared_ptr<WebViewWindow> window, std::string entryUrl)
    : window_(std::move(window)), entryUrl_(std::move(entryUrl)) {}

void HandOff::run() {
  if (done_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(mutex_);
  if (done_.load(std::memory_order_relaxed)) return;
  window_->postToUiThread([window = window_, url = entryUrl_] { window->navigate(url); });
  done_.store(true, std::memory_order_release);
}

}  // namespace larkspan
