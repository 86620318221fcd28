#include "base/window_placement.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

constexpr PixelRect kFullHd{0, 0, 1920, 1040};
constexpr PixelRect kSmallLaptop{0, 0, 1366, 728};
constexpr PixelSize kFrame96{16, 39};
constexpr PixelSize kFrame144{22, 53};

struct PlacementCase {
  const char* name;
  PixelRect workArea;
  unsigned dpi;
  PixelSize client;
  PixelSize frame;
  WindowPlacement expected;
};

TEST(WindowPlacement, ScalesClampsAndCentresInTheWorkArea) {
  const PlacementCase cases[] = {
      {"1440 x 900 exactly at 100 %", kFullHd, 96, {1440, 900}, kFrame96, {{232, 50, 1456, 939}, {1440, 900}}},
      {"an outer size alone", PixelRect{0, 0, 1920, 1080}, 96, {1440, 900}, {}, {{240, 90, 1440, 900}, {1440, 900}}},
      {"a system that gives no DPI counts as 100 %",
       kFullHd,
       0,
       {1440, 900},
       kFrame96,
       {{232, 50, 1456, 939}, {1440, 900}}},
      {"150 % scales the client, the frame is already at scale",
       PixelRect{0, 0, 2880, 1620},
       144,
       {1440, 900},
       kFrame144,
       {{349, 108, 2182, 1403}, {2160, 1350}}},
      {"too large at 150 % fills the work area",
       kFullHd,
       144,
       {1440, 900},
       kFrame144,
       {{0, 0, 1920, 1040}, {1898, 987}}},
      {"a small screen: filled, the title bar at its top",
       kSmallLaptop,
       96,
       {1440, 900},
       kFrame96,
       {{0, 0, 1366, 728}, {1350, 689}}},
      {"only one side too large",
       PixelRect{0, 0, 1600, 1200},
       96,
       {1440, 900},
       kFrame96,
       {{72, 130, 1456, 939}, {1440, 900}}},
      {"a work area that does not start at the origin (a taskbar on the left, a second monitor)",
       PixelRect{-1366, 40, 1366, 728},
       96,
       {1024, 600},
       kFrame96,
       {{-1203, 84, 1040, 639}, {1024, 600}}},
      {"a frame larger than the work area leaves no client, never a negative one",
       PixelRect{10, 20, 12, 30},
       96,
       {1440, 900},
       kFrame96,
       {{10, 20, 12, 30}, {0, 0}}},
      {"an empty work area", PixelRect{5, 5, 0, 0}, 96, {1440, 900}, kFrame96, {{5, 5, 0, 0}, {0, 0}}},
      {"no size asked for", kFullHd, 96, {0, 0}, {}, {{960, 520, 0, 0}, {0, 0}}},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowPlacement placement = placeWindow(c.workArea, c.dpi, c.client, c.frame);
    EXPECT_EQ(placement.outer, c.expected.outer);
    EXPECT_EQ(placement.client, c.expected.client);
    // The title bar's corner is never above or left of the work area.
    EXPECT_GE(placement.outer.top, c.workArea.top);
    EXPECT_GE(placement.outer.left, c.workArea.left);
    EXPECT_LE(placement.outer.top + placement.outer.height, c.workArea.top + c.workArea.height);
  }
}

TEST(WindowPlacement, ScalesToTheNearestPixel) {
  EXPECT_EQ(scaleToDpi(1440, 96), 1440);
  EXPECT_EQ(scaleToDpi(1440, 144), 2160);
  EXPECT_EQ(scaleToDpi(1024, 120), 1280);
  EXPECT_EQ(scaleToDpi(1, 144), 2);  // 1.5 rounds up
  EXPECT_EQ(scaleToDpi(-1, 144), -2);
  EXPECT_EQ(scaleToDpi(680, 0), 680);
  EXPECT_EQ(scaleToDpi(2147483647, 960), 2147483647);  // held at the largest int, not wrapped
}

TEST(WindowPlacement, SizeLimitsScaleButNeverExceedTheWorkArea) {
  EXPECT_EQ(scaleSizeLimit(kFullHd, 96, {1024, 680}), (PixelSize{1024, 680}));
  EXPECT_EQ(scaleSizeLimit(PixelRect{0, 0, 2880, 1620}, 144, {1024, 680}), (PixelSize{1536, 1020}));
  EXPECT_EQ(scaleSizeLimit(kSmallLaptop, 144, {1024, 680}), (PixelSize{1366, 728}));
  EXPECT_EQ(scaleSizeLimit(PixelRect{0, 0, 800, 600}, 96, {1024, 680}), (PixelSize{800, 600}));
}

TEST(WindowPlacement, CascadesFromTheOpenerInsideTheWorkArea) {
  const struct {
    const char* fault;
    PixelRect workArea;
    unsigned dpi;
    PixelRect opener;
    PixelSize client;
    PixelRect expected;
  } cases[] = {
      {"not one step right of and below the opener",
       kFullHd,
       96,
       {232, 50, 1456, 939},
       {1024, 680},
       {264, 82, 1040, 719}},
      {"the step is not scaled",
       PixelRect{0, 0, 2880, 1620},
       144,
       {0, 0, 2182, 1403},
       {1024, 680},
       {48, 48, 1558, 1073}},
      {"leaves the work area on the right", kFullHd, 96, {900, 50, 1000, 700}, {1024, 680}, {0, 82, 1040, 719}},
      {"leaves the work area at the bottom", kFullHd, 96, {100, 400, 1000, 700}, {1024, 680}, {132, 0, 1040, 719}},
      {"starts outside a work area left of the primary monitor",
       PixelRect{-1366, 40, 1366, 728},
       96,
       {-2000, 0, 500, 400},
       {400, 300},
       {-1366, 40, 416, 339}},
      {"a window that fills the work area is not pushed off it",
       kSmallLaptop,
       96,
       {0, 0, 1366, 728},
       {1440, 900},
       {0, 0, 1366, 728}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const PixelSize frame = c.dpi == 144 ? kFrame144 : kFrame96;
    const WindowPlacement placement = cascadeWindow(c.workArea, c.dpi, c.opener, c.client, frame);
    EXPECT_EQ(placement.outer, c.expected);
    EXPECT_EQ(placement.client, (PixelSize{c.expected.width - frame.width, c.expected.height - frame.height}));
  }
}

}  // namespace
}  // namespace larkspan
