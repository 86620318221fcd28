#pragma once

// The main window's place kept from one run to the next: a small text file in the
// profile folder, written when the main window closes and read at the next start.
// Reading never fails the start: a missing, unreadable or malformed file is today's
// first placement (1440 x 900, centred), and only the last two are written down.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/event_log.h"
#include "base/window_placement.h"

namespace larkspan {

// A monitor as the engine sees it at the moment: pixels in the desktop's coordinates.
struct MonitorArea {
  PixelRect bounds;
  PixelRect workArea;
  unsigned dpi = kBaseDpi;
  bool primary = false;
};

struct SavedPlacement {
  // The monitor the window was on: its bounds (pixels) name it, with its DPI then.
  PixelRect monitor;
  unsigned monitorDpi = kBaseDpi;
  // The normal (restored) rectangle in 96-DPI units, its corner from the monitor's top
  // left: what the engine places, its frame as the engine counts it.
  PixelRect normal;
  bool maximised = false;
  // False where the system tells a program no position (Wayland): size and state only.
  bool positioned = true;
  friend bool operator==(const SavedPlacement&, const SavedPlacement&) = default;
};

// The window's normal rectangle `normal` (pixels) on `monitor`, as kept.
SavedPlacement describePlacement(const PixelRect& normal, bool maximised, const MonitorArea& monitor, bool positioned);

struct RestoredPlacement {
  PixelRect normal;  // pixels
  bool maximised = false;
  friend bool operator==(const RestoredPlacement&, const RestoredPlacement&) = default;
};

// Where the window goes at start: back where it was when that rectangle is still
// mostly (half its area, and its top edge) inside a monitor's work area; else its size
// centred on the primary monitor. Never larger than the work area, never below
// `minimum` (96-DPI units) as far as the work area allows; maximised again if it was.
// None without monitors: today's placement.
std::optional<RestoredPlacement> restorePlacement(const SavedPlacement& saved, const std::vector<MonitorArea>& monitors,
                                                  PixelSize minimum);

// The file's text, and back; none for a text that is not one this program wrote.
std::string formatSavedPlacement(const SavedPlacement& placement);
std::optional<SavedPlacement> parseSavedPlacement(std::string_view text);

// The file in `profileFolder` (UTF-8). Read: none when it is missing (silent) or cannot
// be read or understood (written to `log`). Write: to a temporary file first, renamed
// over the old one, so that a crash leaves the old file or the new one, never half of
// either; false, written to `log`, when it did not happen.
std::optional<SavedPlacement> readSavedPlacement(const std::string& profileFolder, EventLog& log);
bool writeSavedPlacement(const std::string& profileFolder, const SavedPlacement& placement, EventLog& log);

}  // namespace larkspan
