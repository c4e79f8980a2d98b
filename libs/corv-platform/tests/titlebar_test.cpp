/*
 * Checks the title bar's pure helpers: scaling the maximise button's rectangle to device pixels,
 * hit testing a point against that button and the top resize band, the hover state a TitlebarState
 * keeps from its last hit, and the caption look chosen from a Linux theme and button layout.
 */
#include "corv/platform/titlebar.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace corv::platform {
namespace {

// Each edge is rounded after adding, so in the third case 0.5 + 2 gives right 3 and 1.5 + 2 gives
// bottom 4, while -0.5 rounds to -1; edges past the 32-bit range clamp to 2147483647.
TEST(MaxButton, ScalesEdgesFromSumsAndRoundsHalvesAwayFromZero) {
  struct Case {
    double x, y, width, height, scale;
    MaxButtonRect expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {1236.5, 0, 46, 32, 1.5, {1855, 0, 1924, 48}},  // right = round(1282.5 * 1.5)
      {10, 20, 46, 32, 1.0, {10, 20, 56, 52}},
      {0.5, 1.5, 2, 2, 1.0, {1, 2, 3, 4}},
      {-0.5, 0, 10, 10, 1.0, {-1, 0, 10, 10}},
      {10, 10, 0, 32, 1.0, {}},              // no width: withdrawn
      {10, 10, 46, -1, 1.0, {}},             // no height: withdrawn
      {10, 10, nan, 32, 1.0, {}},            // not a number is no width
      {nan, 0, 46, 32, 1.0, {0, 0, 0, 32}},  // each edge that is not a number is 0
      {1e12, 0, 1e12, 32, 1.0, {2147483647, 0, 2147483647, 32}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scale_max_button(c.x, c.y, c.width, c.height, c.scale), c.expected)
        << c.x << " " << c.width;
  }
  // A dpi of 0 falls back to a scale of 1.
  EXPECT_EQ(scale_for_dpi(144), 1.5);
  EXPECT_EQ(scale_for_dpi(0), 1.0);
}

// The button is tested before the band, so (100, 0) is the button although it lies in the top row;
// with a frame of 8 the corners span 16 pixels at each end of the 400-wide window.
TEST(HitTest, ButtonThenTopBandAndCorners) {
  const MaxButtonRect button{100, 0, 146, 32};
  struct Case {
    std::int32_t x, y;
    int frame;
    bool maximized;
    Hit expected;
  };
  const Case cases[] = {
      {100, 0, 8, false, Hit::MaxButton},
      {145, 31, 8, false, Hit::MaxButton},
      {146, 10, 8, false, Hit::Client},   // the right edge is outside
      {120, 32, 8, false, Hit::Client},   // so is the bottom
      {120, 5, 8, true, Hit::MaxButton},  // answers while maximised too
      {300, 0, 8, true, Hit::Client},     // no edge to pull when maximised
      {15, 7, 8, false, Hit::TopLeft},
      {16, 7, 8, false, Hit::Top},
      {300, 8, 8, false, Hit::Client},
      {385, 0, 8, false, Hit::TopRight},
      {384, 0, 8, false, Hit::Top},
      {7, 3, 2, false, Hit::TopLeft},  // a thin frame still gives a 4-pixel band
      {8, 3, 0, false, Hit::Top},
      {300, 4, 2, false, Hit::Client},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hit_test({c.x, c.y, c.frame, c.maximized, 400}, button), c.expected)
        << c.x << "," << c.y;
  }
}

TEST(TitlebarState, HoverFollowsTheLastHitAndAWithdrawnButtonIsNeverHit) {
  TitlebarState state;
  state.set_button({100, 0, 146, 32});
  EXPECT_EQ(state.hit({110, 10, 8, false, 400}), Hit::MaxButton);
  EXPECT_TRUE(state.hovered());
  state.set_button(scale_max_button(0, 0, 0, 0, 1.0));
  EXPECT_TRUE(state.hovered()) << "only the next hit test changes it";
  EXPECT_EQ(state.hit({110, 10, 8, false, 400}), Hit::Client);
  EXPECT_FALSE(state.hovered());
}

TEST(CaptionLook, FollowsTheThemeAndTheDesktopsLayout) {
  // "Adwaita-dark" gives the style "adwaita", and the empty layout passed for Breeze comes back as
  // "menu:minimize,maximize,close".
  const auto adwaita = linux_caption_look("Adwaita-dark", "appmenu:close");
  EXPECT_EQ(adwaita.platform, "linux");
  EXPECT_EQ(adwaita.style, "adwaita");
  EXPECT_EQ(adwaita.layout, "appmenu:close");
  const auto breeze = linux_caption_look("Breeze", "");
  EXPECT_EQ(breeze.style, "breeze");
  EXPECT_EQ(breeze.layout, "menu:minimize,maximize,close");
  EXPECT_LT(breeze.corner_radius, adwaita.corner_radius);
}

}  // namespace
}  // namespace corv::platform
