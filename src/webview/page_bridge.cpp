#include "webview/page_bridge.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace larkspan {
namespace {

using json = nlohmann::json;

// Settles one pending call in the page. The error text arrives as a plain string.
std::string settleScript(std::int64_t id, bool resolved, const std::string& error) {
  const std::string value = resolved ? "null" : json(error).dump(-1, ' ', false, json::error_handler_t::replace);
  return "window.__lkBridge && window.__lkBridge.settle(" + std::to_string(id) + ", " +
         (resolved ? "true" : "false") + ", " + value + ");";
}

// A text parameter takes a JSON string, or null for an empty text; anything else gives
// the decoder's own complaint.
bool decodeText(const json& argument, std::string& text, std::string& error) {
  if (argument.is_null()) {
    text.clear();
    return true;
  }
  try {
    text = argument.get<std::string>();
    return true;
  } catch (const json::exception& e) {
    error = e.what();
    return false;
  }
}

}  // namespace

std::string buildBindingScript(std::string_view name, std::string_view postExpression, BridgeChannel channel) {
  const std::string quotedName = json(std::string(name)).dump(-1, ' ', true, json::error_handler_t::replace);
  const bool replies = channel == BridgeChannel::answersEachMessage;
  std::string script = R"JS((function () {
  var bridge = window.__lkBridge;
  if (!bridge) {
    bridge = { post: )JS";
  script += postExpression;
  script += " };\n";
  if (replies) {
    // The channel's answer is the outcome: null, or the rejection text. The handlers
    // are shared by every call, so that a call allocates as little as it can.
    script += R"JS(    bridge.answered = function (rejection) {
      if (rejection !== null) throw rejection;
      return null;
    };
    bridge.unanswered = function () { throw "no answer from the host"; };
)JS";
  } else {
    script += R"JS(    bridge.next = 1;
    bridge.pending = {};
    bridge.settle = function (id, resolved, value) {
      var call = bridge.pending[id];
      if (!call) return;
      delete bridge.pending[id];
      (resolved ? call.resolve : call.reject)(value);
    };
)JS";
  }
  script += R"JS(    Object.defineProperty(window, "__lkBridge", { value: bridge });
  }
  var name = )JS";
  script += quotedName;
  script += ";\n";
  if (replies) {
    // The message is built around its one variable part; no call table.
    script += R"JS(  var head = '{"id":0,"name":' + JSON.stringify(name) + ',"args":';
  window[name] = function (...args) {
    var message;
    try {
      message = head + JSON.stringify(args) + "}";
    } catch (error) {
      return Promise.reject(error);
    }
    return bridge.post(message).then(bridge.answered, bridge.unanswered);
  };
})();
)JS";
  } else {
    script += R"JS(  window[name] = function (...args) {
    return new Promise(function (resolve, reject) {
      var id = bridge.next++;
      bridge.pending[id] = { resolve: resolve, reject: reject };
      bridge.post(JSON.stringify({ id: id, name: name, args: args }));
    });
  };
})();
)JS";
  }
  return script;
}

std::string PageBridge::bind(const std::string& name, HostFunction function) {
  if (name.empty() || !function.run) return "a bound function needs a name and a host function";
  if (!functions_.emplace(name, std::move(function)).second) return "\"" + name + "\" is already bound";
  return {};
}

bool PageBridge::dispatch(std::string_view message, const std::function<void(Task)>& post,
                          const std::function<Task(std::int64_t id, bool resolved, std::string error)>& settlement) const {
  const json call = json::parse(message, nullptr, false);
  if (!call.is_object()) return false;
  const auto id = call.find("id");
  const auto name = call.find("name");
  const auto args = call.find("args");
  if (id == call.end() || !id->is_number_integer() || name == call.end() || !name->is_string() ||
      args == call.end() || !args->is_array()) {
    return false;
  }
  const std::int64_t callId = id->get<std::int64_t>();
  const auto settle = [&](bool resolved, std::string error) {
    post(settlement(callId, resolved, std::move(error)));
    return true;
  };

  const auto function = functions_.find(name->get_ref<const std::string&>());
  if (function == functions_.end()) return settle(false, "function not bound");
  const HostFunction& host = function->second;
  if (args->size() != host.textParameters) return settle(false, "function arguments mismatch");

  std::vector<std::string> texts(args->size());
  for (std::size_t i = 0; i < args->size(); ++i) {
    std::string error;
    if (!decodeText((*args)[i], texts[i], error)) return settle(false, error);
  }
  host.run(texts);
  // Queued after the function returned: after every task it queued itself.
  return settle(true, {});
}

void PageBridge::handleMessage(std::string_view message, const std::function<void(Task)>& post,
                               const std::function<void(std::string)>& executeScript) const {
  dispatch(message, post, [&executeScript](std::int64_t id, bool resolved, std::string error) -> Task {
    return [executeScript, script = settleScript(id, resolved, error)] { executeScript(script); };
  });
}

bool PageBridge::handleMessageWithReply(std::string_view message, const std::function<void(Task)>& post,
                                        std::function<void(const std::string* rejection)> reply) const {
  return dispatch(message, post, [&reply](std::int64_t, bool resolved, std::string error) -> Task {
    return [reply, resolved, error = std::move(error)] { reply(resolved ? nullptr : &error); };
  });
}

}  // namespace larkspan
