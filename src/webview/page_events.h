#pragma once

// What an engine saw happen to the page, in the launch sequence's words: the input of
// the shell's recovery (main/recovery.h). Every call comes on the UI thread, from the
// engine's own event handlers.

#include <chrono>
#include <string>

namespace larkspan {

// Why a main-frame navigation did not reach a server that answered.
enum class LoadFailure {
  noNetwork,               // name not resolved, network unreachable
  serverNotAnswering,      // refused, reset, timed out, the engine's other network errors
  secureConnectionFailed,  // the certificate or the TLS handshake was rejected
};

class PageEvents {
 public:
  virtual ~PageEvents() = default;

  // A main-frame navigation to `url` began, whoever asked for it; not the shell's own pages.
  virtual void mainFrameLoadStarted() = 0;
  // A document from `url` is now the page (an HTTP error status included).
  virtual void mainFrameLoaded(const std::string& url) = 0;
  // True when the recovery showed a page of its own in place of the engine's error page.
  virtual bool mainFrameLoadFailed(const std::string& url, LoadFailure kind) = 0;
  // The page's content process ended: crash, out of memory, killed.
  virtual void webProcessEnded() = 0;
  // The page stopped answering; the engine noticed `alreadyFor` after its last answer.
  virtual void pageUnresponsive(std::chrono::milliseconds alreadyFor) = 0;
  virtual void pageResponsive() = 0;
  // The system says the network may be back.
  virtual void networkBack() = 0;
  // The engine's browser could not be brought back: nothing can show any more.
  virtual void browserLost() = 0;
};

}  // namespace larkspan
