#pragma once

// The shell's native interface besides its window: two Yes/No boxes and the hand-over
// of a URL or a folder to its default handler. What is not shown or handed over is
// written to the log (a link by its scheme and host alone); the user is not told. UI
// thread (a COM single-threaded apartment).

#include <windows.h>

#include <memory>
#include <string_view>

#include "base/event_log.h"

namespace larkspan {

// Yes/No with the information icon (0x44); true only for Yes. A caption or message
// with a NUL is left out of the box. Owner null: no owner. A box that cannot be shown
// is taken as No.
bool showConfirmDialog(HWND owner, std::string_view caption, std::string_view message, EventLog& log);
// The same with the warning icon (0x34).
bool showWarningConfirmDialog(HWND owner, std::string_view caption, std::string_view message, EventLog& log);

// ShellExecuteW "open" with exactly this text, SW_SHOWNORMAL. Nothing for an empty
// URL or one with a NUL.
void openExternalURL(std::string_view url, EventLog& log);

// openExternalURL, and the same "open" of a folder (Explorer shows it), on a worker
// thread of its own, in a single-threaded apartment as the shell asks of ShellExecuteW's
// callers: a launch can take long, and the UI thread must not wait for it. The worker
// starts with the first link and takes them in order; neither the owner's end nor the
// program's waits for it. The worker holds the log until it ends.
class BackgroundLinkOpener {
 public:
  explicit BackgroundLinkOpener(std::shared_ptr<EventLog> log);
  BackgroundLinkOpener(const BackgroundLinkOpener&) = delete;
  BackgroundLinkOpener& operator=(const BackgroundLinkOpener&) = delete;
  // The worker stops after the link it is opening; the ones still queued are dropped.
  ~BackgroundLinkOpener();

  // Both return at once. Always from the same thread: the owner's.
  void open(std::string_view url);
  void openFolder(std::string_view folder);

 private:
  struct Queue;
  void enqueue(std::string_view text, bool folder);

  std::shared_ptr<EventLog> log_;
  std::shared_ptr<Queue> queue_;
};

}  // namespace larkspan
