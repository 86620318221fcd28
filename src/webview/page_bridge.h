#pragma once

// The page bridge's calling contract, shared by both window shells. A bound global
// posts {"id": n, "name": "...", "args": [...]} as a JSON text through the shell's
// page-to-host channel and returns a promise; the host runs the function on the UI
// thread and settles the promise with a script, queued after every task that the
// function queued itself.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/task.h"
#include "webview/webview_window.h"

namespace larkspan {

// How the host settles a call: with a settle script it runs in the page, or through the
// channel's own answer to the message (a promise that `post` returns).
enum class BridgeChannel { settledByScript, answersEachMessage };

// A document script that defines the global `name`. `postExpression` is the shell's
// channel: a JavaScript expression that evaluates to a function taking one text.
std::string buildBindingScript(std::string_view name, std::string_view postExpression,
                               BridgeChannel channel = BridgeChannel::settledByScript);

// The bindings of one window. UI thread only.
class PageBridge {
 public:
  // Returns an error report, empty when bound; a name is bound once.
  std::string bind(const std::string& name, HostFunction function);

  // Handles one message from the channel. A message that is not a call of a bound
  // function is dropped: only the shell's own stubs speak on the channel.
  // `post` queues the settlement for the UI thread (a shell runs it at once when
  // nothing waits: UiTaskQueue::postOrRun); `executeScript` runs a script in the
  // current document.
  void handleMessage(std::string_view message, const std::function<void(Task)>& post,
                     const std::function<void(std::string)>& executeScript) const;

  // The same for a channel that answers each message: the queued settlement calls
  // `reply` with null (resolved) or the rejection text. False for a message that is not
  // a call; nothing is queued then, and the shell answers it itself.
  bool handleMessageWithReply(std::string_view message, const std::function<void(Task)>& post,
                              std::function<void(const std::string* rejection)> reply) const;

 private:
  bool dispatch(std::string_view message, const std::function<void(Task)>& post,
                const std::function<Task(std::int64_t id, bool resolved, std::string error)>& settlement) const;

  std::map<std::string, HostFunction, std::less<>> functions_;
};

}  // namespace larkspan
