// Where a download goes: a plain, unique name in the download folder, its file made
// here before the transfer starts, and removed again when the download fails.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "base/download_name.h"
#include "webview/gtk/download_claims.h"
#include "webview/gtk/webkit_window.h"

namespace larkspan {
namespace {

// Makes `name` in `folder` for this download alone: an exclusive create, never through
// a link.
ClaimResult createExclusively(const std::string& folder, const std::string& name) {
  const std::string path = folder + "/" + name;
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (file >= 0) {
    close(file);
    return ClaimResult::created;
  }
  return errno == EEXIST ? ClaimResult::taken : ClaimResult::failed;
}

}  // namespace

// One download, from its start to its end. The windows share one web context: a
// download belongs to the window of its view, which tells of it; the window may close
// first, and the download's own file is still looked after then.
struct WebKitWindow::DownloadRecord {
  // The suggested name made plain and unique, its file made here so that no other
  // download can take it; the engine then writes over that empty file of ours, and
  // never over anything else. A download with nowhere to go is cancelled.
  gboolean onDecideDestination(WebKitDownload* download, gchar* suggested) {
    const std::shared_ptr<WebKitWindow> owner = window.lock();
    if (!owner) {
      webkit_download_cancel(download);
      return TRUE;
    }
    const DownloadSettings& settings = owner->downloads();
    if (settings.folder.empty()) {
      webkit_download_cancel(download);
      return TRUE;
    }
    if (g_mkdir_with_parents(settings.folder.c_str(), 0755) != 0) {
      owner->log().write(LogLevel::warning, "gtk",
                         std::string("download refused: the download folder cannot be made: ") + std::strerror(errno));
      webkit_download_cancel(download);
      return TRUE;
    }
    const std::string safeName = safeDownloadName(suggested ? suggested : "", settings.fallbackName);
    const std::optional<std::string> claimed = claimDownloadName(safeName, [&settings](const std::string& candidate) {
      return createExclusively(settings.folder, candidate);
    });
    if (!claimed) {
      owner->log().write(LogLevel::warning, "gtk", "download refused: no name in the download folder could be claimed");
      webkit_download_cancel(download);
      return TRUE;
    }
    path = settings.folder + "/" + *claimed;
    name = *claimed;
    if (!claims->claimed(path)) {
      owner->log().write(LogLevel::warning, "gtk", "the record of unfinished downloads could not be written");
    }
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
  }

  void onFailed(WebKitDownload*, GError* error) {
    failed = true;
    if (!path.empty()) {
      unlink(path.c_str());
      end();
    }
    // The user's own cancel, and ours, are no failure to write down.
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
    if (const std::shared_ptr<WebKitWindow> owner = window.lock()) owner->writeGError("download failed", error);
  }

  // "finished" comes after "failed" too.
  void onFinished(WebKitDownload*) {
    if (failed || path.empty()) return;
    end();
    if (const std::shared_ptr<WebKitWindow> owner = window.lock()) owner->showDownloadNotice(name);
  }

  void end() {
    if (claims->ended(path)) return;
    if (const std::shared_ptr<WebKitWindow> owner = window.lock()) {
      owner->log().write(LogLevel::warning, "gtk", "the record of unfinished downloads could not be written");
    }
  }

  std::weak_ptr<WebKitWindow> window;
  std::shared_ptr<DownloadClaims> claims;  // the program's, shared by its windows
  std::string path;                        // empty until claimed
  std::string name;
  bool failed = false;

 private:
  template <auto>
  friend struct Signal;
  ThreadChecker uiThread_;
};

// What the last run's end interrupted is removed before this run's first download.
void WebKitWindow::watchDownloads(WebKitWebContext* context, const std::string& profile) {
  downloadClaims_ = std::make_shared<DownloadClaims>(profile + "/unfinished-downloads");
  const std::vector<std::string> kept = downloadClaims_->removeLeftovers();
  if (!kept.empty()) {
    log().write(LogLevel::warning, "gtk",
                std::to_string(kept.size()) + " file(s) of downloads the last run did not finish could not be removed");
  }
  Signal<&WebKitWindow::onDownloadStarted>::connect(context, "download-started", this);
}

void WebKitWindow::onDownloadStarted(WebKitWebContext*, WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  auto* owner = view != nullptr ? static_cast<WebKitWindow*>(g_object_get_data(G_OBJECT(view), kWindowOfView))
                                : nullptr;
  auto record = std::make_shared<DownloadRecord>();
  record->window = owner != nullptr ? owner->weak_from_this() : weak_from_this();
  record->claims = downloadClaims_;
  Signal<&DownloadRecord::onDecideDestination>::connectOwning(download, "decide-destination", record);
  Signal<&DownloadRecord::onFailed>::connectOwning(download, "failed", record);
  Signal<&DownloadRecord::onFinished>::connectOwning(download, "finished", std::move(record));
}

}  // namespace larkspan
