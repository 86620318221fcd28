#pragma once

// A page's request for a new window (a link with target="_blank", window.open, the
// engine's other new-window requests) as an engine reports it, and the question it
// asks the launch layer about one. Every call comes on the UI thread.

#include <optional>
#include <string>

#include "base/window_placement.h"

namespace larkspan {

class WebViewWindow;

struct NewWindowRequest {
  std::string url;  // as the engine resolved it; empty when the request named none
  // False for a request the page made on its own (a timer's window.open) rather than on
  // a user's click or key; an engine that blocks those itself leaves it true.
  bool userInitiated = true;
};

// What the page asked of the window's size (window.open's features): the content's
// size in CSS pixels, each side only when given.
struct NewWindowFeatures {
  std::optional<int> width;
  std::optional<int> height;
};

class NewWindowPolicy {
 public:
  virtual ~NewWindowPolicy() = default;

  // Whether `request` opens a second window of the program; false when it went
  // elsewhere (the default browser) or was dropped: no window opens then.
  virtual bool opensProgramWindow(const NewWindowRequest& request) = 0;
  // The second window's client size in 96-DPI units, before the work area's clamp.
  virtual PixelSize windowSize(const NewWindowFeatures& features) = 0;
  // A second window has opened and holds the opener's bindings and document scripts;
  // called before its page loads.
  virtual void opened(WebViewWindow& window) = 0;
};

}  // namespace larkspan
