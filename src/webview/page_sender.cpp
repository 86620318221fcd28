/*
 * Admits shell pages first, then only top frames that match a non-empty application origin.
 */
#include "webview/page_sender.h"

#include "update/origin.h"

namespace larkspan {

bool mayCallHost(const PageSender& sender, std::string_view appOrigin) {
  if (sender.shellPage) return true;
  return sender.topFrame && !appOrigin.empty() && isSameOrigin(sender.url, appOrigin);
}

}  // namespace larkspan
