#pragma once

// Where a window is with the program's own error page (the connection page), the same
// steps in both engines: asked for, its load under way, shown in place of the failed
// document until the next navigation.

namespace larkspan {

enum class ErrorPageState { none, requested, loading, shown };

}  // namespace larkspan
