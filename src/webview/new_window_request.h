#pragma once

// A page's request for a new window (a link with target="_blank", window.open, the
// engine's other new-window requests) as an engine reports it to its delegate
// (webview/window_delegate.h).

#include <optional>
#include <string>

namespace larkspan {

struct NewWindowRequest {
  std::string url;  // as the engine resolved it; empty when the request named none
};

// What the page asked of the window's size (window.open's features): the content's
// size in CSS pixels, each side only when given.
struct NewWindowFeatures {
  std::optional<int> width;
  std::optional<int> height;
};

}  // namespace larkspan
