#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace corv::platform {

// The page's maximise button in device pixels relative to the client area;
// right and bottom are exclusive. Empty (never hit) while right <= 0 or bottom <= 0.
struct MaxButtonRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool empty() const { return right <= 0 || bottom <= 0; }
  bool contains(std::int32_t x, std::int32_t y) const {
    return !empty() && left <= x && x < right && top <= y && y < bottom;
  }
  bool operator==(const MaxButtonRect&) const = default;
};

// Scales the page's CSS-pixel box to device pixels. Edges are scaled from sums, so
// the right edge is not a rounded left plus a rounded width; halves round away
// from zero; a width or height of 0 or less withdraws the button.
MaxButtonRect scale_max_button(double x, double y, double width, double height, double scale);

// The scale of a window from its dots per inch; 0 (unknown) counts as 96.
double scale_for_dpi(unsigned dpi);

// Non-client hit codes the caption answers.
enum class Hit : int { Client = 1, MaxButton = 9, Top = 12, TopLeft = 13, TopRight = 14 };

struct HitInput {
  std::int32_t x = 0;  // client coordinates
  std::int32_t y = 0;
  int frame = 0;  // the frame's height plus its padded border, device pixels
  bool maximized = false;
  std::int32_t client_width = 0;
};

// What a pointer over the client area hits: the maximise button first (in both
// states), then, when not maximised, the grabbable top band and its corners.
Hit hit_test(const HitInput& input, const MaxButtonRect& button);

// The caption's state for the one window: the reported button and whether the
// pointer is over it. Shared by the command thread and the window's thread.
class TitlebarState {
 public:
  void set_button(const MaxButtonRect& rect);
  MaxButtonRect button() const;
  // Records whether the pointer is over the button at a hit test.
  Hit hit(const HitInput& input);
  void set_hovered(bool hovered) { hovered_.store(hovered); }
  bool hovered() const { return hovered_.load(); }

 private:
  mutable std::mutex mutex_;
  MaxButtonRect button_;
  std::atomic<bool> hovered_{false};
};

// How the caption looks on this desktop, from the GTK theme's name and the
// desktop's button layout ("left:right", comma-separated names).
struct CaptionLook {
  std::string platform;
  std::string style;
  std::string layout;
  std::uint8_t corner_radius = 0;
};
CaptionLook linux_caption_look(std::string_view theme_name, std::string_view decoration_layout);

// What the window told the commands about its caption when it was made: whether
// the page draws it, the window's scale and the desktop's look. No window (the
// loopback mode) leaves it unset.
class WindowCaption {
 public:
  enum class Kind { NoWindow, System, Integrated };
  void set(Kind kind, double scale, CaptionLook look);
  Kind kind() const;
  double scale() const;
  std::optional<CaptionLook> look() const;
  TitlebarState& state() { return state_; }

 private:
  mutable std::mutex mutex_;
  Kind kind_ = Kind::NoWindow;
  double scale_ = 1.0;
  std::optional<CaptionLook> look_;
  TitlebarState state_;
};

}  // namespace corv::platform
