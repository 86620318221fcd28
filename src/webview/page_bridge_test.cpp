#include "webview/page_bridge.h"

#include <gtest/gtest.h>

#include <vector>

namespace larkspan {
namespace {

// A bridge with one text function that records its calls, and the UI thread's queue
// as a list of posted tasks.
struct BridgeFixture {
  PageBridge bridge;
  std::vector<std::vector<std::string>> calls;
  std::vector<std::string> ui;  // what ran on the UI thread, in order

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
    for (std::size_t i = 0; i < tasks.size(); ++i) tasks[i]();
    tasks.clear();
  }
  std::vector<Task> tasks;
};

std::string resolved(int id) { return "window.__lkBridge && window.__lkBridge.settle(" + std::to_string(id) + ", true, null);"; }
std::string rejected(int id, const std::string& text) {
  return "window.__lkBridge && window.__lkBridge.settle(" + std::to_string(id) + ", false, \"" + text + "\");";
}

TEST(PageBridge, DecodesTextArgumentsAndSettlesAfterTheFunctionsOwnTasks) {
  struct Case {
    const char* args;
    std::vector<std::string> received;  // empty: the function must not run
    std::string settlement;
  } cases[] = {
      {R"(["https://a.example"])", {"https://a.example"}, resolved(7)},
      {R"([null])", {""}, resolved(7)},
      {R"([""])", {""}, resolved(7)},
      {R"(["\u0000x"])", {std::string("\0x", 2)}, resolved(7)},
      {R"([])", {}, rejected(7, "function arguments mismatch")},
      {R"(["a", "b"])", {}, rejected(7, "function arguments mismatch")},
      {R"([42])", {}, rejected(7, "[json.exception.type_error.302] type must be string, but is number")},
      {R"([true])", {}, rejected(7, "[json.exception.type_error.302] type must be string, but is boolean")},
      {R"([["x"]])", {}, rejected(7, "[json.exception.type_error.302] type must be string, but is array")},
      {R"([{"a":1}])", {}, rejected(7, "[json.exception.type_error.302] type must be string, but is object")},
  };
  for (const auto& c : cases) {
    BridgeFixture f;
    f.send(std::string(R"({"id":7,"name":"teskOpenExternal","args":)") + c.args + "}");
    SCOPED_TRACE(c.args);
    if (c.received.empty()) {
      EXPECT_TRUE(f.calls.empty());
      EXPECT_EQ(f.ui, std::vector<std::string>{c.settlement});
    } else {
      EXPECT_EQ(f.calls, std::vector<std::vector<std::string>>{c.received});
      EXPECT_EQ(f.ui, (std::vector<std::string>{"task of the host function", c.settlement}));
    }
  }
}

TEST(PageBridge, DropsWhatNoStubSends) {
  for (const char* message : {"", "not json", "[]", "null", R"({"id":"1","name":"teskOpenExternal","args":[]})",
                              R"({"id":1,"name":5,"args":[]})", R"({"id":1,"name":"teskOpenExternal","args":{}})",
                              R"({"id":1.5,"name":"teskOpenExternal","args":["x"]})", "{\"id\":1,\"name\":\"\xFF\"}"}) {
    BridgeFixture f;
    f.send(message);
    EXPECT_TRUE(f.calls.empty()) << message;
    EXPECT_TRUE(f.ui.empty()) << message;
  }
  BridgeFixture f;
  f.send(R"({"id":3,"name":"teskNothing","args":[]})");
  EXPECT_EQ(f.ui, std::vector<std::string>{rejected(3, "function not bound")});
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
    const bool isCall = f.bridge.handleMessage(
        std::string(R"({"id":0,"name":"teskOpenExternal","args":)") + c.args + "}",
        [&f](Task task) { f.tasks.push_back(std::move(task)); },
        [&f](std::int64_t, const std::string* rejection) { f.ui.push_back(rejection ? *rejection : "resolved"); });
    EXPECT_TRUE(isCall);
    for (std::size_t i = 0; i < f.tasks.size(); ++i) f.tasks[i]();
    const bool ran = std::string(c.answer) == "resolved";
    std::vector<std::string> expected = {c.answer};
    if (ran) expected.insert(expected.begin(), "task of the host function");
    EXPECT_EQ(f.ui, expected) << c.args;
  }
  BridgeFixture f;
  EXPECT_FALSE(f.bridge.handleMessage("not json", [&f](Task task) { f.tasks.push_back(std::move(task)); },
                                      [](std::int64_t, const std::string*) {}));
  EXPECT_TRUE(f.tasks.empty());
}

TEST(PageBridge, BindsANameOnce) {
  PageBridge bridge;
  EXPECT_EQ(bridge.bind("f", {0, [](const std::vector<std::string>&) {}}), "");
  EXPECT_NE(bridge.bind("f", {0, [](const std::vector<std::string>&) {}}), "");
  EXPECT_NE(bridge.bind("g", {0, nullptr}), "");
}

}  // namespace
}  // namespace larkspan
