#include "win32/native_dialogs.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "win32/system_functions.h"
#include "win32/wide_text.h"

namespace larkspan {
namespace {

bool askYesNo(HWND owner, std::string_view caption, std::string_view message, UINT style) {
  const std::optional<std::wstring> wideCaption = toUtf16(caption);
  const std::optional<std::wstring> wideMessage = toUtf16(message);
  const int answer = DynMessageBoxW(owner, wideMessage ? wideMessage->c_str() : nullptr,
                                    wideCaption ? wideCaption->c_str() : nullptr, style);
  return answer == IDYES;
}

}  // namespace

bool showConfirmDialog(HWND owner, std::string_view caption, std::string_view message) {
  return askYesNo(owner, caption, message, MB_YESNO | MB_ICONINFORMATION);
}

bool showWarningConfirmDialog(HWND owner, std::string_view caption, std::string_view message) {
  return askYesNo(owner, caption, message, MB_YESNO | MB_ICONWARNING);
}

void openExternalURL(std::string_view url) {
  if (url.empty()) {
    return;
  }
  const std::optional<std::wstring> file = toUtf16(url);
  if (!file) {
    return;
  }
  DynShellExecuteW(nullptr, L"open", file->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// Shared by the opener and its worker, which may outlive it.
struct BackgroundLinkOpener::Queue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::string> links;
  bool stopping = false;

  void work() {
    const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    for (;;) {
      std::string link;
      {
        std::unique_lock lock(mutex);
        ready.wait(lock, [this] { return stopping || !links.empty(); });
        if (stopping) break;
        link = std::move(links.front());
        links.pop_front();
      }
      openExternalURL(link);
    }
    if (SUCCEEDED(apartment)) CoUninitialize();
  }
};

BackgroundLinkOpener::~BackgroundLinkOpener() {
  if (!queue_) return;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
  }
  queue_->ready.notify_one();
}

void BackgroundLinkOpener::open(std::string_view url) {
  if (!queue_) {
    queue_ = std::make_shared<Queue>();
    std::thread([queue = queue_] { queue->work(); }).detach();
  }
  {
    std::lock_guard lock(queue_->mutex);
    queue_->links.emplace_back(url);
  }
  queue_->ready.notify_one();
}

}  // namespace larkspan
