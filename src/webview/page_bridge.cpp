#include "webview/page_bridge.h"

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

#include "base/json_mending.h"
#include "webview/script_literal.h"

namespace larkspan {
namespace {

using json = nlohmann::json;

// The stub around its two variable parts, the channel and the name. The bridge object
// is made by a document's first binding; its handlers are shared by every call, so that
// a call allocates as little as it can.
constexpr std::string_view kStubBeforePost = R"JS((function () {
  var bridge = window.__lkBridge;
  if (!bridge) {
    bridge = { post: )JS";
constexpr std::string_view kStubBeforeName = R"JS(, next: 1, pending: {}, replies: false };
    // A channel that settles each message itself returns the call's promise from its
    // post. Any other channel: the host settles the call by its id.
    bridge.settle = function (id, resolved, value) {
      var call = bridge.pending[id];
      if (!call) return;
      delete bridge.pending[id];
      (resolved ? call.resolve : call.reject)(value);
    };
    // `tail` is the message after its id. Until a post has returned a promise, a call
    // waits in the table for its settlement; from then on that promise is the call's.
    // The page may replace JSON.stringify or Promise, or give arrays a toJSON of its
    // own: the message is built with the ones the document started with, one argument
    // at a time, so that it is always a call the host reads and settles.
    var stringify = JSON.stringify;
    var Settled = Promise;
    var encode = function (args) {
      var text = "[";
      for (var i = 0; i < args.length; i++) {
        var one = stringify(args[i]);
        text += (i ? "," : "") + (one === undefined ? "null" : one);
      }
      return text + "]";
    };
    bridge.call = function (tail, args) {
      var text = tail + encode(args) + "}";
      if (bridge.replies) return bridge.post('{"id":0' + text);
      var id = bridge.next++;
      var settled = new Settled(function (resolve, reject) {
        bridge.pending[id] = { resolve: resolve, reject: reject };
      });
      var answer;
      try {
        answer = bridge.post('{"id":' + id + text);
      } catch (error) {
        delete bridge.pending[id];
        throw error;
      }
      if (!answer || typeof answer.then !== "function") return settled;
      delete bridge.pending[id];
      bridge.replies = true;
      return answer;
    };
    bridge.reject = function (error) { return Settled.reject(error); };
    Object.defineProperty(window, "__lkBridge", { value: bridge });
  }
  var name = )JS";
constexpr std::string_view kStubAfterName = R"JS(;
  var tail = ',"name":' + JSON.stringify(name) + ',"args":';
  window[name] = function (...args) {
    try {
      return bridge.call(tail, args);
    } catch (error) {
      return bridge.reject(error);
    }
  };
})();
)JS";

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

// The stub's own layout, {"id":N,"name":"...","args":[...]} with plain texts, is read
// here without building a JSON tree: it is every call the application makes in a
// loop. A text is plain when it is printable ASCII without a quote or a backslash,
// which JSON.stringify writes as it is. Anything else (an escape, another byte, a space
// or a number of another writer) is left to the full reader, which reads the same call.
bool readLiteral(std::string_view text, std::size_t& at, std::string_view literal) {
  if (text.substr(at, literal.size()) != literal) return false;
  at += literal.size();
  return true;
}

bool readPlainText(std::string_view text, std::size_t& at, std::string_view& value) {
  if (at >= text.size() || text[at] != '"') return false;
  const std::size_t from = ++at;
  for (; at < text.size() && text[at] != '"'; ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x20 || c > 0x7e || c == '\\') return false;
  }
  if (at >= text.size()) return false;
  value = text.substr(from, at - from);
  ++at;
  return true;
}

bool readPlainCall(std::string_view text, std::int64_t& id, std::string_view& name, std::vector<std::string>& args) {
  std::size_t at = 0;
  if (!readLiteral(text, at, R"({"id":)")) return false;
  // An integer as JSON writes it, no sign and no leading zero, short of any overflow.
  constexpr std::size_t kMostDigits = 15;
  const std::size_t first = at;
  id = 0;
  for (; at < text.size() && at - first < kMostDigits && text[at] >= '0' && text[at] <= '9'; ++at)
    id = id * 10 + (text[at] - '0');
  if (at == first || (text[first] == '0' && at - first > 1)) return false;
  if (!readLiteral(text, at, R"(,"name":)") || !readPlainText(text, at, name) ||
      !readLiteral(text, at, R"(,"args":[)")) {
    return false;
  }
  if (!readLiteral(text, at, "]")) {
    for (;;) {
      std::string_view one;
      if (!readLiteral(text, at, "null") && !readPlainText(text, at, one)) return false;
      args.emplace_back(one);
      if (readLiteral(text, at, "]")) break;
      if (!readLiteral(text, at, ",")) return false;
    }
  }
  return readLiteral(text, at, "}") && at == text.size();
}

// The full reader: any JSON text, with the decoder's own complaint for a parameter
// that is not a text.
bool readCall(std::string_view text, std::int64_t& id, std::string& name, json& args) {
  // A lone surrogate escape, which the page's JSON.stringify writes for a lone surrogate
  // in a text, would make the message unreadable: read as U+FFFD, as the page's reader does.
  json call = json::parse(mendJsonText(text), nullptr, false);
  if (!call.is_object()) return false;
  const auto idField = call.find("id");
  const auto nameField = call.find("name");
  const auto argsField = call.find("args");
  if (idField == call.end() || !idField->is_number_integer() || nameField == call.end() || !nameField->is_string() ||
      argsField == call.end() || !argsField->is_array()) {
    return false;
  }
  id = idField->get<std::int64_t>();
  name = std::move(nameField->get_ref<std::string&>());
  args = std::move(*argsField);
  return true;
}

}  // namespace

std::string buildBindingScript(std::string_view name, std::string_view postExpression) {
  const std::string quotedName = quoteScriptString(name);
  std::string script;
  script.reserve(kStubBeforePost.size() + postExpression.size() + kStubBeforeName.size() + quotedName.size() +
                 kStubAfterName.size());
  script += kStubBeforePost;
  script += postExpression;
  script += kStubBeforeName;
  script += quotedName;
  script += kStubAfterName;
  return script;
}

std::string buildSettleScript(std::int64_t id, const std::string* rejection) {
  // The rejection text arrives in the page as a plain string.
  const std::string value = rejection ? quoteScriptString(*rejection) : std::string("null");
  return "window.__lkBridge && window.__lkBridge.settle(" + std::to_string(id) + ", " + (rejection ? "false" : "true") +
         ", " + value + ");";
}

std::string PageBridge::bind(const std::string& name, HostFunction function) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (name.empty() || !function.run) return "a bound function needs a name and a host function";
  if (!functions_.emplace(name, std::move(function)).second) return "\"" + name + "\" is already bound";
  return {};
}

bool PageBridge::handleMessage(std::string_view message, const std::function<void(Task)>& post, Settle settle,
                               bool senderMayCall) const {
  LARKSPAN_CHECK_THREAD(uiThread_);
  std::int64_t callId = 0;
  std::string_view name;
  std::vector<std::string> texts;
  std::string readName;
  json args;
  const bool plain = readPlainCall(message, callId, name, texts);
  if (!plain) {
    texts.clear();
    if (!readCall(message, callId, readName, args)) return false;
    name = readName;
  }
  const auto finish = [&](bool resolved, std::string error) {
    post([settle = std::move(settle), callId, resolved, error = std::move(error)] {
      settle(callId, resolved ? nullptr : &error);
    });
    return true;
  };

  // Before the name: a foreign page learns nothing of what is bound.
  if (!senderMayCall) return finish(false, std::string(kNotAvailableHere));
  const auto function = functions_.find(name);
  if (function == functions_.end()) return finish(false, "function not bound");
  const HostFunction& host = function->second;
  const std::size_t count = plain ? texts.size() : args.size();
  if (count != host.textParameters) return finish(false, "function arguments mismatch");

  if (!plain) {
    texts.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      std::string error;
      if (!decodeText(args[i], texts[i], error)) return finish(false, error);
    }
  }
  host.run(texts);
  // Queued after the function returned: after every task it queued itself.
  return finish(true, {});
}

}  // namespace larkspan
