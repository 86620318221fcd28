#include "webview/window_shell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace larkspan {
namespace {

// An engine that records its hooks, and whose UI thread is the test: a wake-up is
// counted and the test runs the queue when it likes.
class RecordingEngine final : public WindowShell {
 public:
  RecordingEngine() : WindowShell("post") {}

  NativeHandle nativeHandle() override { return 1; }
  void runMessageLoop() override {}
  void closeWindow() override {}

  using WindowShell::askPermission;
  std::string downloadFolder() const { return downloads().folder; }
  std::vector<std::string> notificationOrigins() const { return permissions().notificationOrigins; }
  using WindowShell::equipSecondWindow;
  using WindowShell::keepPlacement;
  using WindowShell::opensSecondWindow;
  using WindowShell::PageReply;
  using WindowShell::receivePageMessage;
  using WindowShell::replayDocumentScripts;
  using WindowShell::runQueuedTasks;
  using WindowShell::secondWindowSize;

  std::vector<std::string> hooks;
  std::vector<std::string> scripts;  // added at document start, in order
  int wakeUps = 0;
  bool takesScripts = true;
  std::vector<MonitorArea> monitors;
  std::optional<SavedPlacement> placement;  // what currentPlacement answers

 private:
  bool createView(const WindowOptions& options) override {
    hooks.push_back("createView " + options.title);
    return true;
  }
  void wakeUiThread() override { ++wakeUps; }
  void resizeWindow(int width, int height, SizeHint) override {
    hooks.push_back("resizeWindow " + std::to_string(width) + "x" + std::to_string(height));
  }
  bool addScriptAtDocumentStart(const std::string& script, bool topFrameOnly) override {
    hooks.push_back(topFrameOnly ? "script top frame" : "script all frames");
    scripts.push_back(script);
    return takesScripts;
  }
  void loadString(const std::string& html) override { hooks.push_back("loadString " + html); }
  void navigateTo(const std::string& url) override { hooks.push_back("navigateTo " + url); }
  void runScript(const std::string& script) override { hooks.push_back("runScript " + script); }
  void loadErrorPage(const std::string& html, const std::string& failedUrl) override {
    hooks.push_back("loadErrorPage " + failedUrl + " " + html);
  }
  void reloadView() override { hooks.push_back("reloadView"); }
  std::vector<MonitorArea> monitorAreas() override { return monitors; }
  void applyPlacement(const RestoredPlacement& p) override {
    hooks.push_back("applyPlacement " + std::to_string(p.normal.left) + "," + std::to_string(p.normal.top) + " " +
                    std::to_string(p.normal.width) + "x" + std::to_string(p.normal.height) +
                    (p.maximised ? " maximised" : ""));
  }
  std::optional<SavedPlacement> currentPlacement() override {
    hooks.push_back("currentPlacement");
    return placement;
  }
  void raiseWindow() override { hooks.push_back("raiseWindow"); }
};

// The splash page, which may always call.
const PageSender kSplash{true, true, "about:blank"};

// A host function that queues a task of its own, as the hand-off does.
HostFunction queuingFunction(RecordingEngine& engine) {
  return {1, [&engine](const std::vector<std::string>& arguments) {
            engine.hooks.push_back("host " + arguments[0]);
            engine.postToUiThread([&engine] { engine.hooks.push_back("task of the host function"); });
          }};
}

TEST(WindowShell, OperationsReachTheirHooks) {
  RecordingEngine engine;
  WindowOptions options;
  options.title = "Larkspan";
  ASSERT_TRUE(engine.open(options));
  engine.setSize(1024, 680, SizeHint::minimum);
  engine.addDocumentScript("init");
  engine.loadHtml("<p>");
  engine.navigate("https://a.example/");
  engine.executeScript("reload");
  EXPECT_EQ(engine.hooks,
            (std::vector<std::string>{"createView Larkspan", "resizeWindow 1024x680", "script all frames",
                                      "loadString <p>", "navigateTo https://a.example/", "runScript reload"}));
}

TEST(WindowShell, BindingAddsTheOneStubForTheTopFrameOnly) {
  RecordingEngine engine;
  EXPECT_EQ(engine.bindFunction("teskOpenExternal", queuingFunction(engine)), "");
  EXPECT_EQ(engine.hooks, std::vector<std::string>{"script top frame"});
  EXPECT_EQ(engine.scripts, std::vector<std::string>{buildBindingScript("teskOpenExternal", "post")});

  EXPECT_NE(engine.bindFunction("teskOpenExternal", queuingFunction(engine)), "") << "a name is bound once";
  engine.takesScripts = false;
  EXPECT_EQ(engine.bindFunction("teskSplashComplete", {0, [](const std::vector<std::string>&) {}}),
            "the browser did not take the binding's document script");
  EXPECT_EQ(engine.scripts.size(), 2u) << "a refused binding is not added twice";
}

// A browser made anew gets what the old one took, in order: the stubs for the top frame,
// the document scripts for all frames; nothing the old one refused.
TEST(WindowShell, ReplaysTheDocumentScriptsItWasGiven) {
  RecordingEngine engine;
  EXPECT_EQ(engine.bindFunction("teskOpenExternal", queuingFunction(engine)), "");
  engine.addDocumentScript("init");
  engine.takesScripts = false;
  engine.addDocumentScript("refused");
  engine.takesScripts = true;
  engine.hooks.clear();
  const std::vector<std::string> given(engine.scripts.begin(), engine.scripts.begin() + 2);
  engine.scripts.clear();
  EXPECT_TRUE(engine.replayDocumentScripts());
  EXPECT_EQ(engine.hooks, (std::vector<std::string>{"script top frame", "script all frames"}));
  EXPECT_EQ(engine.scripts, given);
  engine.takesScripts = false;
  EXPECT_FALSE(engine.replayDocumentScripts()) << "a browser that refuses one is no browser to use";
}

// Both ways a call is answered come after every task the host function queued.
TEST(WindowShell, SettlesACallAfterTheHostFunctionsOwnTasks) {
  const std::string settle = "runScript window.__lkBridge && window.__lkBridge.settle(";
  struct Case {
    bool replies;
    const char* message;
    std::vector<std::string> expected;
  } cases[] = {
      {false,
       R"({"id":5,"name":"teskOpenExternal","args":["x"]})",
       {"host x", "task of the host function", settle + "5, true, null);"}},
      {false, R"({"id":6,"name":"teskNothing","args":[]})", {settle + "6, false, \"function not bound\");"}},
      {true,
       R"({"id":0,"name":"teskOpenExternal","args":["x"]})",
       {"host x", "task of the host function", "reply resolved"}},
      {true, R"({"id":0,"name":"teskOpenExternal","args":[]})", {"reply function arguments mismatch"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    RecordingEngine engine;
    EXPECT_EQ(engine.bindFunction("teskOpenExternal", queuingFunction(engine)), "");
    engine.hooks.clear();
    RecordingEngine::PageReply reply;
    if (c.replies) {
      reply = [&engine](const std::string* rejection) {
        engine.hooks.push_back("reply " + (rejection ? *rejection : std::string("resolved")));
      };
    }
    EXPECT_TRUE(engine.receivePageMessage(c.message, kSplash, reply));
    engine.runQueuedTasks();
    EXPECT_EQ(engine.hooks, c.expected);
  }
}

class RecordingLog final : public EventLog {
 public:
  void write(LogLevel, std::string_view area, std::string_view message) override {
    lines.push_back(std::string(area) + ": " + std::string(message));
  }
  std::vector<std::string> lines;
};

// Only the shell's own pages and the application's top-frame documents call the host;
// any other sender's call is rejected like a call of an unbound name, on both ways of
// settling, and runs nothing.
TEST(WindowShell, AnswersOnlyTheApplicationsPagesAndItsOwn) {
  struct Case {
    PageSender sender;
    bool mayCall;
    const char* fault;  // what an engine or base that got this row wrong would do
  } cases[] = {
      {{true, true, "about:blank"}, true, "refuses the splash"},
      {{true, true, ""}, true, "needs a URL of the shell's page"},
      {{false, true, "https://app.example/chart?x=1"}, true, "refuses the application"},
      {{false, true, "HTTPS://APP.example:443/"}, true, "compares the origin as written"},
      {{false, true, "https://evil.example/"}, false, "lets another site call"},
      {{false, true, "http://app.example/"}, false, "ignores the scheme"},
      {{false, true, "https://app.example:8443/"}, false, "ignores the port"},
      {{false, true, "https://app.example.evil.example/"}, false, "matches a prefix of the host"},
      {{false, true, "https://u@app.example/"}, false, "lets user info through"},
      {{false, false, "https://app.example/"}, false, "lets a frame call"},
      {{false, true, ""}, false, "lets an unknown document call"},
      {{false, true, "about:blank"}, false, "takes about:blank for a shell page"},
      {{false, false, "about:srcdoc"}, false, "takes a frame's srcdoc for a shell page"},
  };
  const std::string settle = "runScript window.__lkBridge && window.__lkBridge.settle(";
  for (const auto& c : cases) {
    for (const bool replies : {false, true}) {
      SCOPED_TRACE(std::string(c.fault) + (replies ? ", answered by the channel" : ", settled by script"));
      RecordingEngine engine;
      const auto log = std::make_shared<RecordingLog>();
      WindowOptions options;
      options.appOrigin = "https://app.example";
      options.log = log;
      ASSERT_TRUE(engine.open(options));
      EXPECT_EQ(engine.bindFunction("teskOpenExternal", queuingFunction(engine)), "");
      engine.hooks.clear();
      RecordingEngine::PageReply reply;
      if (replies) {
        reply = [&engine](const std::string* rejection) {
          engine.hooks.push_back("reply " + (rejection ? *rejection : std::string("resolved")));
        };
      }
      const char* message = replies ? R"({"id":0,"name":"teskOpenExternal","args":["x"]})"
                                    : R"({"id":7,"name":"teskOpenExternal","args":["x"]})";
      EXPECT_TRUE(engine.receivePageMessage(message, c.sender, reply));
      engine.runQueuedTasks();
      std::vector<std::string> expected;
      if (c.mayCall) {
        expected = {"host x", "task of the host function", replies ? "reply resolved" : settle + "7, true, null);"};
      } else {
        expected = {replies ? "reply not available on this page"
                            : settle + "7, false, \"not available on this page\");"};
      }
      EXPECT_EQ(engine.hooks, expected);
      EXPECT_EQ(log->lines.size(), c.mayCall ? 0u : 1u);
    }
  }
  // One window, every sender in turn and then once more: what was judged of the last
  // caller never answers for the next one.
  RecordingEngine engine;
  WindowOptions options;
  options.appOrigin = "https://app.example";
  ASSERT_TRUE(engine.open(options));
  EXPECT_EQ(engine.bindFunction("teskOpenExternal", queuingFunction(engine)), "");
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.fault) + ", after another sender");
      engine.hooks.clear();
      std::string outcome;
      EXPECT_TRUE(engine.receivePageMessage(R"({"id":0,"name":"teskOpenExternal","args":["x"]})", c.sender,
                                            [&outcome](const std::string* rejection) {
                                              outcome = rejection ? *rejection : "resolved";
                                            }));
      engine.runQueuedTasks();
      EXPECT_EQ(outcome, c.mayCall ? "resolved" : "not available on this page");
    }
  }
}

// The refusal comes first: a foreign page learns nothing of the names or their
// parameters, and what is no call stays unanswered.
TEST(WindowShell, ARefusedSenderLearnsNothingOfTheBindings) {
  RecordingEngine engine;
  WindowOptions options;
  options.appOrigin = "https://app.example";
  ASSERT_TRUE(engine.open(options));
  EXPECT_EQ(engine.bindFunction("teskOpenExternal", queuingFunction(engine)), "");
  engine.hooks.clear();
  const PageSender foreign{false, true, "https://evil.example/"};
  std::vector<std::string> answers;
  const auto record = [&answers](const std::string* rejection) { answers.push_back(rejection ? *rejection : "null"); };
  EXPECT_TRUE(engine.receivePageMessage(R"({"id":0,"name":"teskNothing","args":[]})", foreign, record));
  EXPECT_TRUE(engine.receivePageMessage(R"({"id":0,"name":"teskOpenExternal","args":[]})", foreign, record));
  EXPECT_FALSE(engine.receivePageMessage("{}", foreign, record));
  engine.runQueuedTasks();
  EXPECT_EQ(answers, (std::vector<std::string>{"not available on this page", "not available on this page"}));
  EXPECT_TRUE(engine.hooks.empty());

  // A window opened without the application's origin answers its own pages alone.
  RecordingEngine bare;
  ASSERT_TRUE(bare.open({}));
  EXPECT_EQ(bare.bindFunction("teskOpenExternal", queuingFunction(bare)), "");
  answers.clear();
  bare.receivePageMessage(R"({"id":0,"name":"teskOpenExternal","args":["x"]})", {false, true, "https://app.example/"},
                          record);
  bare.receivePageMessage(R"({"id":0,"name":"teskOpenExternal","args":["y"]})", {true, true, "about:blank"}, record);
  bare.runQueuedTasks();
  EXPECT_EQ(answers, (std::vector<std::string>{"not available on this page", "null"}));
}

TEST(WindowShell, DropsWhatIsNoCall) {
  RecordingEngine engine;
  EXPECT_EQ(engine.bindFunction("teskOpenExternal", queuingFunction(engine)), "");
  engine.hooks.clear();
  EXPECT_FALSE(engine.receivePageMessage("not json", kSplash));
  EXPECT_FALSE(engine.receivePageMessage("{}", kSplash, [](const std::string*) { FAIL() << "answered"; }));
  engine.runQueuedTasks();
  EXPECT_TRUE(engine.hooks.empty());
  EXPECT_EQ(engine.wakeUps, 0);
}

// Decides every permission with `grants`, and counts what it decides.
class PermissionDelegate final : public WindowDelegate {
 public:
  void decidePermission(const PermissionRequest& request, PermissionAnswer answer) override {
    ++decided;
    askers.push_back(request.window);
    answer(true);
  }
  int decided = 0;
  std::vector<std::uintptr_t> askers;
};

// A request without a delegate, or one that names no permission, must not reach the
// page as granted; one that goes on names this window as its asker.
TEST(WindowShellPermissions, DeniedWithoutADelegateAndWithoutKinds) {
  RecordingEngine engine;
  std::vector<bool> answers;
  const auto record = [&answers](bool granted) { answers.push_back(granted); };
  engine.askPermission({"https://app.example", {PermissionKind::camera}}, record);

  const auto delegate = std::make_shared<PermissionDelegate>();
  engine.setDelegate(delegate);
  engine.askPermission({"https://app.example", {}}, record);
  engine.askPermission({"https://app.example", {PermissionKind::camera}}, record);
  EXPECT_EQ(answers, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(delegate->decided, 1);
  EXPECT_EQ(delegate->askers, std::vector<std::uintptr_t>{1});
}

// Opens every request and records what it is asked, into `log`; a second window gets
// a delegate of the same kind, with its downloads.
class RecordingDelegate final : public WindowDelegate {
 public:
  explicit RecordingDelegate(std::vector<std::string>& log) : log_(log) {}
  DownloadSettings downloads() override { return {"/downloads", {}, {}, {}, {}}; }
  std::vector<std::string> notificationOrigins() override { return {"https://app.example"}; }
  bool opensProgramWindow(const NewWindowRequest& request) override {
    log_.push_back("asked " + request.url);
    return true;
  }
  PixelSize secondWindowSize(const NewWindowFeatures& features) override { return {features.width.value_or(1), 2}; }
  std::shared_ptr<WindowDelegate> secondWindowOpened(WebViewWindow& window) override {
    log_.push_back("opened " + std::to_string(static_cast<RecordingEngine&>(window).scripts.size()) + " scripts");
    return std::make_shared<RecordingDelegate>(log_);
  }

 private:
  std::vector<std::string>& log_;
};

// A second window is the same hooks: it takes the opener's bindings and document
// scripts in their order, before the opener's delegate sees it opened, and then the
// delegate that one gives it.
TEST(WindowShell, ASecondWindowGetsEveryBindingScriptAndThePolicy) {
  std::vector<std::string> log;
  RecordingEngine opener;
  WindowOptions options;
  options.appOrigin = "https://app.example";
  ASSERT_TRUE(opener.open(options));
  opener.hooks.clear();
  EXPECT_FALSE(opener.opensSecondWindow({"https://app.example/"})) << "no delegate: every request is dropped";
  EXPECT_EQ(opener.bindFunction("teskOpenExternal", queuingFunction(opener)), "");
  opener.addDocumentScript("init");
  EXPECT_EQ(opener.bindFunction("teskSplashComplete", {0, [](const std::vector<std::string>&) {}}), "");
  opener.setDelegate(std::make_shared<RecordingDelegate>(log));
  EXPECT_TRUE(opener.opensSecondWindow({"https://app.example/chart"}));
  EXPECT_EQ(opener.secondWindowSize({700, std::nullopt}), (PixelSize{700, 2}));

  const auto second = std::make_shared<RecordingEngine>();
  EXPECT_TRUE(opener.equipSecondWindow(second));
  EXPECT_EQ(second->scripts, opener.scripts);
  EXPECT_EQ(second->hooks, (std::vector<std::string>{"script top frame", "script all frames", "script top frame"}));
  EXPECT_EQ(log, (std::vector<std::string>{"asked https://app.example/chart", "opened 3 scripts"}));
  EXPECT_EQ(second->downloadFolder(), "/downloads");
  EXPECT_EQ(second->notificationOrigins(), std::vector<std::string>{"https://app.example"});

  // Its page's calls reach the same host functions, settled in its own page.
  opener.hooks.clear();
  second->hooks.clear();
  EXPECT_TRUE(second->receivePageMessage(R"({"id":3,"name":"teskOpenExternal","args":["x"]})",
                                         {false, true, "https://app.example/chart"}));
  second->runQueuedTasks();
  opener.runQueuedTasks();
  EXPECT_EQ(opener.hooks, (std::vector<std::string>{"host x", "task of the host function"}));
  EXPECT_EQ(second->hooks,
            std::vector<std::string>{"runScript window.__lkBridge && window.__lkBridge.settle(3, true, null);"});
  EXPECT_TRUE(second->opensSecondWindow({"https://app.example/third"})) << "it opens windows as its opener does";

  // It judges senders by its opener's origin.
  std::vector<std::string> answers;
  const auto record = [&answers](const std::string* rejection) { answers.push_back(rejection ? *rejection : "null"); };
  second->receivePageMessage(R"({"id":0,"name":"teskSplashComplete","args":[]})",
                             {false, true, "https://app.example/chart"}, record);
  second->receivePageMessage(R"({"id":0,"name":"teskSplashComplete","args":[]})",
                             {false, true, "https://evil.example/"}, record);
  second->runQueuedTasks();
  EXPECT_EQ(answers, (std::vector<std::string>{"null", "not available on this page"}));

  // A browser made anew for it replays them too.
  second->scripts.clear();
  EXPECT_TRUE(second->replayDocumentScripts());
  EXPECT_EQ(second->scripts, opener.scripts);

  const auto refusing = std::make_shared<RecordingEngine>();
  refusing->takesScripts = false;
  EXPECT_FALSE(opener.equipSecondWindow(refusing));
}

}  // namespace
}  // namespace larkspan

namespace larkspan {
namespace {

TEST(WindowShell, TheMainWindowKeepsItsPlacementFromCloseToStart) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "larkspan-window-shell-placement";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const MonitorArea screen{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true};
  WindowOptions options;
  options.userDataFolder = folder.string();
  options.keepsPlacement = true;
  {
    RecordingEngine engine;
    ASSERT_TRUE(engine.open(options));
    engine.monitors = {screen};
    // A first start: no file, the window stays where setSize put it.
    engine.restorePlacement();
    engine.placement = describePlacement({100, 80, 1200, 700}, true, screen, true);
    engine.keepPlacement();
    engine.keepPlacement();  // the close and the destruction may both report it
    EXPECT_EQ(engine.hooks, (std::vector<std::string>{"createView ", "currentPlacement"}));
  }
  {
    // Closed during the browser's start, before its place was put back: the window
    // stands at the first placement, which must not replace the user's.
    RecordingEngine starting;
    ASSERT_TRUE(starting.open(options));
    starting.monitors = {screen};
    starting.placement = describePlacement({460, 140, 1440, 900}, false, screen, true);
    starting.keepPlacement();
    EXPECT_EQ(starting.hooks, (std::vector<std::string>{"createView "}));
  }
  RecordingEngine next;
  ASSERT_TRUE(next.open(options));
  next.monitors = {screen};
  next.setSize(1024, 680, SizeHint::minimum);
  next.restorePlacement();
  EXPECT_EQ(next.hooks, (std::vector<std::string>{"createView ", "resizeWindow 1024x680",
                                                  "applyPlacement 100,80 1200x700 maximised"}));
  // A window that keeps nothing (a second window) neither reads nor writes.
  RecordingEngine second;
  WindowOptions plain = options;
  plain.keepsPlacement = false;
  ASSERT_TRUE(second.open(plain));
  second.monitors = {screen};
  second.restorePlacement();
  second.keepPlacement();
  EXPECT_EQ(second.hooks, (std::vector<std::string>{"createView "}));
  std::filesystem::remove_all(folder);
}

TEST(WindowShell, BringToFrontRaisesTheWindow) {
  RecordingEngine engine;
  ASSERT_TRUE(engine.open({}));
  engine.bringToFront();
  EXPECT_EQ(engine.hooks.back(), "raiseWindow");
}

}  // namespace
}  // namespace larkspan
