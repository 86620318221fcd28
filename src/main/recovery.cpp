/*
 * Brings a window back when its page fails to load, its process ends or it hangs. A failed load
 * shows the connection page and arms a retry; a hang arms a question to the user. state_ goes from
 * showingPage to waiting or stopped, through retrying, and back once a load finishes. Timers are
 * not cancelled: each carries the generation current when it was armed and does nothing once that
 * counter has moved, so an event that overtakes a timer must raise the counter.
 */
#include "main/recovery.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "main/user_texts.h"

namespace larkspan {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kContentPlaceholder = "__LARKSPAN_CONNECTION__";
constexpr auto kHangQuestionAfter = 10s;

std::string_view reasonText(LoadFailure kind) {
  switch (kind) {
    case LoadFailure::noNetwork:
      return kNoNetworkText;
    case LoadFailure::serverNotAnswering:
      return kServerNotAnsweringText;
    case LoadFailure::secureConnectionFailed:
      return kSecureConnectionFailedText;
  }
  return kServerNotAnsweringText;
}

// The page's content as JSON that cannot end its data block early, whatever the text:
// every "<" is written as its escape.
std::string pageData(const nlohmann::json& content) {
  std::string out;
  // "<" has no place in JSON's own syntax, so it occurs only inside strings, where the escape
  // reads back as the same character. The `replace` handler substitutes bytes that are not UTF-8,
  // where the default would throw.
  for (const char c : content.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string prepareConnectionPage(std::string_view page, const ConnectionPageContent& content) {
  const std::string literal = pageData({{"heading", kConnectionHeading},
                                        {"reason", content.reason},
                                        {"countdown", kRetryCountdownFormat},
                                        {"retryNow", kRetryNowLabel},
                                        {"seconds", std::max(content.retrySeconds, 0)},
                                        {"url", content.retryUrl}});
  // Only the first placeholder is replaced, and the inserted text is not searched again. A page
  // without one comes back unchanged.
  const std::size_t at = page.find(kContentPlaceholder);
  if (at == std::string_view::npos) return std::string(page);
  std::string out(page.substr(0, at));
  out += literal;
  out += page.substr(at + kContentPlaceholder.size());
  return out;
}

Recovery::Recovery(WebViewWindow& window, RecoveryServices services)
    : window_(window), services_(std::move(services)) {}

void Recovery::mainFrameLoadStarted() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (state_ == State::waiting || state_ == State::stopped) {
    // The page's own button, or our retry: whatever is armed would be a second request.
    state_ = State::retrying;
    ++retryGeneration_;
  }
}

void Recovery::mainFrameLoaded(const std::string& url) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  shownUrl_ = url;
  if (state_ != State::showingPage) {
    state_ = State::showingPage;
    // Only a finished load resets the delays; a retry that fails takes the schedule's next one.
    schedule_.reset();
    ++retryGeneration_;
  }
}

bool Recovery::mainFrameLoadFailed(const std::string& url, LoadFailure kind) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  failedUrl_ = url;
  showConnectionPage(reasonText(kind), true);
  return true;
}

void Recovery::webProcessEnded() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  unresponsive_ = false;
  askedAboutHang_ = false;
  ++hangGeneration_;
  const bool onConnectionPage = state_ != State::showingPage;
  // On the connection page failedUrl_ already holds the address to retry, and shownUrl_ may be an
  // older page.
  if (!onConnectionPage) failedUrl_ = shownUrl_;
  // The count stands first so that a crash is counted in the stopped state too.
  if (crashes_.countAndCheck(services_.now()) || state_ == State::stopped) {
    showConnectionPage(kPageStoppedText, false);
  } else if (onConnectionPage) {
    // Our own page died: loading the URL it stands for is its retry.
    state_ = State::retrying;
    ++retryGeneration_;
    window_.navigate(failedUrl_);
  } else {
    window_.reloadPage();
  }
}

void Recovery::pageUnresponsive(std::chrono::milliseconds alreadyFor) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (unresponsive_) return;
  unresponsive_ = true;
  if (askedAboutHang_) return;
  // A page silent for 4000 ms already is asked about in 6000 ms, one silent for 12000 ms at once.
  const auto wait = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(kHangQuestionAfter) - alreadyFor,
                             std::chrono::milliseconds(0));
  startTimer(wait, &Recovery::askAboutHang, ++hangGeneration_);
}

void Recovery::pageResponsive() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  unresponsive_ = false;
  // While the box is up the mark stays, so a page that hangs again behind it arms no second
  // question; askAboutHang settles it after the answer.
  if (!askingAboutHang_) askedAboutHang_ = false;
  ++hangGeneration_;
}

void Recovery::networkBack() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  // Passing the current generation retries at once, and retry then raises it, so the timer still
  // armed does nothing. A stopped page stays as it is.
  if (state_ == State::waiting) retry(retryGeneration_);
}

void Recovery::browserLost() {
  LARKSPAN_CHECK_THREAD(uiThread_);
  ++retryGeneration_;
  ++hangGeneration_;
  services_.browserLost();
}

void Recovery::showConnectionPage(std::string_view reason, bool retryByItself) {
  const std::chrono::seconds wait = retryByItself ? schedule_.nextDelay() : std::chrono::seconds(0);
  const ConnectionPageContent content{reason, static_cast<int>(wait.count()), failedUrl_};
  state_ = retryByItself ? State::waiting : State::stopped;
  // Kept in a local: if the counter moves during showErrorPage, the timer below starts out stale.
  const unsigned generation = ++retryGeneration_;
  window_.showErrorPage(prepareConnectionPage(services_.connectionPage, content), failedUrl_);
  if (retryByItself) startTimer(wait, &Recovery::retry, generation);
}

void Recovery::retry(unsigned generation) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (generation != retryGeneration_ || state_ != State::waiting) return;
  // Set before navigating, so that mainFrameLoadStarted finds no waiting state to change.
  state_ = State::retrying;
  ++retryGeneration_;
  window_.navigate(failedUrl_);
}

void Recovery::askAboutHang(unsigned generation) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (generation != hangGeneration_ || !unresponsive_ || askedAboutHang_ || askingAboutHang_) return;
  askedAboutHang_ = true;
  // The box's own loop runs the window's events, this object's among them.
  askingAboutHang_ = true;
  const bool reload = services_.askReload();
  askingAboutHang_ = false;
  if (!reload) {
    // An answer that came while the box was up starts the watch again.
    if (!unresponsive_) askedAboutHang_ = false;
    return;
  }
  // Cleared before the reload so that a new hang can be asked about.
  unresponsive_ = false;
  askedAboutHang_ = false;
  ++hangGeneration_;
  window_.reloadPage();
}

void Recovery::startTimer(std::chrono::milliseconds delay, void (Recovery::*step)(unsigned), unsigned generation) {
  // The weak pointer lets a timer outlive this object harmlessly. It needs a shared_ptr as owner:
  // without one, weak_from_this is empty and the step would not run.
  services_.startUiTimer(delay, [weak = weak_from_this(), step, generation] {
    if (const auto self = weak.lock()) ((*self).*step)(generation);
  });
}

}  // namespace larkspan
