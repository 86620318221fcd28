#pragma once

// Who sent a message on the page-to-host channel, and whether it may call the host.
// Only the application's pages get the shell's powers: another site that the window
// shows (a link without target, a payment or sign-in redirect) gets none of them.

#include <string>
#include <string_view>

namespace larkspan {

// What the engine knows of the sending document when the message arrives; never read
// from the view afterwards, when a navigation may have put another document there.
struct PageSender {
  // A page of the shell's own that the engine loaded from its text (the splash, the
  // connection page), and still the one the message came from.
  bool shellPage = false;
  // The sending document is its window's top frame.
  bool topFrame = false;
  // The sending document's URL; empty when the engine cannot say.
  std::string url;
};

// A shell page, or a top-frame document on `appOrigin`'s scheme, host and effective
// port (update/origin.h). Nothing else: an empty origin admits the shell pages alone.
bool mayCallHost(const PageSender& sender, std::string_view appOrigin);

}  // namespace larkspan
