#include "update/app_updater.h"

#include <utility>

#include "base/unicode_text.h"
#include "base/url_reference.h"
#include "update/origin.h"
#include "update/poll_ticker.h"

namespace larkspan {
namespace {

// The response body for the decoder, which asks for it in small pieces.
class HttpBodySource final : public PayloadSource {
 public:
  explicit HttpBodySource(HttpBody& body) : body_(body) {}
  std::size_t read(char* buffer, std::size_t size) override { return body_.read(buffer, size); }

 private:
  HttpBody& body_;
};

}  // namespace

void appUpdater::startLoop() {
  scheduler.startTask([self = shared_from_this()] {
    runPollSchedule(self->scheduler, [&self] { self->checkOnce(); });
  });
}

void appUpdater::checkOnce() {
  LARKSPAN_CHECK_THREAD(pollingTask_);
  if (!httpClient) return;
  HttpRequest request;
  request.url = baseOrigin + "/api/app/version?t=" + std::to_string(scheduler.unixSeconds());
  if (!parseUrlReference(request.url)) return;
  request.headers = {{"Accept", "application/json"}, {"Cache-Control", "no-cache"}};

  // The response owns the body; leaving this function by any path destroys, and so
  // closes, it: unread after a status other than 200 or a failed decode, after
  // handlePayload otherwise.
  std::optional<HttpResponse> response = httpClient->get(request);
  if (!response || response->status != 200 || !response->body) return;
  HttpBodySource body(*response->body);
  std::optional<appVersionPayload> payload = decodeAppVersionPayload(body);
  if (!payload) return;
  handlePayload(std::move(*payload));
}

void appUpdater::handlePayload(appVersionPayload payload) {
  LARKSPAN_CHECK_THREAD(pollingTask_);
  std::lock_guard lock(mu);

  std::string downloadUrl;
  if (payload.ExeAvailable && isSameOrigin(payload.ExeURL, baseOrigin)) {
    downloadUrl = trimUnicodeSpace(payload.ExeURL);
  }
  const bool belowMinimum = localVersionCode < payload.MinExeVersionCode;
  const bool forcedAndOlder = payload.ForceUpdate && localVersionCode < payload.ExeVersionCode;
  if (!downloadUrl.empty() && (belowMinimum || forcedAndOlder) && promptedVersion < payload.ExeVersionCode) {
    // Raised first, so that a check that comes while the box is open offers nothing.
    promptedVersion = payload.ExeVersionCode;
    if (onNativeUpdateReq) onNativeUpdateReq(downloadUrl, payload.ExeVersionName, true);
    return;
  }

  const std::string_view webBuildId = trimUnicodeSpace(payload.WebBuildID);
  if (webBuildId.empty()) return;
  if (initialWebBuildID.empty()) {
    initialWebBuildID = webBuildId;
    return;
  }
  if (webBuildId != initialWebBuildID) {
    initialWebBuildID = webBuildId;
    if (onWebOtaReload) onWebOtaReload();
  }
}

}  // namespace larkspan
