#pragma once

// The shell's native interface besides its window: two Yes/No boxes and the hand-over
// of a URL to the default browser. UI thread (a COM single-threaded apartment).

#include <windows.h>

#include <memory>
#include <string_view>

namespace larkspan {

// Yes/No with the information icon (0x44); true only for Yes. A caption or message
// with a NUL is left out of the box. Owner null: no owner.
bool showConfirmDialog(HWND owner, std::string_view caption, std::string_view message);
// The same with the warning icon (0x34).
bool showWarningConfirmDialog(HWND owner, std::string_view caption, std::string_view message);

// ShellExecuteW "open" with exactly this text, SW_SHOWNORMAL. Nothing for an empty
// URL or one with a NUL; the shell's answer is not looked at.
void openExternalURL(std::string_view url);

// openExternalURL on a worker thread of its own, in a single-threaded apartment as the
// shell asks of ShellExecuteW's callers: a launch can take long, and the UI thread
// must not wait for it. The worker starts with the first link and takes them in
// order; neither the owner's end nor the program's waits for it.
class BackgroundLinkOpener {
 public:
  BackgroundLinkOpener() = default;
  BackgroundLinkOpener(const BackgroundLinkOpener&) = delete;
  BackgroundLinkOpener& operator=(const BackgroundLinkOpener&) = delete;
  // The worker stops after the link it is opening; the ones still queued are dropped.
  ~BackgroundLinkOpener();

  // Returns at once. Always from the same thread: the owner's.
  void open(std::string_view url);

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
};

}  // namespace larkspan
