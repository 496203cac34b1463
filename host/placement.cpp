#include "host/placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillo {
namespace {

constexpr auto kMinPixel = static_cast<double>(std::numeric_limits<std::int32_t>::min());
constexpr auto kMaxPixel = static_cast<double>(std::numeric_limits<std::int32_t>::max());

// Converting an out-of-range double to an integer is undefined, so saturate first.
std::int32_t round_to_pixels(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::round(value), kMinPixel, kMaxPixel));
}

std::int32_t saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The minimum wins over the maximum when they contradict each other.
double clamp_size(double value, std::optional<double> min, std::optional<double> max) {
  if (max) value = std::min(value, *max);
  if (min) value = std::max(value, *min);
  return value;
}

// The margin to keep free of the work area's edges, or empty when overflow is allowed.
std::optional<PhysicalSize> overflow_margin(const std::optional<PreventOverflow>& setting) {
  if (!setting) return std::nullopt;
  if (const auto* margin = std::get_if<PreventOverflowMargin>(&*setting)) {
    return PhysicalSize{saturate(margin->width), saturate(margin->height)};
  }
  if (std::get<bool>(*setting)) return PhysicalSize{};
  return std::nullopt;
}

// A window never gets less than one pixel, even when the margin eats the whole work area. An empty
// work area (a display that reports none) limits nothing.
std::int32_t fit(std::int32_t size, std::int32_t available, std::int32_t margin) {
  if (available <= 0) return size;
  const std::int64_t limit = std::max<std::int64_t>(std::int64_t{available} - margin, 1);
  return size > limit ? saturate(limit) : size;
}

std::int32_t minimum_pixels(std::optional<double> minimum, double scale_factor) {
  return minimum ? round_to_pixels(*minimum * scale_factor) : 0;
}

// C++ integer division truncates toward zero, which is the rounding the centring uses.
std::int32_t centre(std::int32_t origin, std::int32_t available, std::int32_t size) {
  return saturate(std::int64_t{origin} + (std::int64_t{available} - size) / 2);
}

bool contains(const LogicalRect& rect, const LogicalPosition& point) {
  return point.x >= rect.x && point.x < rect.x + rect.width && point.y >= rect.y &&
         point.y < rect.y + rect.height;
}

}  // namespace

PlacementRequest placement_request(const WindowSpec& window_config) {
  return {window_config.width,           window_config.height,   window_config.minWidth,
          window_config.minHeight,       window_config.maxWidth, window_config.maxHeight,
          window_config.preventOverflow, window_config.center};
}

bool wants_placement(const PlacementRequest& request) {
  return request.center || overflow_margin(request.prevent_overflow).has_value();
}

Placement compute_placement(const PlacementRequest& request, double scale_factor,
                            const PhysicalRect& work_area) {
  if (!std::isfinite(scale_factor) || scale_factor <= 0) scale_factor = 1.0;

  const double width = clamp_size(request.width, request.min_width, request.max_width);
  const double height = clamp_size(request.height, request.min_height, request.max_height);
  PhysicalSize pixels{round_to_pixels(width * scale_factor),
                      round_to_pixels(height * scale_factor)};

  const auto margin = overflow_margin(request.prevent_overflow).value_or(PhysicalSize{});
  // A window larger than the work area would open with its menu bar or its bottom edge off
  // screen, so it always gets at most the work area, and at least its minimum size.
  pixels.width = std::max(fit(pixels.width, work_area.width, margin.width),
                          minimum_pixels(request.min_width, scale_factor));
  pixels.height = std::max(fit(pixels.height, work_area.height, margin.height),
                           minimum_pixels(request.min_height, scale_factor));

  Placement placement;
  placement.size_pixels = pixels;
  placement.size = {pixels.width / scale_factor, pixels.height / scale_factor};
  if (request.center) {
    // Only a minimum size larger than the work area leaves the window too large; its top-left
    // corner then stays at the work area's, which keeps the title and the menu bar in reach.
    placement.position = LogicalPosition{
        std::max(centre(work_area.x, work_area.width, pixels.width), work_area.x) / scale_factor,
        std::max(centre(work_area.y, work_area.height, pixels.height), work_area.y) / scale_factor};
  }
  return placement;
}

std::optional<std::size_t> choose_display(std::span<const DisplayInfo> displays,
                                          std::optional<LogicalPosition> requested) {
  if (displays.empty()) return std::nullopt;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    if (requested ? contains(displays[i].bounds, *requested) : displays[i].primary) return i;
  }
  if (requested) return std::nullopt;
  return 0;
}

std::optional<Placement> place_window(const WindowSpec& window_config,
                                      std::span<const DisplayInfo> displays) {
  const PlacementRequest request = placement_request(window_config);
  if (!wants_placement(request)) return std::nullopt;

  std::optional<LogicalPosition> requested;
  if (window_config.x && window_config.y)
    requested = LogicalPosition{*window_config.x, *window_config.y};
  const auto index = choose_display(displays, requested);
  if (!index) return std::nullopt;
  const DisplayInfo& display = displays[*index];
  return compute_placement(request, display.scale_factor, display.work_area);
}

}  // namespace quillo
