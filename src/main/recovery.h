#pragma once

// The shell's recovery from failures of the network and of the engine, decided once for
// both shells: the engines report what happened (PageEvents), and this object answers
// with the window's operations. A main-frame load that fails at the network level gets
// the connection page, which retries the URL that failed on a growing wait and at once
// when the network is back; a page whose content process ends is loaded again, and after
// the third end within a minute gets the connection page; a page that has not answered
// for 10 s is offered a reload, once per hang.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/task.h"
#include "base/thread_checker.h"
#include "main/recovery_policy.h"
#include "webview/page_events.h"
#include "webview/webview_window.h"

namespace larkspan {

// What the connection page shows, and where its retry goes.
struct ConnectionPageContent {
  std::string_view reason;  // one of the reasons in main/user_texts.h
  int retrySeconds = 0;     // 0: no retry of its own, only the button
  std::string retryUrl;
};

// The page to show: the placeholder in `page` (web/connection_page.h) replaced by the
// texts and the retry as one script literal.
std::string prepareConnectionPage(std::string_view page, const ConnectionPageContent& content);

struct RecoveryServices {
  std::function<RecoveryClock::time_point()> now;
  // Runs the task on the UI thread once `delay` has passed.
  std::function<void(std::chrono::milliseconds delay, Task task)> startUiTimer;
  // The hang question; true for Yes.
  std::function<bool()> askReload;
  // Nothing can show the page any more: the start-failure prompt and the end.
  std::function<void()> browserLost;
  std::string_view connectionPage;  // the template of web/connection_page.h
};

class Recovery final : public PageEvents, public std::enable_shared_from_this<Recovery> {
 public:
  Recovery(WebViewWindow& window, RecoveryServices services);

  void mainFrameLoadStarted() override;
  void mainFrameLoaded(const std::string& url) override;
  bool mainFrameLoadFailed(const std::string& url, LoadFailure kind) override;
  void webProcessEnded() override;
  void pageUnresponsive(std::chrono::milliseconds alreadyFor) override;
  void pageResponsive() override;
  void networkBack() override;
  void browserLost() override;

 private:
  enum class State {
    showingPage,  // a page of the web application, or the splash
    waiting,      // the connection page, its retry armed
    stopped,      // the connection page after a page that kept dying: only the button retries
    retrying,     // a retry or the page's own navigation is under way
  };

  void showConnectionPage(std::string_view reason, bool retryByItself);
  void retry(unsigned generation);
  void askAboutHang(unsigned generation);
  // A task for the UI timer that runs `step` only while nothing newer has happened.
  void startTimer(std::chrono::milliseconds delay, void (Recovery::*step)(unsigned), unsigned generation);

  WebViewWindow& window_;
  const RecoveryServices services_;
  RetrySchedule schedule_;
  CrashCounter crashes_;
  State state_ = State::showingPage;
  std::string shownUrl_;   // the last document of the web application
  std::string failedUrl_;  // what the connection page retries
  unsigned retryGeneration_ = 0;
  bool unresponsive_ = false;
  bool askedAboutHang_ = false;
  bool askingAboutHang_ = false;
  unsigned hangGeneration_ = 0;
  ThreadChecker uiThread_;
};

}  // namespace larkspan
