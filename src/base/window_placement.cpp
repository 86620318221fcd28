#include "base/window_placement.h"

#include <algorithm>
#include <cstdint>

namespace larkspan {
namespace {

int clampedSide(int wanted, int available) { return std::max(0, std::min(wanted, available)); }

}  // namespace

int scaleToDpi(int units, unsigned dpi) {
  if (dpi == 0) dpi = kBaseDpi;
  // 64-bit, so that no size and DPI a system reports can overflow.
  const std::int64_t scaled = static_cast<std::int64_t>(units) * dpi;
  const std::int64_t half = kBaseDpi / 2;
  const std::int64_t rounded = scaled >= 0 ? (scaled + half) / kBaseDpi : (scaled - half) / kBaseDpi;
  return static_cast<int>(std::clamp<std::int64_t>(rounded, INT32_MIN, INT32_MAX));
}

WindowPlacement placeWindow(const PixelRect& workArea, unsigned dpi, PixelSize client, PixelSize frame) {
  const int frameWidth = std::max(0, frame.width);
  const int frameHeight = std::max(0, frame.height);
  const int outerWidth = clampedSide(scaleToDpi(client.width, dpi) + frameWidth, workArea.width);
  const int outerHeight = clampedSide(scaleToDpi(client.height, dpi) + frameHeight, workArea.height);
  WindowPlacement placement;
  placement.outer = PixelRect{workArea.left + std::max(0, (workArea.width - outerWidth) / 2),
                              workArea.top + std::max(0, (workArea.height - outerHeight) / 2), outerWidth, outerHeight};
  placement.client = PixelSize{std::max(0, outerWidth - frameWidth), std::max(0, outerHeight - frameHeight)};
  return placement;
}

WindowPlacement cascadeWindow(const PixelRect& workArea, unsigned dpi, const PixelRect& opener, PixelSize client,
                              PixelSize frame) {
  constexpr int kCascadeStep = 32;
  WindowPlacement placement = placeWindow(workArea, dpi, client, frame);
  PixelRect& outer = placement.outer;
  const int step = scaleToDpi(kCascadeStep, dpi);
  const auto cascaded = [step](int openerStart, int areaStart, int areaLength, int length) {
    const std::int64_t start = std::max<std::int64_t>(static_cast<std::int64_t>(openerStart) + step, areaStart);
    return start + length > static_cast<std::int64_t>(areaStart) + areaLength ? areaStart : static_cast<int>(start);
  };
  outer.left = cascaded(opener.left, workArea.left, workArea.width, outer.width);
  outer.top = cascaded(opener.top, workArea.top, workArea.height, outer.height);
  return placement;
}

PixelSize scaleSizeLimit(const PixelRect& workArea, unsigned dpi, PixelSize limit) {
  return PixelSize{clampedSide(scaleToDpi(limit.width, dpi), workArea.width),
                   clampedSide(scaleToDpi(limit.height, dpi), workArea.height)};
}

}  // namespace larkspan
