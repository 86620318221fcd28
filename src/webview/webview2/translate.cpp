// The runtime's words for a failed load and a permission request, in the shell's.

#include "webview/webview2/webview2_window.h"

namespace larkspan::webview2 {

// No value means that none of the shell's failures applies: an unknown cause, a cancelled
// navigation, or credentials asked for. The switch has no default, so that a compiler can warn of
// an enumerator left out.
std::optional<LoadFailure> translateLoadFailure(WebErrorStatus status) {
  switch (status) {
    case webErrorStatusCertificateCommonNameIsIncorrect:
    case webErrorStatusCertificateExpired:
    case webErrorStatusClientCertificateContainsErrors:
    case webErrorStatusCertificateRevoked:
    case webErrorStatusCertificateIsInvalid:
      return LoadFailure::secureConnectionFailed;
    case webErrorStatusDisconnected:
    case webErrorStatusHostNameNotResolved:
      return LoadFailure::noNetwork;
    // From here on the network is taken to work and the server to be at fault, unlike a host name
    // that did not resolve, which counts as no network.
    case webErrorStatusServerUnreachable:
    case webErrorStatusTimeout:
    case webErrorStatusErrorHttpInvalidServerResponse:
    case webErrorStatusConnectionAborted:
    case webErrorStatusConnectionReset:
    case webErrorStatusCannotConnect:
    case webErrorStatusRedirectFailed:
    case webErrorStatusUnexpectedError:
      return LoadFailure::serverNotAnswering;
    case webErrorStatusUnknown:
    case webErrorStatusOperationCanceled:
    case webErrorStatusValidAuthenticationCredentialsRequired:
    case webErrorStatusValidProxyAuthenticationRequired:
      return std::nullopt;
  }
  // Reached by a number outside the enum, which a newer runtime may send.
  return std::nullopt;
}

// WebView2 asks for one kind at a time.
std::vector<PermissionKind> translatePermissionKinds(PermissionRequestKind kind) {
  switch (kind) {
    case permissionKindMicrophone:
      return {PermissionKind::microphone};
    case permissionKindCamera:
      return {PermissionKind::camera};
    case permissionKindGeolocation:
      return {PermissionKind::location};
    case permissionKindNotifications:
      return {PermissionKind::notifications};
    case permissionKindClipboardRead:
      return {PermissionKind::clipboardRead};
    case permissionKindUnknownPermission:
    case permissionKindOtherSensors:
      return {PermissionKind::other};
  }
  // A kind outside the enum is still answered with other, so the list has exactly one entry on
  // every path.
  return {PermissionKind::other};
}

}  // namespace larkspan::webview2
