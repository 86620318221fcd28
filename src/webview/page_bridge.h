#pragma once

// The page bridge's calling contract, one protocol for every window shell. A bound
// global posts {"id": n, "name": "...", "args": [...]} as a JSON text through the
// shell's page-to-host channel and returns a promise; the host runs the function on the
// UI thread and settles the promise after every task that the function queued itself.
// Only the channel differs between engines: one that answers each message settles the
// call with its answer, any other is settled by a script that names the call's id.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/task.h"
#include "base/thread_checker.h"
#include "webview/webview_window.h"

namespace larkspan {

// A document script that defines the global `name`: the same text for every engine.
// `postExpression` is the channel: a JavaScript expression for a function that posts one
// text. When it returns a promise, that promise is the call's own (resolved with null, or
// rejected with the rejection text); otherwise the host settles the call with
// buildSettleScript.
std::string buildBindingScript(std::string_view name, std::string_view postExpression);

// Settles call `id` in the current document: resolved with null when `rejection` is
// null, else rejected with that text.
std::string buildSettleScript(std::int64_t id, const std::string* rejection);

// The rejection of a call from a document that is not the application's.
inline constexpr std::string_view kNotAvailableHere = "not available on this page";

// The bindings of one window.
class PageBridge {
 public:
  // Returns an error report, empty when bound; a name is bound once.
  std::string bind(const std::string& name, HostFunction function);

  // How a call ends: `rejection` null when it resolved.
  using Settle = std::function<void(std::int64_t id, const std::string* rejection)>;

  // Handles one message from the channel. `post` queues the settlement for the UI thread
  // (a shell runs it at once when nothing waits: UiTaskQueue::postOrRun); the queued task
  // calls `settle`. False for a message that is not a call of the contract: only the
  // shell's own stubs speak on the channel, so nothing is queued for it. A call from a
  // sender that may not call the host (webview/page_sender.h) is rejected with
  // kNotAvailableHere before anything else is looked at, and nothing runs.
  bool handleMessage(std::string_view message, const std::function<void(Task)>& post, Settle settle,
                     bool senderMayCall = true) const;

 private:
  std::map<std::string, HostFunction, std::less<>> functions_;
  ThreadChecker uiThread_;
};

}  // namespace larkspan
