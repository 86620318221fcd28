#include "main/deep_link_opener.h"

#include <utility>

#include "main/deep_link.h"
#include "update/origin.h"
#include "webview/script_literal.h"

namespace larkspan {
namespace {

// Runs in the entry page as soon as it is the page: the link follows the page's load,
// so that the web application's first page has done what it does at start.
std::string navigateAfterLoadScript(const std::string& url) {
  const std::string quoted = quoteScriptString(url);
  return "(function(){var go=function(){window.location.assign(" + quoted +
         ");};if(document.readyState==='complete'){go();}else{window.addEventListener('load',go,{once:true});}})();";
}

}  // namespace

DeepLinkOpener::DeepLinkOpener(WebViewWindow& window, std::string baseOrigin, EventLog& log)
    : window_(window), baseOrigin_(std::move(baseOrigin)), log_(log) {}

std::optional<std::string> DeepLinkOpener::accept(const std::string& link, const char* from) {
  std::string_view why;
  std::optional<DeepLink> mapped = mapDeepLink(link, baseOrigin_, &why);
  if (!mapped) {
    log_.write(LogLevel::warning, "link",
               std::string("a larkspan: link ") + from + " was ignored: " + std::string(why));
    return std::nullopt;
  }
  log_.write(LogLevel::info, "link", std::string("opening the link ") + from + ": " + mapped->path);
  return std::move(mapped->url);
}

void DeepLinkOpener::openAfterEntry(const std::string& link) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (auto url = accept(link, "of the command line")) waiting_ = std::move(url);
}

void DeepLinkOpener::open(const std::string& link) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  auto url = accept(link, "of a second start");
  if (!url) return;
  if (entryLoaded_) {
    window_.navigate(*url);
  } else {
    waiting_ = std::move(url);
  }
}

void DeepLinkOpener::pageLoaded(const std::string& url) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  // The splash page and the shell's own pages are not the application's: the first
  // document of its origin is the entry page, wherever the server sent it.
  if (entryLoaded_ || !isSameOrigin(url, baseOrigin_)) return;
  entryLoaded_ = true;
  if (waiting_) window_.executeScript(navigateAfterLoadScript(*std::exchange(waiting_, std::nullopt)));
}

}  // namespace larkspan
