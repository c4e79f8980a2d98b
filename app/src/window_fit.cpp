/*
 * Fits the main window to its monitor once it is shown. The inner and outer sizes are measured,
 * and each axis gets a size that fits the monitor's area less the window frame (and, on Wayland,
 * less a margin). The window is then resized and centred, or on Wayland resized and maximised, or
 * left alone when it already fits. All sizes are physical pixels; the logical minimum size and
 * margin are scaled by the monitor's scale first.
 */
#include "quillet/window_fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "corv/text/utf8.hpp"
#include "desktop/window.hpp"
#include "quillet/context/config.hpp"

namespace quillet {
namespace {

// Logical pixels kept free around the window on Wayland, scaled before use.
constexpr double kMarginLogical = 96.0;

// Saturating subtraction: never wraps below zero.
std::uint32_t minus(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }

// Never grows the window and never shrinks it below the smaller of its size and the minimum.
// Example on X11: inner 1200, outer 1240, area 1080, minimum 800: the frame is 40, 1040 is
// available, min(1040, 1200) = 1040, above the floor of 800, so 1040.
std::uint32_t fit_axis(bool wayland, std::uint32_t inner, std::uint32_t outer, std::uint32_t area,
                       std::uint32_t minimum, std::uint32_t margin) {
  const std::uint32_t frame = minus(outer, inner);
  if (wayland) area = minus(area, margin);
  const std::uint32_t available = minus(area, frame);
  const std::uint32_t floor = std::min(inner, minimum);
  return std::max(floor, std::min(available, inner));
}

}  // namespace

FitResult fit_window(bool wayland, std::uint32_t inner_width, std::uint32_t inner_height,
                     std::uint32_t outer_width, std::uint32_t outer_height,
                     std::uint32_t area_width, std::uint32_t area_height,
                     std::uint32_t minimum_width, std::uint32_t minimum_height,
                     std::uint32_t margin) {
  const auto width = fit_axis(wayland, inner_width, outer_width, area_width, minimum_width, margin);
  const auto height =
      fit_axis(wayland, inner_height, outer_height, area_height, minimum_height, margin);
  // An unchanged size on both axes leaves position and state alone too.
  if (width == inner_width && height == inner_height) return Unchanged{};
  if (wayland) return ResizeAndMaximise{width, height};
  return ResizeAndCentre{width, height};
}

bool wayland_session() {
  // A value that is not UTF-8 counts as absent.
  if (const char* backend = std::getenv("GDK_BACKEND");
      backend != nullptr && corv::text::is_valid_utf8(backend)) {
    std::string_view value(backend);
    // Only the first comma-separated entry of GDK_BACKEND counts, trimmed: " x11,wayland" means
    // X11.
    if (corv::text::trim(value.substr(0, value.find(','))) == "x11") return false;
  }
  const char* display = std::getenv("WAYLAND_DISPLAY");
  // An empty WAYLAND_DISPLAY counts as not Wayland.
  return display != nullptr && *display != '\0' && corv::text::is_valid_utf8(display);
}

// Truncates toward zero, and saturates at the largest uint32 value. Example: 96 logical pixels at
// scale 1.25 give 120.
std::uint32_t physical_pixels(double logical, double scale) {
  const double v = logical * scale;
  if (!(v > 0)) return 0;  // negative or not a number
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

Position centred_position(std::int32_t area_x, std::int32_t area_y, std::uint32_t area_width,
                          std::uint32_t area_height, std::uint32_t outer_width,
                          std::uint32_t outer_height) {
  // The sum is done in 64 bits before narrowing back. Example: area x 0, width 1920, outer width
  // 1280 gives x 320; a window wider than the area is placed at the area's edge.
  return {static_cast<std::int32_t>(area_x +
                                    static_cast<std::int64_t>(minus(area_width, outer_width) / 2)),
          static_cast<std::int32_t>(
              area_y + static_cast<std::int64_t>(minus(area_height, outer_height) / 2))};
}

// Does nothing if no monitor, inner size or outer size can be read.
void setup_window(desktop::MainWindow& window) {
  auto monitor = window.current_monitor();
  if (!monitor) monitor = window.primary_monitor();
  if (!monitor) return;
  const auto inner = window.inner_size();
  if (!inner) return;
  const auto outer = window.outer_size();
  if (!outer) return;
  const bool wayland = wayland_session();
  const auto& config = context::kMainWindow;
  const auto result =
      fit_window(wayland, inner->width, inner->height, outer->width, outer->height, monitor->width,
                 monitor->height, physical_pixels(config.min_width, monitor->scale),
                 physical_pixels(config.min_height, monitor->scale),
                 physical_pixels(kMarginLogical, monitor->scale));

  if (const auto* centre = std::get_if<ResizeAndCentre>(&result)) {
    window.set_inner_size({centre->width, centre->height});
    // The frame measured before the resize is added to the new inner size, giving the outer size
    // that is centred.
    const std::uint32_t frame_width = minus(outer->width, inner->width);
    const std::uint32_t frame_height = minus(outer->height, inner->height);
    const auto at = centred_position(monitor->x, monitor->y, monitor->width, monitor->height,
                                     frame_width + centre->width, frame_height + centre->height);
    window.set_outer_position(at.x, at.y);
  } else if (const auto* maximise = std::get_if<ResizeAndMaximise>(&result)) {
    window.set_inner_size({maximise->width, maximise->height});
    window.maximize();
  }
}

}  // namespace quillet
