/*
 * Checks how a window size requested in points becomes a size in pixels and a position in points.
 * compute_placement handles one display: it clamps the request, scales and rounds it, fits it to a
 * work area given in pixels, and centres it when asked. choose_display picks an index from a list
 * of displays, and place_window joins the two steps for a WindowSpec. The parameterised suites
 * start from the same main_window request and vary the display or the overflow setting.
 */
#include "host/placement.hpp"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace quillo {
namespace {

// The configured main window: 1280 x 840, at least 380 x 500, centred.
PlacementRequest main_window() {
  PlacementRequest request;
  request.width = 1280;
  request.height = 840;
  // The minimum also limits how far fitting may shrink the window, so a work area of 300 x 400
  // still gives 380 x 500.
  request.min_width = 380;
  request.min_height = 500;
  // Without this the placement carries no position, and the suites that assert one would fail.
  request.center = true;
  return request;
}

// The work area and the expected size are in pixels but the position is in points, so on a 2x
// display the two differ by a factor of two.
struct CentreCase {
  // Becomes the end of the test's name, so it must be unique within the suite and hold only
  // letters, digits and underscores.
  const char* name;
  double scale;
  PhysicalRect work_area;
  PhysicalSize expected_pixels;
  double expected_x;  // Points.
  double expected_y;
};

class CentreTest : public testing::TestWithParam<CentreCase> {};

TEST_P(CentreTest, CentresInTheWorkArea) {
  const CentreCase& c = GetParam();
  const Placement placement = compute_placement(main_window(), c.scale, c.work_area);
  EXPECT_EQ(placement.size_pixels.width, c.expected_pixels.width);
  EXPECT_EQ(placement.size_pixels.height, c.expected_pixels.height);
  // Each work area in this suite has room for the whole window, so its size in points stays as
  // requested.
  EXPECT_DOUBLE_EQ(placement.size.width, 1280);
  EXPECT_DOUBLE_EQ(placement.size.height, 840);
  // ASSERT, not EXPECT: the lines below dereference the optional and must not run when it is
  // empty.
  ASSERT_TRUE(placement.position.has_value());
  EXPECT_DOUBLE_EQ(placement.position->x, c.expected_x);
  EXPECT_DOUBLE_EQ(placement.position->y, c.expected_y);
}

// In OneX the spare height is 1043 - 840 = 203 pixels; half of it truncates to 101 before the
// panel's 37 is added. In TwoXOdd the 241 pixels are divided by the scale only at the end, which
// is why a half point remains.
INSTANTIATE_TEST_SUITE_P(
    Displays, CentreTest,
    testing::Values(
        // A 1920 x 1080 display with a 37-pixel top panel.
        CentreCase{"OneX", 1.0, {0, 37, 1920, 1043}, {1280, 840}, 320, 37 + 101},
        // A second display to the right: the work area's offset is added.
        CentreCase{"OneXOffset", 1.0, {1920, 0, 1920, 1080}, {1280, 840}, 1920 + 320, 120},
        // At 2x the division happens on the doubled values: (3840-2560)/2 px = 320 pt.
        CentreCase{"TwoX", 2.0, {0, 0, 3840, 2160}, {2560, 1680}, 320, 120},
        // Odd differences truncate: (3841-2560)/2 = 640 px, (2163-1680)/2 = 241 px.
        CentreCase{"TwoXOdd", 2.0, {0, 0, 3841, 2163}, {2560, 1680}, 320, 120.5}),
    [](const testing::TestParamInfo<CentreCase>& param) { return param.param.name; });

// expected_pixels is the size after shrinking; expected is the same window in points, with its
// position, so its width and height are the pixel size divided by the scale.
struct FitCase {
  const char* name;
  double scale;
  PhysicalRect work_area;
  PhysicalSize expected_pixels;
  LogicalRect expected;  // Points.
};

class FitTest : public testing::TestWithParam<FitCase> {};

// A work area smaller than the window: the window shrinks to it, down to its minimum size, and its
// top-left corner never leaves it.
TEST_P(FitTest, KeepsTheWindowInsideTheWorkArea) {
  const FitCase& c = GetParam();
  const Placement placement = compute_placement(main_window(), c.scale, c.work_area);
  EXPECT_EQ(placement.size_pixels.width, c.expected_pixels.width);
  EXPECT_EQ(placement.size_pixels.height, c.expected_pixels.height);
  EXPECT_DOUBLE_EQ(placement.size.width, c.expected.width);
  EXPECT_DOUBLE_EQ(placement.size.height, c.expected.height);
  ASSERT_TRUE(placement.position.has_value());
  EXPECT_DOUBLE_EQ(placement.position->x, c.expected.x);
  EXPECT_DOUBLE_EQ(placement.position->y, c.expected.y);
}

// In WithPanels the width leaves 1302 - 1280 = 22 pixels, so x is 64 + 11, while the height
// shrinks to 741 and y stays at the panel's edge. In BelowMinimumTwoX the minimum is scaled as
// well: 380 x 500 points are 760 x 1000 pixels, more than the 700 x 900 available.
INSTANTIATE_TEST_SUITE_P(
    Displays, FitTest,
    testing::Values(
        // The most common laptop screen: only the height has to give.
        FitCase{"Laptop1366x768", 1.0, {0, 0, 1366, 768}, {1280, 768}, {43, 0, 1280, 768}},
        FitCase{"Laptop1280x800", 1.0, {0, 0, 1280, 800}, {1280, 800}, {0, 0, 1280, 800}},
        // A 27-pixel top panel and a dock on the left.
        FitCase{"WithPanels", 1.0, {64, 27, 1302, 741}, {1280, 741}, {64 + 11, 27, 1280, 741}},
        // 1920 x 1080 at 2x holds 960 x 540 points.
        FitCase{"TwoXOn1080p", 2.0, {0, 0, 1920, 1080}, {1920, 1080}, {0, 0, 960, 540}},
        // Odd pixel sizes at 2x give half points.
        FitCase{"TwoXOdd", 2.0, {1, 3, 1001, 1001}, {1001, 1001}, {0.5, 1.5, 500.5, 500.5}},
        // Smaller than the minimum size: the minimum wins and the corner stays at the origin.
        FitCase{"BelowMinimum", 1.0, {100, 50, 300, 400}, {380, 500}, {100, 50, 380, 500}},
        FitCase{"BelowMinimumTwoX", 2.0, {0, 0, 700, 900}, {760, 1000}, {0, 0, 380, 500}}),
    [](const testing::TestParamInfo<FitCase>& param) { return param.param.name; });

// A work area of zero size does not shrink the window to its minimum. The spare space would be
// negative, 0 - 1280, so the corner is held at the area's origin.
TEST(Placement, AnEmptyWorkAreaLimitsNothing) {
  const Placement placement = compute_placement(main_window(), 1.0, {0, 0, 0, 0});
  EXPECT_EQ(placement.size_pixels.width, 1280);
  EXPECT_EQ(placement.size_pixels.height, 840);
  ASSERT_TRUE(placement.position.has_value());
  EXPECT_DOUBLE_EQ(placement.position->x, 0);
  EXPECT_DOUBLE_EQ(placement.position->y, 0);
}

// Both products are exact ties. The height tells the rounding modes apart: rounding half to even
// would turn 898.5 into 898, while 1201.5 gives 1202 either way. Centring then uses the rounded
// size.
TEST(Placement, RoundsHalfAwayFromZeroAtOneAndAHalf) {
  PlacementRequest request;
  request.width = 801;   // 1201.5 px.
  request.height = 599;  // 898.5 px.
  request.center = true;
  const Placement placement = compute_placement(request, 1.5, {0, 0, 2000, 1000});
  EXPECT_EQ(placement.size_pixels.width, 1202);
  EXPECT_EQ(placement.size_pixels.height, 899);
  ASSERT_TRUE(placement.position.has_value());
  EXPECT_DOUBLE_EQ(placement.position->x, 399 / 1.5);  // (2000-1202)/2 = 399 px.
  EXPECT_DOUBLE_EQ(placement.position->y, 50 / 1.5);   // (1000-899)/2 = 50 px.
}

// The limits are in points: 200 rises to 380 and 3000 falls to 900, and doubling gives 760 and
// 1800. Clamping after scaling would compare 400 pixels with 380 and leave the width too small.
TEST(Placement, ClampsToMinimumAndMaximumBeforeScaling) {
  PlacementRequest request;
  request.width = 200;
  request.height = 3000;
  request.min_width = 380;
  request.max_height = 900;
  const Placement placement = compute_placement(request, 2.0, {0, 0, 10000, 10000});
  EXPECT_EQ(placement.size_pixels.width, 760);
  EXPECT_EQ(placement.size_pixels.height, 1800);
  EXPECT_FALSE(placement.position.has_value());  // Not centred.
}

// The result is as if the maximum came first: 1000 falls to 500, then the minimum raises it to
// 600.
TEST(Placement, MinimumWinsOverAContradictingMaximum) {
  PlacementRequest request;
  request.width = 1000;
  request.min_width = 600;
  request.max_width = 500;
  EXPECT_EQ(compute_placement(request, 1.0, {0, 0, 5000, 5000}).size_pixels.width, 600);
}

// The setting is either a switch or a margin in each direction; the work area is fixed in the test
// body.
struct OverflowCase {
  const char* name;
  PreventOverflow prevent_overflow;
  PhysicalSize expected;
};

class OverflowTest : public testing::TestWithParam<OverflowCase> {};

TEST_P(OverflowTest, ShrinksToTheWorkArea) {
  PlacementRequest request = main_window();
  request.prevent_overflow = GetParam().prevent_overflow;
  // A 1x display whose work area is 1000 x 700 at (10, 20).
  const Placement placement = compute_placement(request, 1.0, {10, 20, 1000, 700});
  EXPECT_EQ(placement.size_pixels.width, GetParam().expected.width);
  EXPECT_EQ(placement.size_pixels.height, GetParam().expected.height);
  ASSERT_TRUE(placement.position.has_value());
  // The shrunk window is centred with its new size.
  EXPECT_DOUBLE_EQ(placement.position->x, 10 + (1000 - GetParam().expected.width) / 2);
  // Halving truncates as in the placement itself: for Margin, (700 - 649) / 2 is 25, so y is 45.
  EXPECT_DOUBLE_EQ(placement.position->y, 20 + (700 - GetParam().expected.height) / 2);
}

// Subtracting the margin would make the area negative, so each side is held at one pixel. This
// request sets no minimum, which would otherwise win.
TEST(Placement, MarginLargerThanTheWorkAreaLeavesOnePixel) {
  PlacementRequest request;
  request.prevent_overflow = PreventOverflowMargin{5000, 5000};
  const Placement placement = compute_placement(request, 1.0, {10, 20, 1000, 700});
  EXPECT_EQ(placement.size_pixels.width, 1);
  EXPECT_EQ(placement.size_pixels.height, 1);
}

// The margin is taken once from each side length: 1000 - 100 = 900 and 700 - 51 = 649. Off still
// shrinks the window, because the centred main_window is fitted to the work area whatever this
// setting says. In the last case 100 x 400 would remain, so the minimum takes over.
INSTANTIATE_TEST_SUITE_P(
    Settings, OverflowTest,
    testing::Values(OverflowCase{"Off", false, {1000, 700}},
                    OverflowCase{"WorkArea", true, {1000, 700}},
                    OverflowCase{"Margin", PreventOverflowMargin{100, 51}, {900, 649}},
                    OverflowCase{
                        "MarginEatsAllButTheMinimum", PreventOverflowMargin{900, 300}, {380, 500}}),
    [](const testing::TestParamInfo<OverflowCase>& param) { return param.param.name; });

// Fitting only shrinks: 1000 x 800 pixels already lie within 1920 x 1080, so the window is not
// enlarged to fill the area.
TEST(Placement, OverflowLeavesASizeThatFits) {
  PlacementRequest request;
  request.width = 500;
  request.height = 400;
  request.prevent_overflow = true;
  const Placement placement = compute_placement(request, 2.0, {0, 0, 1920, 1080});
  EXPECT_EQ(placement.size_pixels.width, 1000);
  EXPECT_EQ(placement.size_pixels.height, 800);
  EXPECT_DOUBLE_EQ(placement.size.width, 500);
}

// The scale multiplies the size and divides the position, so none of these values could give a
// usable result. Counting them as 1 yields x = (1920 - 1280) / 2 = 320.
TEST(Placement, BadScaleFactorCountsAsOne) {
  for (const double scale : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()}) {
    const Placement placement = compute_placement(main_window(), scale, {0, 0, 1920, 1080});
    EXPECT_EQ(placement.size_pixels.width, 1280) << scale;
    ASSERT_TRUE(placement.position.has_value());
    EXPECT_DOUBLE_EQ(placement.position->x, 320) << scale;
  }
}

// Converting a double that is NaN or out of range to an integer is undefined in C++, so the size
// must be limited before the conversion: too large gives the int32 maximum, NaN gives 0.
TEST(Placement, HugeSizesSaturateInsteadOfOverflowing) {
  PlacementRequest request;
  request.width = 1e300;
  request.height = std::numeric_limits<double>::quiet_NaN();
  request.center = true;
  // The huge minimum keeps the width from being shrunk to the 100 pixels of the work area, so the
  // saturated value reaches the result.
  request.min_width = 1e300;
  const Placement placement = compute_placement(request, 1.0, {0, 0, 100, 100});
  EXPECT_EQ(placement.size_pixels.width, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(placement.size_pixels.height, 0);
  ASSERT_TRUE(placement.position.has_value());
  EXPECT_DOUBLE_EQ(placement.position->x, 0);
}

// Bounds in points, scale, work area in pixels, primary flag. The second display starts at 1920
// points, which at its scale of 2 is 3840 pixels. Flagging the second entry as primary separates
// following the flag from taking the first entry.
const std::vector<DisplayInfo> kDisplays = {
    {{0, 0, 1920, 1080}, 1.0, {0, 0, 1920, 1043}, false},
    {{1920, 0, 1280, 800}, 2.0, {3840, 0, 2560, 1600}, true},
};

// The bounds are half-open: the second display runs from 1920 up to but not including 1920 + 1280
// = 3200, so 3199.5 is on it and 3200 is on neither.
TEST(ChooseDisplay, PicksTheDisplayContainingThePosition) {
  EXPECT_EQ(choose_display(kDisplays, LogicalPosition{100, 100}), 0U);
  EXPECT_EQ(choose_display(kDisplays, LogicalPosition{1920, 0}), 1U);
  EXPECT_EQ(choose_display(kDisplays, LogicalPosition{3199.5, 799.5}), 1U);
  EXPECT_EQ(choose_display(kDisplays, LogicalPosition{3200, 10}), std::nullopt);
  EXPECT_EQ(choose_display(kDisplays, LogicalPosition{-1, 10}), std::nullopt);
}

// The flag decides; with no flag set the first entry is taken, and an empty list gives nullopt.
TEST(ChooseDisplay, WithoutAPositionPicksThePrimary) {
  EXPECT_EQ(choose_display(kDisplays, std::nullopt), 1U);
  const std::vector<DisplayInfo> unmarked = {kDisplays[0], kDisplays[0]};
  EXPECT_EQ(choose_display(unmarked, std::nullopt), 0U);
  EXPECT_EQ(choose_display({}, std::nullopt), std::nullopt);
}

TEST(PlaceWindow, UsesTheChosenDisplaysScaleAndWorkArea) {
  WindowSpec window_config;
  window_config.width = 1280;
  window_config.height = 840;
  window_config.center = true;
  const auto on_primary = place_window(window_config, kDisplays);
  ASSERT_TRUE(on_primary.has_value());
  EXPECT_EQ(on_primary->size_pixels.width, 2560);
  // 840 pt at 2x is more than the 1600 px of the work area: the height gives.
  EXPECT_EQ(on_primary->size_pixels.height, 1600);
  // The 2560 pixels fill the whole width of the work area, so x is its left edge: 3840 / 2 = 1920
  // points.
  EXPECT_DOUBLE_EQ(on_primary->position->x, 1920);
  EXPECT_DOUBLE_EQ(on_primary->position->y, 0);

  // With centring on, the configured position only selects the display: x becomes (1920 - 1280) /
  // 2 = 320, not 10.
  window_config.x = 10;
  window_config.y = 10;
  const auto on_first = place_window(window_config, kDisplays);
  ASSERT_TRUE(on_first.has_value());
  EXPECT_DOUBLE_EQ(on_first->position->x, 320);

  window_config.x = 99999;
  EXPECT_FALSE(place_window(window_config, kDisplays).has_value());  // On no display: no placement.
}

// A default WindowSpec asks for neither, and an explicit false counts the same as no setting.
TEST(PlaceWindow, RunsOnlyWhenCentredOrKeptFromOverflowing) {
  WindowSpec window_config;
  EXPECT_FALSE(place_window(window_config, kDisplays).has_value());
  window_config.preventOverflow = false;
  EXPECT_FALSE(place_window(window_config, kDisplays).has_value());
  window_config.preventOverflow = true;
  const auto placement = place_window(window_config, kDisplays);
  ASSERT_TRUE(placement.has_value());
  // Preventing overflow limits the size only; without centring there is no position to report.
  EXPECT_FALSE(placement->position.has_value());
  EXPECT_EQ(placement->size_pixels.width, 1600);  // 800 pt at 2x.
}

}  // namespace
}  // namespace quillo
