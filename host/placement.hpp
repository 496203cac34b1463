#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/app_config.hpp"

namespace quillo {

// A rectangle in physical pixels with a top-left origin.
struct PhysicalRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// A rectangle in points (logical pixels) with a top-left origin.
struct LogicalRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// A size in physical pixels.
struct PhysicalSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// A size in points.
struct LogicalSize {
  double width = 0;
  double height = 0;
};

// One display as the platform reports it.
struct DisplayInfo {
  LogicalRect bounds;         // In points, desktop coordinates.
  double scale_factor = 1.0;  // Physical pixels per point.
  PhysicalRect work_area;     // The display minus panels and docks, in physical pixels.
  bool primary = false;
};

// What the placement arithmetic needs from a window's settings; sizes in points.
struct PlacementRequest {
  double width = 800.0;
  double height = 600.0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  // A margin is in physical pixels and is taken off the work area before the size is fitted.
  std::optional<PreventOverflow> prevent_overflow;
  bool center = false;
};

// Where and how large a window opens.
struct Placement {
  PhysicalSize size_pixels;  // After the min/max clamps and the overflow reduction.
  LogicalSize size;          // size_pixels divided by the scale factor.
  // The top-left corner in points; present only when the window is centred.
  std::optional<LogicalPosition> position;
};

// The placement fields of a window's settings.
PlacementRequest placement_request(const WindowSpec& window_config);

// Whether the settings ask for placement at all: `center`, or a `preventOverflow` other than false.
bool wants_placement(const PlacementRequest& request);

// Clamps the size, scales it to physical pixels (rounding half away from zero), fits it to the work
// area (less the margin when one is set, but never below the minimum size) and centres it there
// with integer division truncating toward zero, keeping the top-left corner inside the work area.
// A scale factor that is not a positive finite number counts as 1.
Placement compute_placement(const PlacementRequest& request, double scale_factor,
                            const PhysicalRect& work_area);

// The display to place on: the first whose bounds contain the requested position, or, without a
// position, the primary one (the first display when none is marked). Empty when there is none.
std::optional<std::size_t> choose_display(std::span<const DisplayInfo> displays,
                                          std::optional<LogicalPosition> requested);

// The whole placement step for a window: empty when the settings ask for none, or when the
// requested `x`/`y` lie on no display.
std::optional<Placement> place_window(const WindowSpec& window_config,
                                      std::span<const DisplayInfo> displays);

}  // namespace quillo
