/*
 * Drives the bridge with raw message texts and checks which host function ran, in what order, and
 * how the call ended. Posted tasks are kept in a plain vector and run by hand after handleMessage
 * returns, so the order of a host function's own task and the settlement can be compared as a
 * list. The last test uses no PageBridge: it hands generated stubs and settle scripts to a node
 * harness through a temporary JSON file, then compares the report read from the harness's output.
 */
#include "webview/page_bridge.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace larkspan {
namespace {

// A bridge with one text function that records its calls, and the UI thread's queue
// as a list of posted tasks.
struct BridgeFixture {
  PageBridge bridge;
  std::vector<std::vector<std::string>> calls;
  std::vector<std::string> ui;  // what ran on the UI thread, in order

  // The bound function keeps `this`, so a fixture must not be copied or moved after it is built.
  // It takes one text, which is what makes `[]` and `["a", "b"]` mismatches below.
  BridgeFixture() {
    bridge.bind("teskOpenExternal", {1, [this](const std::vector<std::string>& args) {
                                       calls.push_back(args);
                                       tasks.push_back([this] { ui.push_back("task of the host function"); });
                                     }});
  }
  void send(const std::string& message) {
    bridge.handleMessage(
        message, [this](Task task) { tasks.push_back(std::move(task)); },
        [this](std::int64_t id, const std::string* rejection) { ui.push_back(buildSettleScript(id, rejection)); });
    // Tasks run in the order they were posted. `ui` therefore shows whether the settlement was
    // queued behind the host function's own task.
    for (std::size_t i = 0; i < tasks.size(); ++i) tasks[i]();
    tasks.clear();
  }
  std::vector<Task> tasks;
};

// The exact script expected for a resolved call: id 7 gives `settle(7, true, null)`. The
// `window.__lkBridge &&` guard lets it run without an error in a document that has no bridge
// object.
std::string resolved(int id) {
  return "window.__lkBridge && window.__lkBridge.settle(" + std::to_string(id) + ", true, null);";
}
// `text` goes between the quotes unescaped, so this helper suits only rejection texts that need no
// escaping.
std::string rejected(int id, const std::string& text) {
  return "window.__lkBridge && window.__lkBridge.settle(" + std::to_string(id) + ", false, \"" + text + "\");";
}

TEST(PageBridge, DecodesTextArgumentsAndSettlesAfterTheFunctionsOwnTasks) {
  struct Case {
    const char* args;
    // A row whose one argument is the empty text holds `{""}`, a list of size one, and so still
    // counts as a call that ran.
    std::vector<std::string> received;  // empty: the function must not run
    std::string settlement;
  } cases[] = {
      {R"(["https://a.example"])", {"https://a.example"}, resolved(7)},
      {R"([null])", {""}, resolved(7)},
      {R"([""])", {""}, resolved(7)},
      {R"(["\u0000x"])", {std::string("\0x", 2)}, resolved(7)},
      // What the page's JSON.stringify writes for a lone surrogate: U+FFFD, as JSON.parse
      // and a conversion to UTF-8 would make of it.
      {R"(["https://h/\ud83d"])", {"https://h/\xEF\xBF\xBD"}, resolved(7)},
      {R"(["\udc00\ud83d\ude00\\ud83d"])", {"\xEF\xBF\xBD\xF0\x9F\x98\x80\\ud83d"}, resolved(7)},
      {R"([])", {}, rejected(7, "function arguments mismatch")},
      {R"(["a", "b"])", {}, rejected(7, "function arguments mismatch")},
      {R"([42])", {}, rejected(7, "[json.exception.type_error.302] type must be string, but is number")},
      {R"([true])", {}, rejected(7, "[json.exception.type_error.302] type must be string, but is boolean")},
      {R"([["x"]])", {}, rejected(7, "[json.exception.type_error.302] type must be string, but is array")},
      {R"([{"a":1}])", {}, rejected(7, "[json.exception.type_error.302] type must be string, but is object")},
  };
  // A new fixture for each row, so the recorded calls and tasks of one row cannot leak into the
  // next.
  for (const auto& c : cases) {
    BridgeFixture f;
    f.send(std::string(R"({"id":7,"name":"teskOpenExternal","args":)") + c.args + "}");
    SCOPED_TRACE(c.args);
    if (c.received.empty()) {
      // A rejected call leaves just the settlement in `ui`: the host function did not run, so it
      // queued no task of its own.
      EXPECT_TRUE(f.calls.empty());
      EXPECT_EQ(f.ui, std::vector<std::string>{c.settlement});
    } else {
      EXPECT_EQ(f.calls, std::vector<std::vector<std::string>>{c.received});
      // Comparing the whole list checks the order as well: the function's own task comes first,
      // then one settlement.
      EXPECT_EQ(f.ui, (std::vector<std::string>{"task of the host function", c.settlement}));
    }
  }
}

TEST(PageBridge, DropsWhatNoStubSends) {
  // Among the rows are an id that is text or a fraction, a name that is a number, args that are an
  // object, and a byte that is not UTF-8. They must leave no settlement either, not even a
  // rejection.
  for (const char* message : {"", "not json", "[]", "null", R"({"id":"1","name":"teskOpenExternal","args":[]})",
                              R"({"id":1,"name":5,"args":[]})", R"({"id":1,"name":"teskOpenExternal","args":{}})",
                              R"({"id":1.5,"name":"teskOpenExternal","args":["x"]})", "{\"id\":1,\"name\":\"\xFF\"}"}) {
    BridgeFixture f;
    f.send(message);
    EXPECT_TRUE(f.calls.empty()) << message;
    EXPECT_TRUE(f.ui.empty()) << message;
  }
  // A well-formed call to an unknown name is still a call: its promise is rejected under its own
  // id instead of being left pending.
  BridgeFixture f;
  f.send(R"({"id":3,"name":"teskNothing","args":[]})");
  EXPECT_EQ(f.ui, std::vector<std::string>{rejected(3, "function not bound")});
}

// The stub's own layout is read by a short path of its own; whatever strays from it in
// the least is read by the full JSON reader. Both must read a call alike.
TEST(PageBridge, ReadsTheStubsOwnLayoutAsAnyOtherJson) {
  struct Case {
    const char* message;
    // Kept as text to compare every digit. 1234567890123456789 is above 2^53, so an id that passed
    // through a double would come back changed. Dropped rows carry "0", which is not compared.
    const char* id;
    std::vector<std::string> received;  // the call's texts when it ran
    const char* outcome;                // "resolved", a rejection text, or null: dropped
  } cases[] = {
      {R"({"id":12,"name":"pair","args":["a","b"]})", "12", {"a", "b"}, "resolved"},
      {R"({"id":12,"name":"pair","args":[null,"https://h/?q=1&r=%20"]})",
       "12",
       {"", "https://h/?q=1&r=%20"},
       "resolved"},
      {R"({"id":12,"name":"pair","args":["caf\u00e9","\"q\" \\"]})", "12", {"caf\xC3\xA9", "\"q\" \\"}, "resolved"},
      {"{\"id\":12,\"name\":\"pair\",\"args\":[\"ph\xE1\xBB\x9F\",\"\"]}", "12", {"ph\xE1\xBB\x9F", ""}, "resolved"},
      {R"({ "id": 12, "name": "pair", "args": ["a", "b"] })", "12", {"a", "b"}, "resolved"},
      {R"({"name":"pair","args":["a","b"],"id":12})", "12", {"a", "b"}, "resolved"},
      {R"({"id":1234567890123456789,"name":"pair","args":["a","b"]})", "1234567890123456789", {"a", "b"}, "resolved"},
      {R"({"id":12,"name":"pair","args":["a"]})", "12", {}, "function arguments mismatch"},
      {R"({"id":12,"name":"pair","args":["a",1]})",
       "12",
       {},
       "[json.exception.type_error.302] type must be string, but is number"},
      {R"({"id":12,"name":"pa\u0069r","args":["a","b"]})", "12", {"a", "b"}, "resolved"},
      {R"({"id":12,"name":"pair","args":["a","b"],"name":"none"})", "12", {}, "function not bound"},
      {R"({"id":012,"name":"pair","args":["a","b"]})", "0", {}, nullptr},
      {R"({"id":-12,"name":"pair","args":["a","b"]})", "-12", {"a", "b"}, "resolved"},
      {R"({"id":12,"name":"pair","args":["a","b"]}x)", "0", {}, nullptr},
      {R"({"id":12,"name":"pair","args":["a","b"])", "0", {}, nullptr},
      {R"({"id":12,"name":"pair","args":["a","b)", "0", {}, nullptr},
      {"{\"id\":12,\"name\":\"pair\",\"args\":[\"a\tb\",\"c\"]}", "0", {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    PageBridge bridge;
    std::vector<std::vector<std::string>> calls;
    // Asserted, not just expected: without the binding every row would end in "function not bound"
    // and say nothing about the reader.
    ASSERT_EQ(bridge.bind("pair", {2, [&calls](const std::vector<std::string>& args) { calls.push_back(args); }}), "");
    std::vector<Task> tasks;
    std::vector<std::string> outcomes;
    const bool isCall = bridge.handleMessage(
        c.message, [&tasks](Task task) { tasks.push_back(std::move(task)); },
        [&outcomes](std::int64_t id, const std::string* rejection) {
          outcomes.push_back(std::to_string(id) + " " + (rejection ? *rejection : "resolved"));
        });
    // A plain range loop will do here, since this host function queues nothing while the tasks
    // run.
    for (const Task& task : tasks) task();
    // For a dropped message the return value must be false and nothing may be settled. The other
    // checks would read the null `outcome`, hence the `continue`.
    if (c.outcome == nullptr) {
      EXPECT_FALSE(isCall);
      EXPECT_TRUE(outcomes.empty());
      EXPECT_TRUE(calls.empty());
      continue;
    }
    EXPECT_TRUE(isCall);
    // A list of exactly one entry, such as "12 resolved", also proves that the call was settled
    // once and not twice.
    EXPECT_EQ(outcomes, std::vector<std::string>{std::string(c.id) + " " + c.outcome});
    if (c.received.empty()) {
      EXPECT_TRUE(calls.empty());
    } else {
      EXPECT_EQ(calls, std::vector<std::vector<std::string>>{c.received});
    }
  }
}

// A channel that answers each message gets the same outcomes, without the call's id.
TEST(PageBridge, AnswersThroughTheChannelAfterTheFunctionsOwnTasks) {
  struct Case {
    const char* args;
    const char* answer;  // "resolved" or the rejection text
  } cases[] = {
      {R"(["https://a.example"])", "resolved"},
      {R"([])", "function arguments mismatch"},
      {R"([42])", "[json.exception.type_error.302] type must be string, but is number"},
  };
  for (const auto& c : cases) {
    BridgeFixture f;
    // The message carries id 0 and the settle callback ignores the id it gets, as a channel that
    // answers the message itself needs none.
    const bool isCall = f.bridge.handleMessage(
        std::string(R"({"id":0,"name":"teskOpenExternal","args":)") + c.args + "}",
        [&f](Task task) { f.tasks.push_back(std::move(task)); },
        [&f](std::int64_t, const std::string* rejection) { f.ui.push_back(rejection ? *rejection : "resolved"); });
    EXPECT_TRUE(isCall);
    for (std::size_t i = 0; i < f.tasks.size(); ++i) f.tasks[i]();
    // The function ran exactly in the rows that resolve; for those its own task is expected in
    // front of the answer.
    const bool ran = std::string(c.answer) == "resolved";
    std::vector<std::string> expected = {c.answer};
    if (ran) expected.insert(expected.begin(), "task of the host function");
    EXPECT_EQ(f.ui, expected) << c.args;
  }
  BridgeFixture f;
  // False and an empty task list go together: with nothing posted, the settle callback is not
  // called later either.
  EXPECT_FALSE(f.bridge.handleMessage(
      "not json", [&f](Task task) { f.tasks.push_back(std::move(task)); }, [](std::int64_t, const std::string*) {}));
  EXPECT_TRUE(f.tasks.empty());
}

TEST(PageBridge, BindsANameOnce) {
  PageBridge bridge;
  // An empty report means bound. The second `f` must be refused, and so must a null function, even
  // under the unused name `g`.
  EXPECT_EQ(bridge.bind("f", {0, [](const std::vector<std::string>&) {}}), "");
  EXPECT_NE(bridge.bind("f", {0, [](const std::vector<std::string>&) {}}), "");
  EXPECT_NE(bridge.bind("g", {0, nullptr}), "");
}

// The one stub in a real JavaScript engine, over both kinds of channel: what it posts
// and what the page's promises end with.
TEST(BindingScript, RunsOverBothChannelsInAJavaScriptEngine) {
  const std::string mismatch = "function arguments mismatch";
  const std::string unbound = "function not bound";
  // The settle scripts come out of call order, and include a second one for id 1 with the opposite
  // outcome and one for id 99, which no call has. Neither of these may change a promise.
  const nlohmann::json input = {
      {"stubs",
       {buildBindingScript("teskOpenExternal", "function (m) { return window.__post(m); }"),
        buildBindingScript("teskSplashComplete", "function (m) { return window.__post(m); }")}},
      {"settles",
       {buildSettleScript(2, &mismatch), buildSettleScript(1, nullptr), buildSettleScript(3, &unbound),
        buildSettleScript(1, &mismatch), buildSettleScript(99, nullptr)}},
  };
  // The process id in the name keeps test processes that run at the same time from overwriting
  // each other's input.
  const auto file = std::filesystem::temp_directory_path() / ("page-bridge-" + std::to_string(::getpid()) + ".json");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // node opens it.
  std::ofstream(file, std::ios::binary) << input.dump();
  std::string output;
  {
    const std::string command = std::string(LARKSPAN_NODE) + " " + LARKSPAN_BRIDGE_HARNESS + " " + file.string();
    // The pipe's owner calls pclose at the end of the block, which waits for node to exit; only
    // then is its input file removed.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::array<char, 4096> buffer;
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe.get())) output.append(buffer.data(), n);
  }
  std::filesystem::remove(file);
  // Parsing without exceptions turns broken output into a discarded value, so the assertion can
  // print what the harness really wrote.
  const auto report = nlohmann::json::parse(output, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << output;
  using nlohmann::json;
  const json resolved = {{"outcome", "resolved"}, {"value", nullptr}};
  // The type is compared too: the page must get the rejection as a plain string, not as an Error
  // object.
  const auto rejected = [](const std::string& text) {
    return json{{"outcome", "rejected"}, {"type", "string"}, {"value", text}};
  };

  const json& settled = report["settledByScript"];
  EXPECT_EQ(settled["posted"], json({R"({"id":1,"name":"teskOpenExternal","args":["https://a.example"]})",
                                     R"({"id":2,"name":"teskOpenExternal","args":[]})",
                                     R"({"id":3,"name":"teskSplashComplete","args":[]})"}))
      << "one id per call, counted across the names; an argument JSON cannot carry is never posted";
  // Five outcomes against three posted messages: the last two calls fail in the page. The size is
  // asserted first because the lines below index into the list.
  ASSERT_EQ(settled["outcomes"].size(), 5u);
  EXPECT_EQ(settled["outcomes"][0], resolved) << "a second settle of id 1 changed nothing";
  EXPECT_EQ(settled["outcomes"][1], rejected(mismatch));
  EXPECT_EQ(settled["outcomes"][2], rejected(unbound));
  EXPECT_EQ(settled["outcomes"][3]["outcome"], "rejected") << "a BigInt argument";
  EXPECT_EQ(settled["outcomes"][4]["outcome"], "rejected") << "a channel that throws rejects, never throws";
  EXPECT_EQ(settled["pendingLeft"], 0) << "settled calls left in the table";

  const json& answered = report["answeredByChannel"];
  // The first call still carries id 1, as the stub cannot yet know that the channel answers. Calls
  // after that answer carry 0.
  EXPECT_EQ(answered["posted"], json({R"({"id":1,"name":"teskOpenExternal","args":["https://a.example"]})",
                                      R"({"id":0,"name":"teskOpenExternal","args":[]})",
                                      R"({"id":0,"name":"teskSplashComplete","args":[]})"}))
      << "once the channel answered, calls need no id";
  EXPECT_EQ(answered["outcomes"], json({resolved, rejected(mismatch), rejected("no answer from the host")}));
  EXPECT_EQ(answered["pendingLeft"], 0);

  const json& overridden = report["pageOverrides"];
  EXPECT_EQ(overridden["posted"], json({R"({"id":1,"name":"teskOpenExternal","args":["https://a.example/\ud83d"]})",
                                        R"({"id":2,"name":"teskOpenExternal","args":[null]})"}))
      << "a page's own JSON.stringify or toJSON changed what the stub posts";
  EXPECT_EQ(overridden["outcomes"], json({resolved, rejected(mismatch)})) << "a page's own Promise broke the stub";
}

}  // namespace
}  // namespace larkspan
