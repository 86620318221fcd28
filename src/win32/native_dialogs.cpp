#include "win32/native_dialogs.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/link_for_log.h"
#include "win32/hresult_text.h"
#include "win32/system_functions.h"
#include "win32/wide_text.h"

namespace larkspan {
namespace {

bool askYesNo(HWND owner, std::string_view caption, std::string_view message, UINT style, EventLog& log) {
  const std::optional<std::wstring> wideCaption = toUtf16(caption);
  const std::optional<std::wstring> wideMessage = toUtf16(message);
  if (!wideMessage)
    log.write(LogLevel::error, "desktop", "a question box's message holds a NUL: the box is shown without it");
  if (!wideCaption)
    log.write(LogLevel::error, "desktop", "a question box's caption holds a NUL: the box is shown without it");
  ::SetLastError(ERROR_SUCCESS);
  const int answer = DynMessageBoxW(owner, wideMessage ? wideMessage->c_str() : nullptr,
                                    wideCaption ? wideCaption->c_str() : nullptr, style);
  if (answer == 0) {
    log.write(LogLevel::warning, "desktop",
              "a question box could not be shown (error " + std::to_string(::GetLastError()) + "): taken as No");
  }
  return answer == IDYES;
}

// ShellExecuteW's "open"; false, with its code and the thread's last error, when it fails.
bool shellOpen(const std::wstring& file, std::string* failure) {
  ::SetLastError(ERROR_SUCCESS);
  const auto code = reinterpret_cast<std::intptr_t>(DynShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr,
                                                                     SW_SHOWNORMAL));
  if (code > 32) return true;
  *failure = "ShellExecute code " + std::to_string(code) + ", error " + std::to_string(::GetLastError());
  return false;
}

void openFolderNow(std::string_view folder, EventLog& log) {
  if (folder.empty()) {
    log.write(LogLevel::warning, "desktop", "a folder was not shown: no path");
    return;
  }
  const std::optional<std::wstring> file = toUtf16(folder);
  if (!file) {
    log.write(LogLevel::warning, "desktop", "a folder was not shown: its path holds a NUL");
    return;
  }
  std::string failure;
  if (!shellOpen(*file, &failure)) log.write(LogLevel::warning, "desktop", "a folder could not be shown: " + failure);
}

}  // namespace

bool showConfirmDialog(HWND owner, std::string_view caption, std::string_view message, EventLog& log) {
  return askYesNo(owner, caption, message, MB_YESNO | MB_ICONINFORMATION, log);
}

bool showWarningConfirmDialog(HWND owner, std::string_view caption, std::string_view message, EventLog& log) {
  return askYesNo(owner, caption, message, MB_YESNO | MB_ICONWARNING, log);
}

void openExternalURL(std::string_view url, EventLog& log) {
  if (url.empty()) {
    log.write(LogLevel::warning, "link", "a link was not opened: it is empty");
    return;
  }
  const std::optional<std::wstring> file = toUtf16(url);
  if (!file) {
    log.write(LogLevel::warning, "link",
              "the link to " + linkForLog(url) + " was not opened: it holds a NUL character");
    return;
  }
  std::string failure;
  if (!shellOpen(*file, &failure)) {
    log.write(LogLevel::warning, "link", "the link to " + linkForLog(url) + " could not be opened: " + failure);
  }
}

// Shared by the opener and its worker, which may outlive it.
struct BackgroundLinkOpener::Queue {
  struct Item {
    std::string text;
    bool folder;
  };

  explicit Queue(std::shared_ptr<EventLog> log) : log(std::move(log)) {}

  const std::shared_ptr<EventLog> log;
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Item> items;
  bool stopping = false;

  void work() {
    const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(apartment)) {
      // ShellExecuteW is tried all the same: most handlers do without the apartment.
      log->write(LogLevel::warning, "link", "the link opener's thread has no COM apartment: " + hresultText(apartment));
    }
    for (;;) {
      Item item;
      {
        std::unique_lock lock(mutex);
        ready.wait(lock, [this] { return stopping || !items.empty(); });
        if (stopping) break;
        item = std::move(items.front());
        items.pop_front();
      }
      if (item.folder) {
        openFolderNow(item.text, *log);
      } else {
        openExternalURL(item.text, *log);
      }
    }
    if (SUCCEEDED(apartment)) CoUninitialize();
  }
};

BackgroundLinkOpener::BackgroundLinkOpener(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}

BackgroundLinkOpener::~BackgroundLinkOpener() {
  if (!queue_) return;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
  }
  queue_->ready.notify_one();
}

void BackgroundLinkOpener::open(std::string_view url) { enqueue(url, false); }

void BackgroundLinkOpener::openFolder(std::string_view folder) { enqueue(folder, true); }

void BackgroundLinkOpener::enqueue(std::string_view text, bool folder) {
  if (!queue_) {
    queue_ = std::make_shared<Queue>(log_);
    std::thread([queue = queue_] { queue->work(); }).detach();
  }
  {
    std::lock_guard lock(queue_->mutex);
    queue_->items.push_back({std::string(text), folder});
  }
  queue_->ready.notify_one();
}

}  // namespace larkspan
