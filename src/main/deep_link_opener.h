#pragma once

// Opens `larkspan:` links in the main window: a link of the command line once the
// entry page has loaded (the hand-off and the entry URL stay as they are), a link a
// second start handed over at once. Every link is written down by its path alone (its
// query may hold anything); one that is refused is written down with the reason.
// UI thread only.

#include <optional>
#include <string>

#include "base/event_log.h"
#include "base/thread_checker.h"
#include "webview/webview_window.h"

namespace larkspan {

class DeepLinkOpener {
 public:
  DeepLinkOpener(WebViewWindow& window, std::string baseOrigin, EventLog& log);

  // A link given at start.
  void openAfterEntry(const std::string& link);
  // A link a second start handed over: at once when the entry page has loaded, else
  // in place of a link still waiting for it.
  void open(const std::string& link);
  // The engine's report that a document from `url` is the page.
  void pageLoaded(const std::string& url);

 private:
  // The URL to open, written down; none when refused.
  std::optional<std::string> accept(const std::string& link, const char* from);

  WebViewWindow& window_;
  const std::string baseOrigin_;
  EventLog& log_;
  bool entryLoaded_ = false;
  std::optional<std::string> waiting_;
  ThreadChecker uiThread_;
};

}  // namespace larkspan
