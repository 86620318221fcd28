/*
 * Runs the whole launch sequence against fakes and checks which calls it makes, in what order and
 * with what values. A fixture builds the services, and its fakes write their calls as text lines
 * into one journal shared by the desktop, the windows and the services. The tests set the
 * fixture's fields first, run the sequence, then compare the journal, the captured window options
 * or the log. What would run later in the program, the one-shot timer's task, the polling task and
 * the tasks posted to the window, is kept and run by hand, so a test decides when it happens. A
 * second group of tests acts from inside the fake message loop, for later starts, the session's
 * end and the start link.
 */
#include "main/launch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "main/notification_script.h"
#include "main/testing/test_fakes.h"

namespace larkspan {
namespace {

using testing::FakeDesktop;
using testing::FakeWindow;
using testing::Journal;

// Distinct texts, so that a journal entry shows which prompt was put up and whether its Yes opened
// the download page.
constexpr std::string_view kMissing = "missing-runtime text";
constexpr std::string_view kFailure = "start-failure text";
constexpr std::string_view kLink = "https://go.example/fwlink/p/?LinkId=2124703";

// A response body over a string, read in pieces: with the text "null" and a buffer of 3 bytes,
// read gives 3, then 1, then 0, which marks the end.
class StringBody : public HttpBody {
 public:
  explicit StringBody(std::string text) : text_(std::move(text)) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, text_.size() - pos_);
    std::memcpy(buffer, text_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  bool failed() const override { return false; }

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

// Answers every version check with one record.
class RecordClient : public HttpClient {
 public:
  explicit RecordClient(std::string record) : record_(std::move(record)) {}
  // The body is made anew from record_ for each request, because reading moves a body's position:
  // a second check would otherwise find it already at its end.
  std::optional<HttpResponse> get(const HttpRequest&) override {
    return HttpResponse{200, std::make_unique<StringBody>(record_)};
  }

 private:
  std::string record_;
};

// Thrown by the scheduler's sleepUntil to leave the polling task at its first wait; a test that
// runs that task has to catch it.
struct StopPolling {};

// The fixture: fakes, settings and the tasks the launch hands out. Set the fields before run(),
// which copies some of them into the services. The journal is declared first because the desktop
// and the window below are initialised with it.
struct Launch {
  Journal journal;
  FakeDesktop desktop{journal};
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>(journal);
  // False makes each attempt fail with `failure`. Don't combine it with a cause that offers a
  // retry and a desktop that answers Yes: the launch would ask and try again without end.
  // failedStartsFirst is there for that case.
  bool windowComes = true;
  int failedStartsFirst = 0;                                       // starts that fail before the window comes
  WindowStartFailure failure = WindowStartFailure::browserFailed;  // when no window comes
  // As given to the latest createWindow call, a failed one included; it stays at its defaults when
  // the launch ends before a window is asked for.
  WindowOptions options;
  // The latest task given to the one-shot timer. First it is the splash page's fallback; a timer
  // started later by the recovery replaces it, so the same field then runs the recovery's task.
  Task fallback;
  // Kept here instead of being started on a thread; a test that wants a version check calls it.
  Task pollingTask;
  // The body of the version check's answer. The client copies it while the launch runs, so a
  // change after run() has no effect.
  std::string record = "null";
  std::shared_ptr<MemoryEventLog> log = std::make_shared<MemoryEventLog>();
  BuildSettings settings{
      " https://app.example/ ", " 42 ", "windows-exe", "Windows", kMissing, kFailure, kLink, "1.0.0"};

  // The services live no longer than this call, while the tests go on to fire events and tasks
  // afterwards. Whatever the launch needs by then it must have copied out of them, as the recovery
  // does with the timer function.
  int run() {
    LaunchServices services{
        desktop,
        [this](const WindowOptions& o, WindowStartFailure* why) -> std::shared_ptr<WebViewWindow> {
          journal.add("createWindow");
          // Kept before the outcome is decided, so that the options of a failed attempt can be
          // checked too.
          options = o;
          // The counter goes down by one per attempt: with 1, the first attempt fails (1 > 0) and
          // the second gets the window (0 > 0 is false). With windowComes false it is not touched.
          if (!windowComes || failedStartsFirst-- > 0) {
            *why = failure;
            return nullptr;
          }
          return window;
        },
        [this](std::chrono::nanoseconds delay, Task task) {
          // The delay is written in nanoseconds, so the fallback's 4 seconds appear as 4000000000.
          journal.add("startOneShotTimer " + std::to_string(delay.count()));
          fallback = std::move(task);
        },
        [this](std::chrono::seconds limit) -> std::unique_ptr<HttpClient> {
          journal.add("makeHttpClient " + std::to_string(limit.count()));
          return std::make_unique<RecordClient>(record);
        },
        PollScheduler{},
        "<link rel=preconnect href=\"__TESK_ORIGIN__\">fetch(\"__TESK_ORIGIN__/api/health\")",
    };
    // The members after the splash page keep their defaults unless set here: no start link, no
    // later starts, no session's end and no drain, so the launch skips those steps.
    services.log = log;
    services.pollScheduler.startTask = [this](Task task) {
      journal.add("startPollingTask");
      pollingTask = std::move(task);
    };
    // A fixed wall-clock time, the same on each run of the tests; the steady clock below is the
    // real one.
    services.pollScheduler.unixSeconds = [] { return std::int64_t{1767000000}; };
    services.pollScheduler.now = [] { return std::chrono::steady_clock::now(); };
    services.pollScheduler.sleepUntil = [](std::chrono::steady_clock::time_point) { throw StopPolling{}; };
    return run(services);
  }
  int run(LaunchServices& services) { return runLaunchSequence(settings, services); }

  // Services for a test that drives the window itself: it always comes, and no timer,
  // version check or polling task runs.
  LaunchServices quietServices() {
    // windowComes, failedStartsFirst and options play no part with these services. The log is left
    // unset as well, so the launch discards its lines unless the test gives it one.
    LaunchServices services{
        desktop,
        [this](const WindowOptions&, WindowStartFailure*) -> std::shared_ptr<WebViewWindow> { return window; },
        [](std::chrono::nanoseconds, Task) {},
        [](std::chrono::seconds) -> std::unique_ptr<HttpClient> { return nullptr; },
        PollScheduler{},
        ""};
    services.pollScheduler.startTask = [](Task) {};
    return services;
  }

  // The window holds its delegate and bound functions, and these hold the window through the
  // recovery and the hand-off, a cycle of shared pointers that would keep all of them alive. The
  // tasks go first, since they can hold the same objects. This runs before the members are
  // destroyed, so the journal and the desktop are still there.
  ~Launch() {
    pollingTask = nullptr;
    fallback = nullptr;
    window->dropReferences();
  }
};

// The whole journal is compared, so a recorded call that is added, dropped or moved fails here.
// Calls the fakes do not record, such as the descriptions for the start line or the setting of the
// delegate, are not covered by this order.
TEST(LaunchSequence, RunsItsStepsInOrder) {
  Launch launch;
  EXPECT_EQ(launch.run(), 0);
  const std::string handle = std::to_string(FakeWindow::kHandle);
  EXPECT_EQ(launch.journal.entries(), (std::vector<std::string>{
                                          "isBrowserEngineInstalled",
                                          "setDefaultBrowserBackground",
                                          "resolveDataPath",
                                          "createWindow",
                                          "nativeHandle",
                                          "applyDarkTitleBar " + handle,
                                          "applyDarkWindowBackground " + handle,
                                          "setSize 1440x900 none",
                                          "setSize 1024x680 minimum",
                                          "restorePlacement",
                                          "resolveDownloadFolder",
                                          "bindFunction teskOpenExternal/1",
                                          "addDocumentScript",
                                          "addDocumentScript",
                                          "bindFunction teskSplashComplete/0",
                                          "loadHtml",
                                          "startOneShotTimer 4000000000",
                                          "makeHttpClient 8",
                                          "startPollingTask",
                                          "runMessageLoop",
                                          "closeWindow",
                                      }));
  const WindowOptions& o = launch.options;
  EXPECT_EQ(o.parentWindow, 0u);
  EXPECT_FALSE(o.developerMode);
  EXPECT_EQ(o.userDataFolder, "/profile");
  EXPECT_TRUE(o.autoFocus);
  EXPECT_EQ(o.title, "Larkspan");
  EXPECT_EQ(o.width, 1440u);
  EXPECT_EQ(o.height, 900u);
  EXPECT_TRUE(o.centre);
  EXPECT_TRUE(o.keepsPlacement);
  EXPECT_EQ(o.appOrigin, "https://app.example") << "the host functions answer the normalised origin";
  // The Vietnamese labels of the foreign-site notice: "Back to Larkspan" and, below, "not secure".
  EXPECT_EQ(o.foreignSite.returnLabel, "Quay lại Larkspan");
  EXPECT_EQ(o.foreignSite.insecureNote, "không bảo mật");
  // Just the beginning is checked here; the full entry URL is checked where the splash page hands
  // over.
  EXPECT_NE(o.appEntryUrl.find("https://app.example/?source="), std::string::npos);
  // The splash page gets the normalised origin in both places, and nothing else changes.
  EXPECT_EQ(launch.window->loadedHtml,
            "<link rel=preconnect href=\"https://app.example\">fetch(\"https://app.example/api/health\")");
  // The order counts: the init script is added first, the notification script second.
  ASSERT_EQ(launch.window->documentScripts.size(), 2u);
  EXPECT_NE(launch.window->documentScripts[0].find("\"https://app.example\" + \"/signals\""), std::string::npos);
  EXPECT_EQ(launch.window->documentScripts[1], buildNotificationScript("https://app.example"));
}

// The check for the engine comes before the browser background and the data folder are touched, so
// the prompt is the sole entry after it. Its owner is 0 because no window exists yet, and the exit
// status is 0 whichever answer is given.
TEST(LaunchSequence, MissingRuntimeShowsItsPromptAndStartsNothing) {
  for (bool yes : {true, false}) {
    Launch launch;
    launch.desktop.runtimeInstalled = false;
    launch.desktop.answer = yes;
    EXPECT_EQ(launch.run(), 0);
    std::vector<std::string> expected = {"isBrowserEngineInstalled",
                                         "showWarningConfirmDialog 0 Larkspan " + std::string(kMissing)};
    if (yes) expected.push_back("openExternalURL " + std::string(kLink));
    EXPECT_EQ(launch.journal.entries(), expected) << "no variable, no folder, no window";
  }
}

// With browserFailed, Yes opens the download page and does not try again: createWindow appears
// once for both answers, although windowComes would make a further attempt fail as well.
TEST(LaunchSequence, NoWindowShowsTheStartFailurePromptAndStartsNothing) {
  for (bool yes : {true, false}) {
    Launch launch;
    launch.windowComes = false;
    launch.desktop.answer = yes;
    EXPECT_EQ(launch.run(), 0);
    std::vector<std::string> expected = {"isBrowserEngineInstalled", "setDefaultBrowserBackground", "resolveDataPath",
                                         "createWindow",
                                         "showWarningConfirmDialog 0 Larkspan " + std::string(kFailure)};
    if (yes) expected.push_back("openExternalURL " + std::string(kLink));
    EXPECT_EQ(launch.journal.entries(), expected) << "a binding, timer or update service was started";
  }
}

// A cause the engine names gets its own question: Yes tries again where the user can
// remove the cause, opens the runtime's page for a damaged engine; without a text of
// its own (a platform that names none) the start-failure prompt stands.
TEST(LaunchSequence, AStartFailureOfANamedCauseAsksByItsCause) {
  // question is the text expected in the box; retries tells whether Yes leads to a second
  // createWindow. The rows without texts expect no retry even for the data folder, since the
  // start-failure prompt that stands in asks about the download page instead.
  struct Case {
    WindowStartFailure failure;
    bool withTexts;
    std::string_view question;
    bool retries;
  };
  const std::vector<Case> cases = {
      {WindowStartFailure::dataFolderDenied, true, "denied text", true},
      {WindowStartFailure::dataFolderInUse, true, "in-use text", true},
      {WindowStartFailure::diskFull, true, "disk-full text", true},
      {WindowStartFailure::engineBroken, true, "broken text", false},
      {WindowStartFailure::browserFailed, true, kFailure, false},
      {WindowStartFailure::dataFolderDenied, false, kFailure, false},
      {WindowStartFailure::engineBroken, false, kFailure, false},
  };
  for (const Case& c : cases) {
    for (bool yes : {true, false}) {
      Launch launch;
      if (c.withTexts) {
        launch.settings.dataFolderDeniedMessage = "denied text";
        launch.settings.dataFolderInUseMessage = "in-use text";
        launch.settings.diskFullMessage = "disk-full text";
        launch.settings.engineBrokenMessage = "broken text";
      }
      // One failed attempt and then the window, so that a retry ends in a running program and not
      // in the same question again.
      launch.failedStartsFirst = 1;
      launch.failure = c.failure;
      launch.desktop.answer = yes;
      EXPECT_EQ(launch.run(), 0);
      const std::string box = "showWarningConfirmDialog 0 Larkspan " + std::string(c.question);
      EXPECT_EQ(launch.journal.count(box), 1u) << c.question;
      // For the denied data folder, Yes gives two attempts, the failed one and the one that brings
      // the window; No gives one. For a damaged engine it is one either way.
      EXPECT_EQ(launch.journal.count("createWindow"), yes && c.retries ? 2u : 1u) << c.question << " yes=" << yes;
      // The handle is the first thing the launch asks of a window it got, so its presence in the
      // journal shows that the start went on.
      EXPECT_EQ(launch.journal.count("nativeHandle") > 0, yes && c.retries) << "the window that came runs";
      EXPECT_EQ(launch.journal.count("openExternalURL " + std::string(kLink)), yes && !c.retries ? 1u : 0u)
          << c.question;
    }
  }
}

// closedByUser leaves the loop before a question is chosen, so unlike the other failures it shows
// no box, and the exit status is still 0.
TEST(LaunchSequence, AWindowClosedWhileStartingEndsQuietly) {
  Launch launch;
  launch.windowComes = false;
  launch.failure = WindowStartFailure::closedByUser;
  EXPECT_EQ(launch.run(), 0);
  EXPECT_EQ(launch.journal.entries(),
            (std::vector<std::string>{"isBrowserEngineInstalled", "setDefaultBrowserBackground", "resolveDataPath",
                                      "createWindow"}))
      << "no prompt, and nothing started";
}

// The splash page's call and the timer's task lead to the same hand-off, which must navigate once
// however many of them arrive. The queue is run after both, so a second navigation waiting there
// would be counted too.
TEST(LaunchSequence, SplashCompletionAndFallbackNavigateOnceToTheEntryUrl) {
  Launch launch;
  launch.run();
  launch.window->functions.at("teskSplashComplete").run({});
  launch.fallback();
  launch.window->runTasks();
  EXPECT_EQ(launch.journal.count("navigate https://app.example/?source=windows-exe&wv=42&splash=native"), 1u);
}

// The first three inputs are dropped. The last has spaces before it, a line break after it and a
// space in its path: it is opened trimmed, with the inner space as %20. As the last journal entry
// it also shows that nothing was opened after it.
TEST(LaunchSequence, OpenExternalHandsOnlyValidatedSafeLinksToTheDesktop) {
  Launch launch;
  launch.run();
  const auto& open = launch.window->functions.at("teskOpenExternal");
  for (const char* text : {"", "javascript:alert(1)", "file:///etc/passwd", "  https://x.example/a b\n"})
    open.run({text});
  EXPECT_EQ(launch.journal.count("openExternalURLInBackground https://x.example/a%20b"), 1u);
  EXPECT_EQ(launch.journal.entries().back(), "openExternalURLInBackground https://x.example/a%20b");
}

// The launch reads the real clock for the limit, so the number opened depends on how long the loop
// takes, and the test checks a range instead of a fixed count.
TEST(LaunchSequence, AFloodOfPageLinksOpensOnlyWhatTheRateLimitLets) {
  Launch launch;
  launch.run();
  const auto& open = launch.window->functions.at("teskOpenExternal");
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 2000; ++i) open.run({"https://x.example/" + std::to_string(i)});
  // The cast cuts off the part of a second, which the extra 1 in the upper bound makes up for: a
  // loop of 2.7 seconds counts as 2 and allows up to 5 + 2 + 1 = 8 links.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  std::size_t opened = 0;
  // The comparison adds 1 or 0. The space at the end of the prefix keeps it to entries of the
  // background call.
  for (const std::string& entry : launch.journal.entries()) opened += entry.starts_with("openExternalURLInBackground ");
  EXPECT_GE(opened, 5u);
  EXPECT_LE(opened, 5u + static_cast<std::size_t>(seconds.count()) + 1) << "five at once, then one a second";
  EXPECT_EQ(launch.journal.count("openExternalURL https://x.example/0"), 0u) << "a page's link opened on the UI thread";
}

// The same version code reaches the entry URL and the update service: a record whose
// minimum is just above it makes an offer, one whose minimum equals it does not.
TEST(LaunchSequence, VersionCodeIsTheSameForEntryUrlAndUpdateService) {
  // The version on offer is 50 in both rounds, so the minimum alone decides: 42 equals the running
  // version and makes no offer, 43 is above it and does.
  for (int minimum : {42, 43}) {
    Launch launch;
    launch.record = R"({"exeAvailable": true, "exeUrl": "https://app.example/dl.exe", "exeVersionCode": 50,
                        "minExeVersionCode": )" +
                    std::to_string(minimum) + "}";
    launch.run();
    launch.window->functions.at("teskSplashComplete").run({});
    launch.window->runTasks();
    ASSERT_EQ(launch.journal.count("navigate https://app.example/?source=windows-exe&wv=42&splash=native"), 1u);
    // Run the polling task up to its first wait: the test's scheduler ends it there.
    ASSERT_TRUE(launch.pollingTask);
    try {
      launch.pollingTask();
    } catch (const StopPolling&) {
    }
    // Runs the tasks still queued on the window, so that a question posted there by the check is
    // in the journal before the search.
    launch.window->runTasks();
    bool offered = false;
    // rfind from position 0 tests the beginning of the entry. The start-up prompts begin with
    // "showWarningConfirmDialog" and do not match.
    for (const auto& entry : launch.journal.entries()) offered |= entry.rfind("showConfirmDialog", 0) == 0;
    EXPECT_EQ(offered, minimum == 43) << "minimum " << minimum;
  }
}

// The recovery gets the window's events and acts through the launch's services: its
// retries on the one-shot timer, then the UI thread; its question owned by the window.
TEST(LaunchSequence, WiresTheRecoveryToTheWindow) {
  // The splash hand-off is not run in this test: its timer task is replaced as soon as the
  // recovery starts a timer. The one navigation counted below is therefore the recovery's retry.
  Launch launch;
  launch.run();
  ASSERT_TRUE(launch.window->delegate);
  const std::string entry = "https://app.example/?source=windows-exe&wv=42&splash=native";
  launch.window->delegate->mainFrameLoadFailed(entry, LoadFailure::serverNotAnswering);
  // The first retry comes after 2 seconds, written in nanoseconds.
  EXPECT_EQ(launch.journal.entries().back(), "startOneShotTimer 2000000000");
  // The connection page's text for this kind of failure: "The server has not responded yet."
  EXPECT_NE(launch.window->errorPage.find("Máy chủ chưa phản hồi."), std::string::npos);
  launch.fallback();
  EXPECT_EQ(launch.journal.count("navigate " + entry), 0u) << "the timer's thread only posts";
  launch.window->runTasks();
  EXPECT_EQ(launch.journal.count("navigate " + entry), 1u);

  launch.window->delegate->pageUnresponsive(std::chrono::seconds(10));
  launch.fallback();
  launch.window->runTasks();
  // The question reads "The page is not responding. Do you want to reload the page?" and has the
  // main window as its owner, unlike the start-failure prompt below, whose owner is 0.
  EXPECT_EQ(launch.journal.count("showConfirmDialog " + std::to_string(FakeWindow::kHandle) +
                                 " Larkspan Trang không phản hồi.\n\nBạn có muốn tải lại trang không?"),
            1u);
  EXPECT_EQ(launch.journal.entries().back(), "reloadPage") << "the desktop's fake answers Yes";

  // With the browser lost for good, the prompt comes first and the window closes after it,
  // whichever answer is given; closing is what ends the message loop.
  launch.window->delegate->browserLost();
  EXPECT_EQ(launch.journal.count("showWarningConfirmDialog 0 Larkspan start-failure text"), 1u);
  EXPECT_EQ(launch.journal.entries().back(), "closeWindow");
}

// Downloads go to the desktop's folder with the core's texts, and the notice's button
// opens that folder through the desktop.
TEST(LaunchSequence, GivesTheWindowTheDownloadFolderAndItsNotice) {
  Launch launch;
  launch.run();
  ASSERT_TRUE(launch.window->delegate);
  const DownloadSettings downloads = launch.window->delegate->downloads();
  EXPECT_EQ(downloads.folder, "/home/user/Downloads");
  // The format is passed on with its %s still in place, for the file's name. The texts mean
  // "Downloaded %s" and "Open folder".
  EXPECT_EQ(downloads.savedFormat, "Đã tải xuống %s");
  EXPECT_EQ(downloads.openFolderLabel, "Mở thư mục");
  EXPECT_FALSE(downloads.fallbackName.empty());
  ASSERT_TRUE(downloads.openFolder);
  downloads.openFolder(downloads.folder);
  EXPECT_EQ(launch.journal.entries().back(), "openFolder /home/user/Downloads");
}

// A question waits for the task queue and is owned by the main window; requests that
// need none are answered inside the engine's event.
TEST(LaunchSequence, PermissionQuestionsComeFromTheTaskQueueOwnedByTheWindow) {
  // The order in which answers come in is what this test checks: at once for requests settled by
  // the rules, after the queue has run for those that need the user.
  Launch launch;
  launch.run();
  ASSERT_TRUE(launch.window->delegate);
  WindowDelegate& permissions = *launch.window->delegate;
  EXPECT_EQ(permissions.notificationOrigins(), (std::vector<std::string>{"https://app.example"}));
  std::vector<std::string> answers;
  // Makes a callback that adds its label and the outcome to answers. Callbacks can wait in the
  // queue, so answers has to outlive the last runTasks call.
  const auto record = [&answers](const std::string& what) {
    return [&answers, what](bool granted) { answers.push_back(what + (granted ? " granted" : " denied")); };
  };
  permissions.decidePermission({"https://app.example", {PermissionKind::notifications}}, record("notifications"));
  permissions.decidePermission({"https://other.example", {PermissionKind::camera}}, record("foreign camera"));
  EXPECT_EQ(answers, (std::vector<std::string>{"notifications granted", "foreign camera denied"}));

  // A page's address with a path counts as the application's origin. Both camera requests arrive
  // before the queue runs, so a single question has to answer the two of them.
  permissions.decidePermission({"https://app.example/chart", {PermissionKind::camera}}, record("camera"));
  permissions.decidePermission({"https://app.example", {PermissionKind::camera}}, record("camera again"));
  EXPECT_EQ(answers.size(), 2u) << "a question was put inside the engine's event";
  // Set after the requests were made, yet it decides them: the desktop is first asked when the
  // queue runs.
  launch.desktop.answer = false;
  launch.window->runTasks();
  EXPECT_EQ(answers, (std::vector<std::string>{"notifications granted", "foreign camera denied", "camera denied",
                                               "camera again denied"}));
  // In the entry the first "Larkspan" is the box's caption, the second begins the message:
  // "Larkspan wants to use the computer's camera. Allow?"
  EXPECT_EQ(launch.journal.count("showConfirmDialog " + std::to_string(FakeWindow::kHandle) +
                                 " Larkspan Larkspan muốn sử dụng camera của máy tính.\n\nCho phép?"),
            1u)
      << "one question per kind, owned by the window";

  // A second window's request: its own box.
  PermissionRequest fromSecond{"https://app.example/chart", {PermissionKind::location}};
  // A request that names its window gets that window as the box's owner, where the earlier ones
  // without it got the main window's handle. The journal holds it in decimal, 22136.
  fromSecond.window = 0x5678;
  permissions.decidePermission(fromSecond, record("second window's location"));
  launch.window->runTasks();
  EXPECT_EQ(launch.journal.count("showConfirmDialog " + std::to_string(0x5678) +
                                 " Larkspan Larkspan muốn biết vị trí của máy tính.\n\nCho phép?"),
            1u);
}

// The windows a page opens share the main window's downloads, permissions and policy
// of new windows through the delegate the main one gives them, but not its recovery.
TEST(LaunchSequence, ASecondWindowsDelegateSharesAllButTheRecovery) {
  // Both windows write into the same journal, so an entry alone does not tell which one acted; the
  // checks look at the latest entry right after each event.
  Launch launch;
  launch.run();
  ASSERT_TRUE(launch.window->delegate);
  WindowDelegate& main = *launch.window->delegate;
  EXPECT_TRUE(main.opensProgramWindow({"https://app.example/chart"}));
  EXPECT_FALSE(main.opensProgramWindow({"javascript:alert(1)"}));
  // A request without a size gets this default, the same 1024x680 that is the main window's
  // minimum.
  EXPECT_EQ(main.secondWindowSize({}), (PixelSize{1024, 680}));

  FakeWindow second(launch.journal);
  const std::shared_ptr<WindowDelegate> delegate = main.secondWindowOpened(second);
  ASSERT_TRUE(delegate);
  EXPECT_EQ(launch.journal.entries().back(), "setSize 400x300 minimum");
  EXPECT_EQ(delegate->downloads().folder, "/home/user/Downloads");
  EXPECT_EQ(delegate->notificationOrigins(), main.notificationOrigins());
  EXPECT_TRUE(delegate->opensProgramWindow({"https://app.example/third"})) << "it opens windows as its opener does";

  // Its crash is a reload of its own page, never the main window's connection page.
  EXPECT_FALSE(delegate->mainFrameLoadFailed("https://app.example/chart", LoadFailure::serverNotAnswering));
  delegate->webProcessEnded();
  EXPECT_EQ(launch.journal.entries().back(), "reloadPage");
  EXPECT_TRUE(launch.window->errorPage.empty());

  // Its questions share the main window's answers.
  bool granted = false;
  // Notifications for the application's origin are answered without a question, so the result can
  // be read without running the queue.
  delegate->decidePermission({"https://app.example", {PermissionKind::notifications}},
                             [&granted](bool answer) { granted = answer; });
  EXPECT_TRUE(granted);
  // This window lives on the test's stack; the fixture's destructor drops the references of the
  // main window alone.
  second.dropReferences();
}

// The log's lines that begin with the given level, in the order they were written.
std::vector<std::string> linesOf(const MemoryEventLog& log, std::string_view level) {
  std::vector<std::string> found;
  for (const std::string& line : log.lines())
    if (line.starts_with(level)) found.push_back(line);
  return found;
}

// A host function the window refuses is written down, and the start goes on.
TEST(LaunchSequence, WritesDownABindingTheWindowRefused) {
  // Both bindings are refused, so the page has no way to report the splash page's end. The start
  // can still go on, since the fallback timer leads to the same hand-off.
  Launch launch;
  launch.window->bindError = "the browser did not take the binding's document script";
  EXPECT_EQ(launch.run(), 0);
  EXPECT_EQ(launch.journal.count("runMessageLoop"), 1u);
  EXPECT_EQ(linesOf(*launch.log, "error"), (std::vector<std::string>{
                                               "error start: the host function teskOpenExternal was not bound: the "
                                               "browser did not take the binding's document script",
                                               "error start: the host function teskSplashComplete was not bound: the "
                                               "browser did not take the binding's document script",
                                           }));
}

// The start line names the program, the system and the engine; each way the start can
// end early says why, and the window gets the log for its engine's own failures.
TEST(LaunchSequence, WritesTheStartAndWhyItEndedEarly) {
  // The version and the code come from the settings, the system and the engine from the desktop's
  // fake. The line is written before the check for the engine, so it comes first even when that
  // check ends the start.
  const std::string start =
      "info start: Larkspan 1.0.0 (version code 42) on TestOS 1.2, TestEngine 3.4 in /engine; application "
      "https://app.example";
  // runtime and window choose how far the start gets, and last is the line the log must end with.
  // failure has a say in the rows where no window comes.
  struct Case {
    const char* how;
    bool runtime;
    bool window;
    WindowStartFailure failure;
    std::string last;
  } cases[] = {
      {"a start to the end", true, true, WindowStartFailure::browserFailed,
       "info start: the main window closed: the program ends"},
      {"no runtime", false, true, WindowStartFailure::browserFailed,
       "error start: the browser engine is not installed: the runtime's prompt"},
      {"no browser", true, false, WindowStartFailure::browserFailed,
       "error start: the browser could not be started: the start-failure prompt"},
      {"closed while starting", true, false, WindowStartFailure::closedByUser,
       "info start: the window was closed before its browser was ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Launch launch;
    launch.desktop.runtimeInstalled = c.runtime;
    launch.windowComes = c.window;
    launch.failure = c.failure;
    launch.run();
    const auto lines = launch.log->lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), start);
    EXPECT_EQ(lines.back(), c.last);
    // Without the runtime no window is asked for, and the captured options stay empty.
    if (c.runtime) {
      EXPECT_EQ(launch.options.log, launch.log);
    }
  }
}

// The page's events and the permission decisions are written without the page's
// address: a token in its query never reaches the log.
TEST(LaunchSequence, WritesRecoveryEventsAndPermissionDecisionsWithoutAddresses) {
  // The secret is put into the query of each address given to the delegate, for the application's
  // origin and for a foreign one.
  Launch launch;
  launch.run();
  WindowDelegate& delegate = *launch.window->delegate;
  const std::string secret = "token=s3cr3t";
  delegate.mainFrameLoadFailed("https://app.example/?" + secret, LoadFailure::noNetwork);
  delegate.webProcessEnded();
  launch.desktop.answer = false;
  delegate.decidePermission({"https://app.example/chart?" + secret, {PermissionKind::camera}}, [](bool) {});
  delegate.decidePermission({"https://other.example/?" + secret, {PermissionKind::location}}, [](bool) {});
  launch.window->runTasks();
  // The location line comes before the camera line although the camera was asked for first:
  // another origin is denied at once, while the camera's question waits for runTasks.
  const std::vector<std::string> expected = {
      "warning recovery: main window: a page did not load: no network",
      "warning recovery: main window: the page's content process ended",
      "info permission: location for another origin: denied",
      "info permission: camera for the application's origin: denied",
  };
  std::vector<std::string> written;
  for (const std::string& line : launch.log->lines()) {
    // Checked on each line of the log before the filter, so the lines that are not compared below
    // are covered as well.
    EXPECT_EQ(line.find(secret), std::string::npos) << line;
    if (line.find("recovery:") != std::string::npos || line.find("permission:") != std::string::npos)
      written.push_back(line);
  }
  EXPECT_EQ(written, expected);
}

}  // namespace
}  // namespace larkspan

namespace larkspan {
namespace {

// The events happen inside the fake message loop, as they would in the running program. The two
// handlers are kept from the services during the launch and called from there.
TEST(LaunchSequence, ALaterStartBringsTheWindowForwardAndOpensItsLinkAfterTheEntryPage) {
  Launch launch;
  std::function<void(const std::string&)> secondStart;
  Task sessionEnd;
  launch.window->duringLoop = [&] {
    // Handed over during the splash: raised at once, the link waits for the entry page.
    secondStart("larkspan://open/chart?token=SEEDED");
    // The entry page's load is what releases the waiting link; until then the handed-over start
    // has just raised the window.
    launch.window->delegate->mainFrameLoaded("https://app.example/?source=windows-exe&wv=42&splash=native");
    secondStart("");
    secondStart("larkspan://evil.example/x");
    sessionEnd();
  };
  LaunchServices services = launch.quietServices();
  services.receiveSecondStarts = [&](std::function<void(const std::string&)> handler) {
    launch.journal.add("receiveSecondStarts");
    secondStart = std::move(handler);
  };
  services.receiveSessionEnd = [&](Task handler) {
    launch.journal.add("receiveSessionEnd");
    sessionEnd = std::move(handler);
  };
  EXPECT_EQ(launch.run(services), 0);
  std::vector<std::string> entries = launch.journal.entries();
  const auto from = std::find(entries.begin(), entries.end(), "receiveSecondStarts");
  ASSERT_NE(from, entries.end());
  // Drops the steps before the handlers were taken, which the test of the whole order covers.
  entries.erase(entries.begin(), from);
  ASSERT_EQ(entries.size(), 9u);
  EXPECT_EQ(entries[0], "receiveSecondStarts");
  EXPECT_EQ(entries[1], "receiveSessionEnd");
  EXPECT_EQ(entries[2], "runMessageLoop");
  EXPECT_EQ(entries[3], "bringToFront");
  EXPECT_TRUE(entries[4].starts_with("executeScript ")) << entries[4];
  EXPECT_NE(entries[4].find("\"https://app.example/chart?token=SEEDED\""), std::string::npos);
  EXPECT_EQ(entries[5], "bringToFront");  // no link: only the window
  EXPECT_EQ(entries[6], "bringToFront");  // a link that is refused opens nothing
  EXPECT_EQ(entries[7], "closeWindow");   // the session's end
  EXPECT_EQ(entries[8], "closeWindow");   // and the loop's, as after any close
  launch.window->dropReferences();
}

// A session's end that the window hears of ends the program from within, before the
// message loop returns (the system may end the process from then on): the last line is
// written and drained there, once, and the loop's end later writes nothing more. A
// second window's delegate ends nothing.
TEST(LaunchSequence, TheSessionsEndWritesTheLastLineAndDrainsTheLogBeforeTheLoopEnds) {
  const std::string last = "info start: the main window closed: the program ends";
  Launch launch;
  std::vector<std::string> linesAtDrain;
  int drains = 0;
  launch.window->duringLoop = [&] {
    // A second window hears of the session's end first, to show that its delegate neither writes
    // the last line nor drains the log.
    FakeWindow second(launch.journal);
    launch.window->delegate->secondWindowOpened(second)->sessionEnded();
    second.dropReferences();
    EXPECT_EQ(drains, 0);
    // The main window's delegate writes the line and drains the log before this call returns; the
    // checks after it rely on that.
    launch.window->delegate->sessionEnded();
    EXPECT_EQ(drains, 1) << "drained before the window answers the system";
  };
  LaunchServices services = launch.quietServices();
  // These services come without a log, and the lines checked below would be discarded.
  services.log = launch.log;
  services.drainLog = [&] {
    ++drains;
    // A copy taken at the moment of the drain: if the line were written after it, this copy would
    // not end with it.
    linesAtDrain = launch.log->lines();
  };
  EXPECT_EQ(launch.run(services), 0);
  ASSERT_FALSE(linesAtDrain.empty());
  EXPECT_EQ(linesAtDrain.back(), last) << "the last line is written before the drain";
  const std::vector<std::string> lines = launch.log->lines();
  // The launch writes the line down again after the loop; the flag in ProgramEnd turns that second
  // call into nothing.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), last), 1);
  EXPECT_EQ(lines.back(), last);
  EXPECT_EQ(drains, 1);
  launch.window->dropReferences();
}

// The events are played in their real order: the splash page ends, the queued navigation runs, and
// then the entry page reports its load, which opens the link.
TEST(LaunchSequence, TheCommandLinesLinkOpensOnceTheEntryPageHasLoaded) {
  Launch launch;
  launch.window->duringLoop = [&] {
    launch.window->functions.at("teskSplashComplete").run({});
    launch.window->runTasks();
    launch.window->delegate->mainFrameLoaded("https://app.example/?source=windows-exe&wv=42&splash=native");
  };
  LaunchServices services = launch.quietServices();
  // The form with a single slash has no host part; its path alone is put after the application's
  // origin.
  services.startLink = "larkspan:/trading";
  EXPECT_EQ(launch.run(services), 0);
  const std::vector<std::string> entries = launch.journal.entries();
  const auto entry = std::find(entries.begin(), entries.end(),
                               "navigate https://app.example/?source=windows-exe&wv=42&splash=native");
  ASSERT_NE(entry, entries.end()) << "the hand-off and its entry URL are as they were";
  // Makes sure there is an entry after the navigation before entry[1] reads it; the script that
  // opens the link has to be the very next one.
  ASSERT_NE(entry + 1, entries.end());
  EXPECT_TRUE(entry[1].starts_with("executeScript ")) << entry[1];
  EXPECT_NE(entry[1].find("\"https://app.example/trading\""), std::string::npos);
  launch.window->dropReferences();
}

}  // namespace
}  // namespace larkspan
