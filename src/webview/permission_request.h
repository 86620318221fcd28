#pragma once

// A page's request for a permission, as an engine reports it to the window's delegate,
// and how the delegate answers. The decision itself is the launch layer's
// (main/permission_policy.h); the engines only translate their own kinds.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace larkspan {

enum class PermissionKind { notifications, camera, microphone, location, clipboardRead, other };

struct PermissionRequest {
  // The asking document's origin as the engine gives it: the requesting frame's where
  // the engine names one, else the page's; empty when the engine does not say.
  std::string origin;
  // One request may need several (a call for camera and microphone at once); it is
  // granted only with all of them.
  std::vector<PermissionKind> kinds;
  // The asking window's NativeHandle, which owns its question; the window shell's
  // base sets it.
  std::uintptr_t window = 0;
  // The window's main-frame document when a frame of it asked; empty when the main
  // frame asked or the engine names no frame (then `origin` is the page's).
  std::string mainFrameOrigin{};
};

// Called exactly once, on the UI thread, at once or later.
using PermissionAnswer = std::function<void(bool granted)>;

// What an engine must know before the first request, from the window's delegate.
struct PermissionSettings {
  // Origins whose notifications show without a request, for engines that keep such a
  // list (WebKitGTK).
  std::vector<std::string> notificationOrigins;
};

}  // namespace larkspan
