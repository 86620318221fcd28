// The page bridge's decoding of a message from the page-to-host channel, with the
// shell's two bindings in place. A page can post any text on the channel, not only
// what the shell's own stubs send.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/task.h"
#include "fuzz_check.h"
#include "webview/page_bridge.h"

namespace {

using json = nlohmann::json;

// Feeds one input to a bridge with both functions bound and compares the outcome with what a
// separate JSON reading of the same bytes calls for. The bound functions only record their calls
// here, while posted tasks and settle scripts are collected in lists. The tasks run after
// handleMessage returns, and only then are the host calls counted and the single settle script
// taken apart.
struct Calls {
  std::vector<std::vector<std::string>> openExternal;
  int splashComplete = 0;
};

// What a well-formed call of a bound function must hand the host, read straight off
// the message: the texts, with null as an empty text; none for anything else.
bool expectedTexts(const json& args, std::size_t count, std::vector<std::string>& texts) {
  // The count must match exactly: for teskSplashComplete, which takes none, args of [null] is
  // already a malformed call.
  if (args.size() != count) return false;
  for (const json& argument : args) {
    if (argument.is_null()) {
      texts.emplace_back();
    } else if (argument.is_string()) {
      texts.push_back(argument.get<std::string>());
    } else {
      // Texts gathered before the bad argument stay in the list, so the caller reads it only when
      // the result is true.
      return false;
    }
  }
  return true;
}

// "window.__lkBridge && window.__lkBridge.settle(<id>, <true|false>, <value>);"
void checkSettleScript(const std::string& script, bool expectResolved, std::int64_t expectedId) {
  constexpr std::string_view kPrefix = "window.__lkBridge && window.__lkBridge.settle(";
  constexpr std::string_view kSuffix = ");";
  FUZZ_CHECK(script.starts_with(kPrefix) && script.ends_with(kSuffix), "the settle script has its fixed frame");
  // With id 7 and a resolved call, this leaves "7, true, null".
  const std::string_view inner = std::string_view(script).substr(kPrefix.size(),
                                                                 script.size() - kPrefix.size() - kSuffix.size());
  // The first ", " is the one that ends the id, since an integer holds no comma; a rejection's
  // reason may contain further ones.
  const std::size_t first = inner.find(", ");
  FUZZ_CHECK(first != std::string_view::npos, "the settle script has an id");
  const std::string_view id = inner.substr(0, first);
  FUZZ_CHECK(!id.empty() && id.find_first_not_of("-0123456789") == std::string_view::npos, "the id is an integer");
  FUZZ_CHECK(id == std::to_string(expectedId), "the call settled is the one the page made");
  const std::string_view rest = inner.substr(first + 2);
  const std::string_view resolvedPart = expectResolved ? "true, " : "false, ";
  FUZZ_CHECK(rest.starts_with(resolvedPart), "the promise is settled the right way");
  // Parsing without exceptions turns malformed JSON into a discarded value, which is neither null
  // nor a string, so both branches below fail on it.
  const json value = json::parse(rest.substr(resolvedPart.size()), nullptr, false);
  if (expectResolved) {
    FUZZ_CHECK(value.is_null(), "a host function without a result resolves with null");
  } else {
    FUZZ_CHECK(value.is_string() && !value.get_ref<const std::string&>().empty(),
               "a rejection carries its reason as a plain string");
  }
  // Looks at raw bytes: a line break escaped inside the JSON string is a backslash and an n, and
  // passes.
  for (char c : script) FUZZ_CHECK(c != '\n' && c != '\r' && c != '\0', "the settle script is one line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);

  // Declared before the bridge because the bound lambdas hold a reference to it.
  Calls calls;
  larkspan::PageBridge bridge;
  bridge.bind("teskOpenExternal", {1, [&](const std::vector<std::string>& a) { calls.openExternal.push_back(a); }});
  bridge.bind("teskSplashComplete", {0, [&](const std::vector<std::string>&) { ++calls.splashComplete; }});

  std::vector<larkspan::Task> posted;
  std::vector<std::string> scripts;
  const bool isCall = bridge.handleMessage(
      message, [&](larkspan::Task task) { posted.push_back(std::move(task)); },
      [&](std::int64_t id, const std::string* rejection) {
        scripts.push_back(larkspan::buildSettleScript(id, rejection));
      });
  FUZZ_CHECK(scripts.empty(), "nothing runs in the page before the queued settlement");
  // Stands in for the host's task queue, running the tasks in the order they were posted.
  for (const larkspan::Task& task : posted) task();

  // What the message asks for, by the calling contract.
  const json call = json::parse(message, nullptr, false);
  // The order matters: operator[] on a const object needs the key to exist, so each contains()
  // guards the lookup after it.
  const bool shaped = call.is_object() && call.contains("id") && call["id"].is_number_integer() &&
                      call.contains("name") && call["name"].is_string() && call.contains("args") &&
                      call["args"].is_array();
  const int ran = static_cast<int>(calls.openExternal.size()) + calls.splashComplete;
  FUZZ_CHECK(isCall == shaped, "a message is a call exactly when it has the call's shape");
  if (!shaped) {
    FUZZ_CHECK(posted.empty() && ran == 0, "a message that is no call is dropped");
    return 0;
  }
  FUZZ_CHECK(posted.size() == 1 && scripts.size() == 1, "each call is settled exactly once");

  const std::string& name = call["name"].get_ref<const std::string&>();
  std::vector<std::string> texts;
  // Stays false for a name that is not bound, which then calls for no host run and a rejection.
  bool valid = false;
  if (name == "teskOpenExternal") valid = expectedTexts(call["args"], 1, texts);
  if (name == "teskSplashComplete") valid = expectedTexts(call["args"], 0, texts);

  FUZZ_CHECK(ran == (valid ? 1 : 0), "the host function runs once for a valid call and never otherwise");
  if (valid && name == "teskOpenExternal") FUZZ_CHECK(calls.openExternal[0] == texts, "the host gets the page's text");
  checkSettleScript(scripts[0], valid, call["id"].get<std::int64_t>());
  return 0;
}
