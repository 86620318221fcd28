#pragma once

// Where a top-level window goes on its monitor: sizes asked for in 96-DPI units,
// scaled to the monitor's DPI and held inside its work area, so that a large window
// on a small or scaled screen still has its title bar on the screen.

namespace larkspan {

struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

struct PixelRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The DPI at which one 96-DPI unit is one pixel.
inline constexpr unsigned kBaseDpi = 96;

// `units` at `dpi`, rounded to the nearest pixel; a DPI of 0 (the system did not say)
// counts as kBaseDpi.
int scaleToDpi(int units, unsigned dpi);

struct WindowPlacement {
  PixelRect outer;   // the window with its frame
  PixelSize client;  // what the page gets
};

// A window whose client area is `client` (96-DPI units) and whose frame adds `frame`
// (pixels at `dpi`): scaled, no larger than the work area (it fills the work area
// then), and centred in it. The top left corner never leaves the work area.
WindowPlacement placeWindow(const PixelRect& workArea, unsigned dpi, PixelSize client, PixelSize frame);

// A window opened from another whose outer rectangle is `opener` (pixels), as a new
// document window is: the size placeWindow gives it, its top left one step (32 units)
// right of and below the opener's, and back at the work area's top left on a side
// where it would leave the work area.
WindowPlacement cascadeWindow(const PixelRect& workArea, unsigned dpi, const PixelRect& opener, PixelSize client,
                              PixelSize frame);

// A limit on the outer size (96-DPI units), scaled and no larger than the work area.
PixelSize scaleSizeLimit(const PixelRect& workArea, unsigned dpi, PixelSize limit);

}  // namespace larkspan
