// WebKit's words for what happened to a load and what a permission request is for, in
// the shell's.

#include <string>

#include "base/link_for_log.h"
#include "webview/gtk/webkit_window.h"

namespace larkspan {

std::optional<LoadFailure> translateLoadFailure(const GError* error) {
  if (error == nullptr) return std::nullopt;
  const GQuark domain = error->domain;
  if (domain == WEBKIT_POLICY_ERROR || domain == WEBKIT_DOWNLOAD_ERROR || domain == WEBKIT_PLUGIN_ERROR) {
    return std::nullopt;
  }
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return std::nullopt;
  }
  if (domain == G_TLS_ERROR) return LoadFailure::secureConnectionFailed;
  if (domain == G_RESOLVER_ERROR || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE)) {
    return LoadFailure::noNetwork;
  }
  return LoadFailure::serverNotAnswering;
}

std::vector<PermissionKind> translatePermissionKinds(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {PermissionKind::notifications};
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {PermissionKind::location};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {PermissionKind::clipboardRead};
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return {PermissionKind::other};
    std::vector<PermissionKind> kinds;
    if (webkit_user_media_permission_is_for_video_device(media)) kinds.push_back(PermissionKind::camera);
    if (webkit_user_media_permission_is_for_audio_device(media)) kinds.push_back(PermissionKind::microphone);
    if (kinds.empty()) kinds.push_back(PermissionKind::other);
    return kinds;
  }
  return {PermissionKind::other};
}

// The message is the library's own text. An address it quotes (a launch, a download) is
// cut to its scheme and host, as the log names every link; any other query it quotes
// (a file name's) is cut too, since either may carry a token.
std::string describeGError(const char* where, const GError* error) {
  std::string line = std::string(where) + ": ";
  if (error == nullptr) return line + "failed, no error given";
  line += std::string(g_quark_to_string(error->domain)) + " " + std::to_string(error->code) + " ";
  const std::string message = cutLinksForLog(error->message != nullptr ? error->message : "");
  for (std::size_t at = 0; at < message.size(); ++at) {
    if (message[at] != '?') {
      line += message[at];
      continue;
    }
    line += "?...";
    while (at + 1 < message.size() && !g_ascii_isspace(message[at + 1]) && message[at + 1] != '\'' &&
           message[at + 1] != '"')
      ++at;
  }
  return line;
}

}  // namespace larkspan
