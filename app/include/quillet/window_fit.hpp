#pragma once

#include <cstdint>
#include <variant>

namespace desktop {
class MainWindow;
}

namespace quillet {

// How the window must change to fit its monitor's work area.
struct Unchanged {
  bool operator==(const Unchanged&) const = default;
};
struct ResizeAndCentre {
  std::uint32_t width;
  std::uint32_t height;
  bool operator==(const ResizeAndCentre&) const = default;
};
struct ResizeAndMaximise {
  std::uint32_t width;
  std::uint32_t height;
  bool operator==(const ResizeAndMaximise&) const = default;
};
using FitResult = std::variant<Unchanged, ResizeAndCentre, ResizeAndMaximise>;

// Shrinks each axis to the work area less the frame (less a margin on Wayland), never
// below the smaller of the current size and the minimum; never enlarges. Physical
// pixels, saturating arithmetic.
FitResult fit_window(bool wayland, std::uint32_t inner_width, std::uint32_t inner_height,
                     std::uint32_t outer_width, std::uint32_t outer_height,
                     std::uint32_t area_width, std::uint32_t area_height,
                     std::uint32_t minimum_width, std::uint32_t minimum_height,
                     std::uint32_t margin);

// True when GDK_BACKEND does not put x11 first and WAYLAND_DISPLAY is set and not empty.
bool wayland_session();

// A logical size in physical pixels: truncated, negative or not a number gives 0,
// too large gives the largest 32-bit value.
std::uint32_t physical_pixels(double logical, double scale);

// Where the window goes once resized: centred in the work area, a negative
// difference counting as 0.
struct Position {
  std::int32_t x;
  std::int32_t y;
  bool operator==(const Position&) const = default;
};
Position centred_position(std::int32_t area_x, std::int32_t area_y, std::uint32_t area_width,
                          std::uint32_t area_height, std::uint32_t outer_width,
                          std::uint32_t outer_height);

// The set-up step: fits the window "main" into its monitor's work area once, at start.
// Never fails; anything it cannot read ends it quietly.
void setup_window(desktop::MainWindow& window);

}  // namespace quillet
