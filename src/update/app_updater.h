#pragma once

// The update service: polls the version endpoint and decides, per record, whether to
// offer a newer desktop build or to reload the page for a new web build.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/task.h"
#include "base/thread_checker.h"
#include "update/app_version_payload.h"
#include "update/http_client.h"
#include "update/poll_scheduler.h"

namespace larkspan {

class appUpdater : public std::enable_shared_from_this<appUpdater> {
 public:
  std::string baseOrigin;
  std::int64_t localVersionCode = 1;
  std::function<void()> onWebOtaReload;
  std::function<void(std::string downloadUrl, std::string versionName, bool)> onNativeUpdateReq;
  std::mutex mu;
  std::string initialWebBuildID;     // guarded by mu
  std::int64_t promptedVersion = 0;  // guarded by mu
  std::unique_ptr<HttpClient> httpClient;
  PollScheduler scheduler;

  // Starts the polling task and returns at once. The task keeps the object alive.
  void startLoop();
  // One version check. Polling task only (checked).
  void checkOnce();
  // The update decision for one decoded record. Polling task only (checked); holds mu
  // throughout.
  void handlePayload(appVersionPayload payload);

 private:
  ThreadChecker pollingTask_;
};

}  // namespace larkspan
