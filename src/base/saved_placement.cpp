#include "base/saved_placement.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "ports/files.h"

namespace larkspan {
namespace {

constexpr std::string_view kHeader = "larkspan window placement 1";
// Written as "window-placement.new" first, then renamed over it.
constexpr std::string_view kFileName = "window-placement";
// A file this program wrote is a few dozen bytes; anything far larger is not one.
constexpr std::size_t kLargestFile = 1024;
// Bounds of what a desktop can have, so that no later arithmetic can overflow.
constexpr int kLargestCoordinate = 1'000'000;
constexpr int kLargestSide = 100'000;
constexpr unsigned kSmallestDpi = 48;
constexpr unsigned kLargestDpi = 960;

// `pixels` at `dpi` in 96-DPI units, to the nearest unit.
int toUnits(int pixels, unsigned dpi) {
  if (dpi == 0) dpi = kBaseDpi;
  const std::int64_t scaled = static_cast<std::int64_t>(pixels) * kBaseDpi;
  const std::int64_t half = dpi / 2;
  const std::int64_t rounded = scaled >= 0 ? (scaled + half) / dpi : (scaled - half) / dpi;
  return static_cast<int>(std::clamp<std::int64_t>(rounded, -kLargestCoordinate, kLargestCoordinate));
}

std::int64_t area(const PixelRect& r) { return static_cast<std::int64_t>(r.width) * r.height; }

std::int64_t overlap(const PixelRect& a, const PixelRect& b) {
  const std::int64_t left = std::max<std::int64_t>(a.left, b.left);
  const std::int64_t top = std::max<std::int64_t>(a.top, b.top);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{a.left} + a.width, std::int64_t{b.left} + b.width);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{a.top} + a.height, std::int64_t{b.top} + b.height);
  return right > left && bottom > top ? (right - left) * (bottom - top) : 0;
}

// Held inside the work area's size and at least the minimum it allows.
PixelSize fittedSize(PixelSize size, const MonitorArea& monitor, PixelSize minimum) {
  const PixelSize smallest = scaleSizeLimit(monitor.workArea, monitor.dpi, minimum);
  return {std::clamp(size.width, smallest.width, std::max(smallest.width, monitor.workArea.width)),
          std::clamp(size.height, smallest.height, std::max(smallest.height, monitor.workArea.height))};
}

bool parseNumbers(std::string_view text, int* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (text.empty() || text.front() != ' ') return false;
    text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), values[i]);
    if (error != std::errc() || end == text.data()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  }
  return text.empty();
}

bool validRect(const PixelRect& r) {
  return std::abs(r.left) <= kLargestCoordinate && std::abs(r.top) <= kLargestCoordinate && r.width > 0 &&
         r.height > 0 && r.width <= kLargestSide && r.height <= kLargestSide;
}

bool parseFlag(std::string_view text, bool& flag) {
  if (text != " 0" && text != " 1") return false;
  flag = text == " 1";
  return true;
}

std::string describeError(std::string_view what, const FileError& error) {
  std::string line(what);
  if (!error.message.empty()) {
    line += ": ";
    line += error.message;
  }
  return line;
}

}  // namespace

SavedPlacement describePlacement(const PixelRect& normal, bool maximised, const MonitorArea& monitor, bool positioned) {
  SavedPlacement saved;
  saved.monitor = monitor.bounds;
  saved.monitorDpi = std::clamp(monitor.dpi == 0 ? kBaseDpi : monitor.dpi, kSmallestDpi, kLargestDpi);
  saved.normal = PixelRect{toUnits(normal.left - monitor.bounds.left, saved.monitorDpi),
                           toUnits(normal.top - monitor.bounds.top, saved.monitorDpi),
                           std::clamp(toUnits(normal.width, saved.monitorDpi), 1, kLargestSide),
                           std::clamp(toUnits(normal.height, saved.monitorDpi), 1, kLargestSide)};
  saved.maximised = maximised;
  saved.positioned = positioned;
  return saved;
}

std::optional<RestoredPlacement> restorePlacement(const SavedPlacement& saved, const std::vector<MonitorArea>& monitors,
                                                  PixelSize minimum) {
  if (monitors.empty()) return std::nullopt;
  // The monitor the window was on, if it is still there: its DPI now, which may have
  // changed since.
  const auto same = std::find_if(monitors.begin(), monitors.end(),
                                 [&](const MonitorArea& m) { return m.bounds == saved.monitor; });
  const unsigned dpi = same != monitors.end() ? same->dpi : saved.monitorDpi;
  const PixelRect wanted{saved.monitor.left + scaleToDpi(saved.normal.left, dpi),
                         saved.monitor.top + scaleToDpi(saved.normal.top, dpi), scaleToDpi(saved.normal.width, dpi),
                         scaleToDpi(saved.normal.height, dpi)};
  if (saved.positioned) {
    const MonitorArea* best = nullptr;
    std::int64_t bestOverlap = 0;
    for (const MonitorArea& monitor : monitors) {
      const std::int64_t inside = overlap(wanted, monitor.workArea);
      if (inside > bestOverlap) {
        best = &monitor;
        bestOverlap = inside;
      }
    }
    // Mostly inside, and the title bar within reach: where the user left it.
    if (best != nullptr && bestOverlap * 2 >= area(wanted) && wanted.top >= best->workArea.top &&
        wanted.top < best->workArea.top + best->workArea.height) {
      const PixelSize size = fittedSize({wanted.width, wanted.height}, *best, minimum);
      return RestoredPlacement{{wanted.left, wanted.top, size.width, size.height}, saved.maximised};
    }
  }
  // Elsewhere: its size on the primary monitor, centred in the work area as at a first start.
  const auto primary = std::find_if(monitors.begin(), monitors.end(), [](const MonitorArea& m) { return m.primary; });
  const MonitorArea& target = primary != monitors.end() ? *primary : monitors.front();
  const PixelSize size = fittedSize(
      {scaleToDpi(saved.normal.width, target.dpi), scaleToDpi(saved.normal.height, target.dpi)}, target, minimum);
  const PixelRect& area = target.workArea;
  return RestoredPlacement{{area.left + std::max(0, (area.width - size.width) / 2),
                            area.top + std::max(0, (area.height - size.height) / 2), size.width, size.height},
                           saved.maximised};
}

std::string formatSavedPlacement(const SavedPlacement& p) {
  const auto rect = [](const PixelRect& r) {
    return std::to_string(r.left) + ' ' + std::to_string(r.top) + ' ' + std::to_string(r.width) + ' ' +
           std::to_string(r.height);
  };
  std::string text(kHeader);
  text += "\nmonitor " + rect(p.monitor) + ' ' + std::to_string(p.monitorDpi);
  text += "\nnormal " + rect(p.normal);
  text += std::string("\nmaximised ") + (p.maximised ? '1' : '0');
  text += std::string("\npositioned ") + (p.positioned ? '1' : '0');
  text += '\n';
  return text;
}

std::optional<SavedPlacement> parseSavedPlacement(std::string_view text) {
  if (text.size() > kLargestFile) return std::nullopt;
  SavedPlacement parsed;
  bool headerSeen = false, monitorSeen = false, normalSeen = false, maximisedSeen = false, positionedSeen = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Every line ends in a line feed: a file cut short by a full disk is not read.
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);  // an editor's line ends
    if (!headerSeen) {
      if (line != kHeader) return std::nullopt;
      headerSeen = true;
      continue;
    }
    const std::size_t space = line.find(' ');
    const std::string_view key = line.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space);
    int v[5] = {};
    if (key == "monitor" && !monitorSeen) {
      if (!parseNumbers(rest, v, 5)) return std::nullopt;
      parsed.monitor = {v[0], v[1], v[2], v[3]};
      if (!validRect(parsed.monitor) || v[4] < static_cast<int>(kSmallestDpi) || v[4] > static_cast<int>(kLargestDpi))
        return std::nullopt;
      parsed.monitorDpi = static_cast<unsigned>(v[4]);
      monitorSeen = true;
    } else if (key == "normal" && !normalSeen) {
      if (!parseNumbers(rest, v, 4)) return std::nullopt;
      parsed.normal = {v[0], v[1], v[2], v[3]};
      if (!validRect(parsed.normal)) return std::nullopt;
      normalSeen = true;
    } else if (key == "maximised" && !maximisedSeen) {
      if (!parseFlag(rest, parsed.maximised)) return std::nullopt;
      maximisedSeen = true;
    } else if (key == "positioned" && !positionedSeen) {
      if (!parseFlag(rest, parsed.positioned)) return std::nullopt;
      positionedSeen = true;
    } else {
      return std::nullopt;  // a key twice, or one this program never writes
    }
  }
  if (!monitorSeen || !normalSeen || !maximisedSeen || !positionedSeen) return std::nullopt;
  return parsed;
}

std::optional<SavedPlacement> readSavedPlacement(const std::string& profileFolder, EventLog& log) {
  FileError error;
  const std::optional<std::string> text = readFile(pathInFolder(profileFolder, kFileName), kLargestFile + 1, error);
  if (!text) {
    // The first start has no file: nothing to tell.
    if (!error.missing) {
      log.write(LogLevel::warning, "placement",
                describeError("the saved placement cannot be read", error) + "; the first placement instead");
    }
    return std::nullopt;
  }
  std::optional<SavedPlacement> parsed = parseSavedPlacement(*text);
  if (!parsed)
    log.write(LogLevel::warning, "placement", "the saved placement is malformed; the first placement instead");
  return parsed;
}

bool writeSavedPlacement(const std::string& profileFolder, const SavedPlacement& placement, EventLog& log) {
  FileError error;
  if (!replaceFileContent(pathInFolder(profileFolder, kFileName), formatSavedPlacement(placement), error)) {
    log.write(LogLevel::warning, "placement", describeError("the placement cannot be saved", error));
    return false;
  }
  return true;
}

}  // namespace larkspan
