/*
 * Turns the page's reported maximise-button box into device pixels, answers the window's
 * non-client hit tests with it, and picks the caption's look on Linux. TitlebarState and
 * WindowCaption keep that data behind mutexes for the command thread and the window's thread.
 * Every call to hit also records, as a side effect, whether the pointer is over the button.
 */
#include "corv/platform/titlebar.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace corv::platform {
namespace {

std::int32_t to_device(double value) {
  // NaN maps to 0, and clamping before the cast keeps infinities and huge values within int32,
  // where converting them directly would be undefined.
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);  // halves away from zero
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  // round sends 2.5 to 3 and -2.5 to -3.
  return static_cast<std::int32_t>(std::clamp(rounded, lo, hi));
}

bool contains_word(std::string_view text, std::string_view word) {
  const auto it =
      std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
      });
  return it != text.end();
}

}  // namespace

MaxButtonRect scale_max_button(double x, double y, double width, double height, double scale) {
  // Written as !(w > 0) so that a NaN width or height also withdraws the button.
  if (!(width > 0) || !(height > 0)) return {};
  // With x 1.5, width 1.5 and scale 1, the left edge is round(1.5) = 2 and the right edge is
  // round(3.0) = 3; a rounded left plus a rounded width would give 4.
  return {to_device(x * scale), to_device(y * scale), to_device((x + width) * scale),
          to_device((y + height) * scale)};
}

// For example, 144 dpi gives a scale of 1.5.
double scale_for_dpi(unsigned dpi) { return dpi == 0 ? 1.0 : dpi / 96.0; }

Hit hit_test(const HitInput& input, const MaxButtonRect& button) {
  if (button.contains(input.x, input.y)) return Hit::MaxButton;
  // A frame under 5 pixels still gets a 4-pixel band to grab.
  const int border = input.frame < 5 ? 4 : input.frame;
  if (input.maximized || input.y >= border) return Hit::Client;
  // Corners are twice the band wide: with a band of 8, x < 16 is top-left and x > client_width -
  // 16 is top-right.
  if (input.x < 2 * border) return Hit::TopLeft;
  if (input.x > input.client_width - 2 * border) return Hit::TopRight;
  return Hit::Top;
}

void TitlebarState::set_button(const MaxButtonRect& rect) {
  std::lock_guard lock(mutex_);
  // Every empty box is stored as all zeros, so withdrawn buttons compare equal.
  button_ = rect.empty() ? MaxButtonRect{} : rect;
}

MaxButtonRect TitlebarState::button() const {
  std::lock_guard lock(mutex_);
  return button_;
}

Hit TitlebarState::hit(const HitInput& input) {
  // The lock is held only while the box is copied; the test itself runs unlocked.
  const Hit answer = hit_test(input, button());
  hovered_.store(answer == Hit::MaxButton);
  return answer;
}

CaptionLook linux_caption_look(std::string_view theme_name, std::string_view decoration_layout) {
  CaptionLook look;
  look.platform = "linux";
  // The search ignores case and matches substrings, so "Breeze-Dark" counts as breeze.
  const bool breeze = contains_word(theme_name, "breeze");
  look.style = breeze ? "breeze" : "adwaita";
  // GTK's own default when the desktop names no layout.
  look.layout =
      decoration_layout.empty() ? "menu:minimize,maximize,close" : std::string(decoration_layout);
  look.corner_radius = breeze ? 4 : 12;
  return look;
}

void WindowCaption::set(Kind kind, double scale, CaptionLook look) {
  std::lock_guard lock(mutex_);
  kind_ = kind;
  // A scale of 0 or less, or NaN, is stored as 1.
  scale_ = scale > 0 ? scale : 1.0;
  look_ = std::move(look);
}

WindowCaption::Kind WindowCaption::kind() const {
  std::lock_guard lock(mutex_);
  return kind_;
}

double WindowCaption::scale() const {
  std::lock_guard lock(mutex_);
  return scale_;
}

std::optional<CaptionLook> WindowCaption::look() const {
  std::lock_guard lock(mutex_);
  return look_;
}

}  // namespace corv::platform
