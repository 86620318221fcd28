/*
 * Opens a real browser window on a profile of its own, runs a fixed list of checks in it one after
 * another, and reports the verdicts to a text file and the console. The window's delegate and the
 * functions bound into its pages turn what happens into events, which SelfCheck stores and shows
 * to the current check. An outcome or a timeout ends that check and posts the start of the next to
 * the UI thread; after the last one the window is closed and the report is put together. Delegate,
 * bindings and document script must be in place before the first check starts, since that loads a
 * page at once.
 */
#include "main/entry/self_check.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/memory_event_log.h"
#include "base/one_shot_timer.h"
#include "base/shell_identity.h"
#include "main/build_settings.h"
#include "main/entry/self_check_page.h"
#include "ports/files.h"
#include "web/splash_page.h"
#include "webview/webview2/engine_probe.h"
#include "webview/webview_window.h"
#include "webview/window_delegate.h"
#include "win32/data_folder.h"
#include "win32/hresult_text.h"
#include "win32/wide_text.h"

namespace larkspan {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

// Compared whole with the text the page reports for a refused call, so a rejection for another
// reason does not count.
constexpr char kRejectedArguments[] = "function arguments mismatch";

std::chrono::milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// What the window, the page and the runtime did, as the checks judge it.
struct Event {
  std::string kind;  // splash, report, loaded, loadFailed, processEnded, permission, windowAsked, secondLoaded
  std::string detail;
};

struct Outcome {
  bool passed;
  std::string detail;
};

// One line of the report; `took` runs from the start of the check to its outcome.
struct CheckResult {
  std::string name;
  bool passed;
  std::string detail;
  std::chrono::milliseconds took;
};

class SelfCheck;

// One check: started, then judged on each event until it has an outcome or its time is
// up. Events from before its start count unless `sinceStart`: the runtime may raise
// what a check waits for while an earlier one runs.
struct Step {
  std::string name;
  // Whole seconds, since the timeout's message divides by 1000 and drops the rest.
  std::chrono::milliseconds limit;
  bool sinceStart;
  std::function<void(SelfCheck&)> start;
  // An empty result means the event settles nothing and the check goes on waiting.
  std::function<std::optional<Outcome>(SelfCheck&, const Event&)> judge;
};

// Runs the steps one at a time on the UI thread. `finished_` is true from a step's outcome until
// the next step starts; in that gap events are stored but not judged. Timers and posted tasks hold
// a shared pointer to the object, so it must be created by make_shared before begin is called.
class SelfCheck : public std::enable_shared_from_this<SelfCheck> {
 public:
  SelfCheck(std::shared_ptr<WebViewWindow> window, std::string baseOrigin, std::vector<Step> steps)
      : window_(std::move(window)), baseOrigin_(std::move(baseOrigin)), steps_(std::move(steps)) {}

  WebViewWindow& window() { return *window_; }
  const std::string& baseOrigin() const { return baseOrigin_; }
  const std::vector<CheckResult>& results() const { return results_; }
  // For results that belong to no step, such as the window's own start; they stand in the report
  // in the order they are added.
  void addResult(CheckResult result) { results_.push_back(std::move(result)); }
  // The second window the page opened, held by its opener; null until then.
  WebViewWindow* secondWindow = nullptr;
  // Set by the renderer check once the process has ended, so that a page load counts as the reload
  // only after that.
  bool rendererEnded = false;

  // Starts the first step within this call, before the message loop runs; `whenDone` is called
  // when no step is left.
  void begin(std::function<void()> whenDone) {
    whenDone_ = std::move(whenDone);
    startStep(0);
  }

  // UI thread: something happened that a check may wait for.
  void record(Event event) {
    events_.push_back(std::move(event));
    // An event that comes between two checks is only stored here; the next step finds it in
    // startStep, unless it takes events since its own start.
    if (current_ < steps_.size() && !finished_) judge(events_.size() - 1);
  }

  // Ends the current check with `outcome`; later answers for it are ignored.
  void finish(Outcome outcome) {
    if (current_ >= steps_.size() || finished_) return;
    finished_ = true;
    results_.push_back({steps_[current_].name, outcome.passed, std::move(outcome.detail), since(stepStart_)});
    // The next check starts from the task queue, never inside an engine's event.
    const std::size_t next = current_ + 1;
    // The index travels by value, and the shared pointer keeps the object alive until the task has
    // run.
    window_->postToUiThread([self = shared_from_this(), next] { self->startStep(next); });
  }

 private:
  void startStep(std::size_t index) {
    current_ = index;
    finished_ = false;
    if (index >= steps_.size()) {
      whenDone_();
      return;
    }
    stepStart_ = Clock::now();
    // Taken before `start` runs, so that events raised from within it count as well: with 5 events
    // stored, a `sinceStart` step begins at index 5, and the others at 0.
    const std::size_t first = steps_[index].sinceStart ? events_.size() : 0;
    // This timer is not cancelled when its check ends, so it has to compare the index: the 20 s
    // timer of step 0 may fire during step 5, finds 0 != 5 and does nothing. The comparison is
    // posted because `current_` and `finished_` belong to the UI thread.
    startOneShotTimer(steps_[index].limit, [self = shared_from_this(), index] {
      self->window_->postToUiThread([self, index] {
        if (self->current_ == index && !self->finished_) {
          self->finish({false, "no answer within " + std::to_string(self->steps_[index].limit.count() / 1000) + " s"});
        }
      });
    });
    steps_[index].start(*this);
    // Replays the stored events and stops at the first outcome; a `start` that finished its own
    // check skips the loop. An event recorded while `start` ran was already judged by record and
    // comes again here if it settled nothing, so a judge must bear seeing an event twice.
    for (std::size_t i = first; i < events_.size() && current_ == index && !finished_; ++i) judge(i);
  }

  void judge(std::size_t eventIndex) {
    // A copy, since a judge calls into the window, and an event recorded meanwhile could move the
    // vector's storage and leave a reference dangling.
    const Event event = events_[eventIndex];
    if (auto outcome = steps_[current_].judge(*this, event)) finish(std::move(*outcome));
  }

  std::shared_ptr<WebViewWindow> window_;
  std::string baseOrigin_;
  std::vector<Step> steps_;
  std::vector<Event> events_;
  std::vector<CheckResult> results_;
  std::size_t current_ = 0;
  bool finished_ = false;
  Clock::time_point stepStart_;
  std::function<void()> whenDone_;
};

// What the check's windows tell it, as the check's events: their page's events, their
// permission requests (each denied: the check's profile keeps no grant) and their
// requests for new windows (a second window for the application's origin, nothing
// else). `prefix` tells the second window's events apart.
class CheckDelegate final : public WindowDelegate {
 public:
  // The check is held weakly because it owns the window: a strong pointer in the window's delegate
  // could close a cycle. Events that arrive after the check is gone are dropped.
  CheckDelegate(std::weak_ptr<SelfCheck> check, std::string prefix)
      : check_(std::move(check)), prefix_(std::move(prefix)) {}
  void mainFrameLoaded(const std::string& url) override { send("loaded", url); }
  bool mainFrameLoadFailed(const std::string& url, LoadFailure kind) override {
    // Any kind other than the first two is written down as a failed secure connection.
    const char* why = kind == LoadFailure::noNetwork            ? "no network"
                      : kind == LoadFailure::serverNotAnswering ? "the server did not answer"
                                                                : "the secure connection failed";
    send("loadFailed", url + ": " + why);
    return false;
  }
  void webProcessEnded() override { send("processEnded", ""); }
  void browserLost() override { send("browserLost", ""); }
  void decidePermission(const PermissionRequest& request, PermissionAnswer answer) override {
    // Recording may end the check, but the next one starts from a posted task, so the denial below
    // is still given first.
    send("permission", "asked by " + request.origin);
    answer(false);
  }
  bool opensProgramWindow(const NewWindowRequest& request) override {
    auto check = check_.lock();
    if (!check) return false;
    check->record({"windowAsked", request.url});
    // A test for the start of the URL. The added slash keeps out a host that merely begins with
    // the origin's text, and the second condition allows one window per run, as `secondWindow` is
    // not cleared again.
    return request.url.rfind(check->baseOrigin() + "/", 0) == 0 && check->secondWindow == nullptr;
  }
  PixelSize secondWindowSize(const NewWindowFeatures&) override { return {640, 480}; }
  std::shared_ptr<WindowDelegate> secondWindowOpened(WebViewWindow& window) override {
    auto check = check_.lock();
    if (!check) return nullptr;
    check->secondWindow = &window;
    // The trailing space is part of the prefix: this window's "loaded" is recorded as "second
    // loaded", which a check waiting for "loaded" does not take for its own.
    return std::make_shared<CheckDelegate>(check_, "second ");
  }

 private:
  void send(const std::string& kind, std::string detail) {
    if (auto check = check_.lock()) check->record({prefix_ + kind, std::move(detail)});
  }
  std::weak_ptr<SelfCheck> check_;
  std::string prefix_;
};

// A real click in the middle of the window: what the runtime counts as the user's.
void clickInside(HWND window) {
  // The click is real input that goes to whatever lies under the cursor, so the window is brought
  // to the front first.
  SetForegroundWindow(window);
  RECT client{};
  GetClientRect(window, &client);
  // In client coordinates: an area of 1000 by 600 gives (500, 300), which ClientToScreen then
  // turns into the screen position SetCursorPos expects.
  POINT centre{(client.right - client.left) / 2, (client.bottom - client.top) / 2};
  ClientToScreen(window, &centre);
  SetCursorPos(centre.x, centre.y);
  // Neither entry carries a position, so both act where the cursor was just put; sent in one call,
  // press and release are not split by other input.
  INPUT clicks[2] = {};
  clicks[0].type = INPUT_MOUSE;
  clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  clicks[1].type = INPUT_MOUSE;
  clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, clicks, sizeof(INPUT));
}

// A link over the whole page to the application's origin, opening a new window.
constexpr char kOverlayLinkScript[] = R"JS((function () {
  var link = document.createElement("a");
  link.href = location.origin + "/?larkspan-self-check-window";
  link.target = "_blank";
  link.style.cssText = "position:fixed;left:0;top:0;width:100%;height:100%;z-index:2147483647;display:block";
  document.documentElement.appendChild(link);
})();)JS";

// Both callbacks are empty because the check waits for the window's permission event, not for a
// position.
constexpr char kAskLocationScript[] =
    "navigator.geolocation.getCurrentPosition(function () {}, function () {}, {timeout: 1000});";

// The check page's report, as the check of one part of it sees it.
std::optional<Outcome> judgeReport(const Event& event, const std::function<Outcome(const json&)>& part) {
  if (event.kind != "report") return std::nullopt;
  // With exceptions turned off, text that does not parse gives a discarded value, which is no
  // object and so fails below like any other wrong shape.
  const json report = json::parse(event.detail, nullptr, false);
  if (!report.is_object()) return Outcome{false, "the page's report is no JSON object"};
  return part(report);
}

// A member of the page's report; `otherwise` when it is missing or of another type.
bool flagOf(const json& object, const char* key, bool otherwise) {
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() ? found->get<bool>() : otherwise;
}

std::string textOf(const json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A missing call, or one without a boolean `resolved`, counts as not resolved, so a damaged report
// fails the check.
bool resolved(const json& report, const char* call) {
  const auto found = report.find(call);
  return found != report.end() && found->is_object() && flagOf(*found, "resolved", false);
}

// The default is the opposite of the one above for the same end: without a boolean `resolved` the
// call is taken as resolved and the check fails. {"resolved": false, "text": "function arguments
// mismatch"} passes.
bool rejectedForArguments(const json& report, const char* call) {
  const auto found = report.find(call);
  return found != report.end() && found->is_object() && !flagOf(*found, "resolved", true) &&
         textOf(*found, "text") == kRejectedArguments;
}

// The order of the steps matters: three of them judge the report that the second one brings in,
// the overlay link is laid over the page the navigation loaded, and restoring the window follows
// minimising it. The origin is captured by value because the steps outlive this call.
std::vector<Step> checkSteps(const std::string& baseOrigin) {
  std::vector<Step> steps;
  steps.push_back(
      {"NavigateToString of the splash, its call to the host", 20s, false,
       [baseOrigin](SelfCheck& check) { check.window().loadHtml(prepareSplashPage(splashPageTemplate(), baseOrigin)); },
       [](SelfCheck&, const Event& event) -> std::optional<Outcome> {
         if (event.kind != "splash") return std::nullopt;
         return Outcome{true, "teskSplashComplete called"};
       }});
  // Passes on any report that is a JSON object; its content is left to the next three steps.
  steps.push_back({"the settle path (the check page's four calls settled)", 15s, true,
                   [](SelfCheck& check) { check.window().loadHtml(selfCheckPage()); },
                   [](SelfCheck&, const Event& event) {
                     return judgeReport(event, [](const json&) { return Outcome{true, "report received"}; });
                   }});
  // Starts nothing: the report is already stored when the step before passed, and startStep's
  // replay judges it again. One second is therefore enough, and without a report this step and the
  // next two each run into their limit.
  steps.push_back({"document scripts before the first document", 1s, false, [](SelfCheck&) {},
                   [](SelfCheck&, const Event& event) {
                     return judgeReport(event, [](const json& report) {
                       const bool early = flagOf(report, "early", false);
                       return Outcome{early, early ? "the document script and both bindings were there"
                                                   : "missing before the page's own script"};
                     });
                   }});
  steps.push_back({"both host functions resolve", 1s, false, [](SelfCheck&) {},
                   [](SelfCheck&, const Event& event) {
                     return judgeReport(event, [&event](const json& report) {
                       const bool both = resolved(report, "open") && resolved(report, "splash");
                       // A failure puts the whole report into the line, so that the reader sees
                       // what each call gave.
                       return Outcome{both, both ? "teskOpenExternal, teskSplashComplete" : event.detail};
                     });
                   }});
  steps.push_back({"both host functions reject wrong arguments", 1s, false, [](SelfCheck&) {},
                   [](SelfCheck&, const Event& event) {
                     return judgeReport(event, [&event](const json& report) {
                       const bool both = rejectedForArguments(report, "openRejected") &&
                                         rejectedForArguments(report, "splashRejected");
                       return Outcome{both, both ? std::string("\"") + kRejectedArguments + "\"" : event.detail};
                     });
                   }});
  // Takes events since its start only, or a "loaded" left by an earlier page would pass it before
  // the navigation had happened.
  steps.push_back({"a navigation and its completion", 30s, true,
                   [baseOrigin](SelfCheck& check) { check.window().navigate(baseOrigin + "/"); },
                   [](SelfCheck&, const Event& event) -> std::optional<Outcome> {
                     if (event.kind == "loaded") return Outcome{true, event.detail};
                     if (event.kind == "loadFailed") return Outcome{false, event.detail};
                     return std::nullopt;
                   }});
  // Being asked is what passes; the delegate denies the request either way.
  steps.push_back({"a permission request", 15s, false,
                   [](SelfCheck& check) { check.window().executeScript(kAskLocationScript); },
                   [](SelfCheck&, const Event& event) -> std::optional<Outcome> {
                     if (event.kind != "permission") return std::nullopt;
                     return Outcome{true, event.detail};
                   }});
  steps.push_back({"a new-window request with a deferral", 30s, false,
                   [](SelfCheck& check) {
                     check.window().executeScript(kOverlayLinkScript);
                     const auto handle = reinterpret_cast<HWND>(check.window().nativeHandle());
                     // The click comes half a second after the script was sent, since it must land
                     // on the link that the script adds. The handle is read here, on the UI
                     // thread, and travels by value.
                     startOneShotTimer(500ms, [&check, handle] {
                       check.window().postToUiThread([handle] { clickInside(handle); });
                     });
                   },
                   [](SelfCheck& check, const Event& event) -> std::optional<Outcome> {
                     if (event.kind != "second loaded") return std::nullopt;
                     // Closed before the next check starts, which works on the first window again.
                     if (check.secondWindow != nullptr) check.secondWindow->closeWindow();
                     return Outcome{true, "a second window loaded " + event.detail};
                   }});
  // Judged in two phases: the first "processEnded" sets `rendererEnded` and asks for the reload,
  // and the "loaded" after it passes the check. A further "processEnded" causes no second reload.
  steps.push_back({"a renderer ended by the check (DevTools Page.crash), and the reload after it", 30s, true,
                   [](SelfCheck& check) {
                     const HRESULT ended = webview2::endRenderer(check.window());
                     // When the call itself is refused, no event would follow, so the check ends
                     // here instead of waiting out its 30 s.
                     if (FAILED(ended)) check.finish({false, "Page.crash refused: " + hresultText(ended)});
                   },
                   [](SelfCheck& check, const Event& event) -> std::optional<Outcome> {
                     if (event.kind == "processEnded" && !check.rendererEnded) {
                       check.rendererEnded = true;
                       check.window().reloadPage();
                       return std::nullopt;
                     }
                     if (event.kind == "loaded" && check.rendererEnded) {
                       return Outcome{true, "Page.crash " + hresultText(S_OK) + ", reloaded " + event.detail};
                     }
                     return std::nullopt;
                   }});
  // Makes a check that settles itself through finish from a timer; its judge gives no outcome for
  // any event, so only the reading or the 5 s limit ends it.
  const auto visibilityStep = [](std::string name, int showCommand, bool expected) {
    return Step{std::move(name), 5s, true,
                [showCommand, expected](SelfCheck& check) {
                  ShowWindow(reinterpret_cast<HWND>(check.window().nativeHandle()), showCommand);
                  // The window's messages come first.
                  startOneShotTimer(500ms, [&check, expected] {
                    check.window().postToUiThread([&check, expected] {
                      // Begins as the wrong answer, so a call that reports success without writing
                      // the value cannot pass the check.
                      bool visible = !expected;
                      const HRESULT read = webview2::browserVisibility(check.window(), &visible);
                      if (FAILED(read)) {
                        check.finish({false, "get_IsVisible failed: " + hresultText(read)});
                        return;
                      }
                      check.finish({visible == expected, std::string("IsVisible ") + (visible ? "TRUE" : "FALSE") +
                                                             ", " + hresultText(read)});
                    });
                  });
                },
                [](SelfCheck&, const Event&) { return std::optional<Outcome>(); }};
  };
  steps.push_back(visibilityStep("minimised, the browser hidden", SW_MINIMIZE, false));
  // Means something only after the step before it: a window that was not hidden first would read
  // as visible anyway.
  steps.push_back(visibilityStep("restored, the browser shown", SW_RESTORE, true));
  return steps;
}

// Binds the program's two host functions under their own names, doing nothing but
// telling the check (no link is opened), and the report's.
void bindCheckFunctions(WebViewWindow& window, const std::weak_ptr<SelfCheck>& check,
                        std::vector<std::string>& errors) {
  // Makes a handler that records the call under `kind` with its first argument, or an empty text
  // when there is none. The weak pointer lets a call that comes after the check's end do nothing.
  const auto tell = [check](std::string kind) {
    return [check, kind](const std::vector<std::string>& arguments) {
      if (auto held = check.lock()) held->record({kind, arguments.empty() ? std::string() : arguments[0]});
    };
  };
  for (auto&& [name, function] : {std::pair<const char*, HostFunction>{"teskOpenExternal", {1, tell("open")}},
                                  {"teskSplashComplete", {0, tell("splash")}},
                                  {kSelfCheckReportFunction, {1, tell("report")}}}) {
    // An empty text means the function was bound; a failure is noted and the remaining functions
    // are still tried.
    std::string error = window.bindFunction(name, function);
    if (!error.empty()) errors.push_back(std::string(name) + ": " + error);
  }
}

std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_s(&utc, &now);
  // The text takes 23 characters and its terminator, which fits.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

std::string reportText(const std::vector<CheckResult>& results, const std::vector<std::string>& logged,
                       std::string_view appOrigin, std::string_view appVersionCode) {
  std::string text = "Larkspan self-check, " + utcNow() + ", origin " + std::string(appOrigin) + ", version code " +
                     std::string(appVersionCode) + "\n\n";
  std::size_t failed = 0;
  for (const CheckResult& result : results) {
    char timing[24];
    // Right-aligned to seven digits so that the names line up: 512 becomes "    512 ms". Even the
    // longest value with its sign fits the 24 characters.
    std::snprintf(timing, sizeof timing, "%7lld ms", static_cast<long long>(result.took.count()));
    text += std::string(result.passed ? "PASS  " : "FAIL  ") + timing + "  " + result.name;
    if (!result.detail.empty()) text += ": " + result.detail;
    text += "\n";
    if (!result.passed) ++failed;
  }
  // With 2 failures among 12 results this reads "2 of 12 checks failed".
  text += "\n" +
          (failed == 0 ? std::string("every check passed")
                       : std::to_string(failed) + " of " + std::to_string(results.size()) + " checks failed") +
          "\n";
  if (!logged.empty()) {
    text += "\nWritten down by the window meanwhile:\n";
    for (const std::string& line : logged) text += "  " + line + "\n";
  }
  return text;
}

// To the console the program was started from: a redirected standard output as it is,
// else the parent's console. A GUI program has neither when started from the desktop.
void printLine(const std::string& line) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  // A handle of unknown type is treated like none at all, so the parent's console is tried
  // instead.
  if (output == nullptr || output == INVALID_HANDLE_VALUE || GetFileType(output) == FILE_TYPE_UNKNOWN) {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    output = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE) return;
  }
  const std::string text = line + "\r\n";
  DWORD mode = 0;
  // This call fails for a file or a pipe, and those get the UTF-8 bytes unchanged further down;
  // where it succeeds, the text goes out as UTF-16.
  if (GetConsoleMode(output, &mode)) {
    if (const auto wide = toUtf16(text)) {
      DWORD written = 0;
      WriteConsoleW(output, wide->data(), static_cast<DWORD>(wide->size()), &written, nullptr);
    }
    return;
  }
  DWORD written = 0;
  WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Beside the program's log; false when it could not be written.
bool writeReport(const std::string& folder, const std::string& path, const std::string& text) {
  FileError error;
  makeFolders(folder, FolderAccess::inherited, error);  // a folder not made fails the write below
  AppendedFile file;
  // Nothing is appended when the file could not be opened, and either failure gives false.
  return file.open(path, true, error) && file.append(text, error);
}

// What is before the path's last separator: the folder that holds it.
std::string parentFolder(const std::string& path) {
  // Takes either kind of slash: "Larkspan\WebView2" gives "Larkspan", and a path without a
  // separator gives an empty text.
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

}  // namespace

// Runs the whole check on the calling thread, which becomes the window's UI thread and must
// already be a COM apartment. Returns 0 only when every result passed and the report was written,
// else 1.
int runSelfCheck(std::string_view appOrigin, std::string_view appVersionCode) {
  const std::string baseOrigin = computeBaseOrigin(appOrigin);
  // The program's own folder for its data (…\Larkspan), a profile of the check's own in it.
  const auto log = std::make_shared<MemoryEventLog>();
  std::string profile = resolveDataPath(*log);
  // A path with a null character in it would be cut short by calls that take null-terminated text;
  // the relative path used instead makes `folder` "Larkspan".
  if (profile.find('\0') != std::string::npos) profile = "Larkspan\\WebView2";
  const std::string folder = parentFolder(profile);
  const std::string reportPath = pathInFolder(folder, "self-check.txt");

  WindowOptions options;
  // Lies in "SelfCheck" beneath the data folder, apart from the profile in the path above, so the
  // check does not work in the program's own.
  options.userDataFolder = pathInFolder(pathInFolder(folder, "SelfCheck"), "WebView2");
  options.title = std::string(kCaption) + " self-check";
  options.width = 1024;
  options.height = 680;
  options.centre = true;
  // Its pages are the shell's own; the application's origin is judged as the program judges it.
  options.appOrigin = baseOrigin;
  // Kept in memory because its lines go to the end of the report, where they can explain a window
  // that did not start.
  options.log = log;
  const auto started = Clock::now();
  // The answer that stands if createWindow fails without setting a reason.
  WindowStartFailure failure = WindowStartFailure::browserFailed;
  const std::shared_ptr<WebViewWindow> window = createWindow(options, &failure);
  const auto startTook = since(started);

  std::vector<CheckResult> results;
  std::shared_ptr<SelfCheck> check;
  if (!window) {
    // Without a window this is the only result, and the report is still written and printed.
    results.push_back({"environment and controller", false,
                       failure == WindowStartFailure::closedByUser ? "the window was closed while its browser started"
                                                                   : "the browser did not start (see below)",
                       startTook});
  } else {
    check = std::make_shared<SelfCheck>(window, baseOrigin, checkSteps(baseOrigin));
    check->addResult({"environment and controller", true, "the window and its browser", startTook});
    window->setDelegate(std::make_shared<CheckDelegate>(check, ""));
    std::vector<std::string> errors;
    bindCheckFunctions(*window, check, errors);
    window->addDocumentScript(kSelfCheckEarlyScript);
    // Only the first error gets a line; the checks run all the same, but this result already makes
    // the whole run fail.
    if (!errors.empty()) check->addResult({"bindings", false, errors.front(), 0ms});
    // Closing the window after the last check is what lets the message loop below return.
    check->begin([window] { window->closeWindow(); });
    window->runMessageLoop();
    window->closeWindow();
    results = check->results();
  }

  const std::string text = reportText(results, log->lines(), appOrigin, appVersionCode);
  const bool written = writeReport(folder, reportPath, text);
  // An empty list counts as failed, since the loop below would otherwise leave it as passed.
  bool allPassed = !results.empty();
  for (const CheckResult& result : results) allPassed = allPassed && result.passed;
  // Printed whether or not the file was written, so a failed write does not lose the results.
  printLine(text);
  printLine(written ? "The report: " + reportPath : "The report could not be written to " + reportPath);
  return allPassed && written ? 0 : 1;
}

}  // namespace larkspan
