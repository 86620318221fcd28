/*
 * Decides a permission request from its origins and the answers kept in answers_, which only
 * decide fills. needsQuestion walks the kinds in the same order and with the same early exits, so
 * a change to one loop has to be made in the other.
 */
#include "main/permission_policy.h"

#include "main/user_texts.h"
#include "update/origin.h"

namespace larkspan {

bool PermissionPolicy::isAppOrigin(const std::string& origin) const {
  return !origin.empty() && isSameOrigin(origin, baseOrigin_);
}

bool PermissionPolicy::isAppRequest(const PermissionRequest& request) const {
  if (!isAppOrigin(request.origin)) return false;
  // With no main frame named, the asking frame's origin alone decides.
  return request.mainFrameOrigin.empty() || isAppOrigin(request.mainFrameOrigin);
}

bool PermissionPolicy::needsQuestion(const PermissionRequest& request) const {
  if (request.kinds.empty() || !isAppRequest(request)) return false;
  for (const PermissionKind kind : request.kinds) {
    if (kind == PermissionKind::notifications) continue;
    const auto known = answers_.find(kind);
    // Order counts: with camera denied and microphone unanswered, camera first gives false,
    // microphone first gives true.
    if (known == answers_.end()) return true;
    if (!known->second) return false;  // denied already: nothing more to ask
  }
  return false;
}

bool PermissionPolicy::decide(const PermissionRequest& request, const std::function<bool(PermissionKind)>& ask) {
  if (request.kinds.empty() || !isAppRequest(request)) return false;
  for (const PermissionKind kind : request.kinds) {
    if (kind == PermissionKind::notifications) continue;
    auto known = answers_.find(kind);
    // A No is stored like a Yes, so neither is asked for again.
    if (known == answers_.end()) known = answers_.emplace(kind, ask(kind)).first;
    // One No is the answer: the other kinds of the request are not asked for.
    if (!known->second) return false;
  }
  return true;
}

// decide passes over notifications before it asks, so that kind merely shares the general question
// here.
std::string_view permissionQuestion(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::camera:
      return kCameraQuestion;
    case PermissionKind::microphone:
      return kMicrophoneQuestion;
    case PermissionKind::location:
      return kLocationQuestion;
    case PermissionKind::clipboardRead:
      return kClipboardReadQuestion;
    case PermissionKind::notifications:
    case PermissionKind::other:
      break;
  }
  return kOtherPermissionQuestion;
}

}  // namespace larkspan
