#pragma once

// Which permissions a page gets. The application's own origin (the base origin's
// scheme, host and effective port) gets notifications without a question, since alerts
// are what the program is for, and every other kind after the user's Yes, asked once
// per kind for the rest of the run; any other origin, or a request that names none,
// is denied without a question. The asking frame is judged where the engine names it,
// and a page of another site in the window gets nothing, not even for a frame of the
// application's own that it holds.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "webview/permission_request.h"

namespace larkspan {

class PermissionPolicy {
 public:
  explicit PermissionPolicy(std::string baseOrigin) : baseOrigin_(std::move(baseOrigin)) {}

  // True when granted. `ask` puts one kind's question to the user (true for Yes); it is
  // called only for a kind without an answer yet, and only for the application's origin.
  bool decide(const PermissionRequest& request, const std::function<bool(PermissionKind)>& ask);
  // Whether `decide` would call `ask` for this request now.
  bool needsQuestion(const PermissionRequest& request) const;

 private:
  bool isAppOrigin(const std::string& origin) const;
  bool isAppRequest(const PermissionRequest& request) const;

  const std::string baseOrigin_;
  std::map<PermissionKind, bool> answers_;  // the user's, for the rest of the run
};

// The question for one kind, caption "Larkspan".
std::string_view permissionQuestion(PermissionKind kind);

}  // namespace larkspan
