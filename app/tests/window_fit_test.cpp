/*
 * Tests the window placement helpers. fit_window decides whether a window keeps its size or is
 * resized and then centred or maximised, given its inner and outer sizes and the work area.
 * centred_position places the window, and physical_pixels scales logical sizes. wayland_session
 * reads GDK_BACKEND and WAYLAND_DISPLAY, set here through a ScopedEnvironment.
 */
#include "quillet/window_fit.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "test_support/environment.hpp"

namespace quillet {
namespace {

struct Size {
  std::uint32_t w, h;
};

struct FitCase {
  const char* name;
  bool wayland;
  Size inner, outer, area;
  double scale;
  FitResult expected;
};

// Passes a floor of 720 × 480 logical pixels and a 96-pixel margin, all scaled to physical pixels.
FitResult fit(const FitCase& c) {
  return fit_window(c.wayland, c.inner.w, c.inner.h, c.outer.w, c.outer.h, c.area.w, c.area.h,
                    physical_pixels(720, c.scale), physical_pixels(480, c.scale),
                    physical_pixels(96, c.scale));
}

TEST(FitWindow, ShrinksToTheWorkAreaButNeverBelowTheFloor) {
  // The frame is outer minus inner, here 16 × 39. For 1280 × 680 that gives 1264 × 641, and for
  // height 800 it gives 761. At scale 1.5 the floor is 1080 × 720, so a 1000 × 600 window is left
  // as is. On Wayland the margin is taken off the area: 1366 − 96 = 1270 and 768 − 96 = 672. A
  // frame smaller than the window counts as zero, so the area 790 × 590 is used whole.
  const FitCase cases[] = {
      {"too big for a small laptop",
       false,
       {1360, 860},
       {1376, 899},
       {1280, 680},
       1.0,
       ResizeAndCentre{1264, 641}},
      {"fits a large monitor", false, {1360, 860}, {1376, 899}, {1920, 1040}, 1.0, Unchanged{}},
      {"smaller than the scaled minimum keeps its size",
       false,
       {1000, 600},
       {1016, 639},
       {900, 500},
       1.5,
       Unchanged{}},
      {"the floor wins over a tiny work area",
       false,
       {1360, 860},
       {1376, 899},
       {600, 400},
       1.0,
       ResizeAndCentre{720, 480}},
      {"only the height is too large",
       false,
       {1360, 860},
       {1376, 899},
       {1920, 800},
       1.0,
       ResizeAndCentre{1360, 761}},
      {"wayland keeps a margin and maximises",
       true,
       {1360, 860},
       {1360, 860},
       {1366, 768},
       1.0,
       ResizeAndMaximise{1270, 672}},
      {"a frame larger than the window saturates",
       false,
       {800, 600},
       {700, 500},
       {790, 590},
       1.0,
       ResizeAndCentre{790, 590}},
  };
  for (const auto& c : cases) EXPECT_EQ(fit(c), c.expected) << c.name;
}

TEST(FitWindow, CentringCountsNegativeDifferencesAsZero) {
  // 1264 x 641 inner plus a 16 x 39 frame fills a 1280 x 680 area exactly.
  EXPECT_EQ(centred_position(0, 0, 1280, 680, 1280, 680), (Position{0, 0}));
  // The floor left the window larger than the area: no negative offset.
  EXPECT_EQ(centred_position(0, 0, 600, 400, 736, 519), (Position{0, 0}));
  // A monitor left of the primary one.
  EXPECT_EQ(centred_position(-1280, 0, 1280, 1024, 1000, 800), (Position{-1140, 112}));
  // The halving drops the remainder.
  EXPECT_EQ(centred_position(10, 20, 101, 51, 100, 50), (Position{10, 20}));
}

TEST(FitWindow, LogicalToPhysicalPixels) {
  // 720 × 1.5 gives 1080 and 96 × 1.25 gives 120. A negative or NaN scale gives 0, and a scale too
  // large for 32 bits clamps to its maximum.
  EXPECT_EQ(physical_pixels(720, 1.5), 1080u);
  EXPECT_EQ(physical_pixels(96, 1.25), 120u);
  EXPECT_EQ(physical_pixels(480, 1.3333), 639u);  // truncated
  EXPECT_EQ(physical_pixels(720, -1.0), 0u);
  EXPECT_EQ(physical_pixels(720, std::nan("")), 0u);
  EXPECT_EQ(physical_pixels(720, 1e12), std::numeric_limits<std::uint32_t>::max());
}

TEST(WaylandSession, ReadsTheFirstBackendAndTheDisplay) {
  test_support::ScopedEnvironment env;
  struct Case {
    const char* backend;
    const char* display;
    bool wayland;
  };
  const Case cases[] = {
      {nullptr, "wayland-0", true},
      {nullptr, nullptr, false},
      {nullptr, "", false},
      {" x11 ,wayland", "wayland-0", false},
      {"wayland,x11", "wayland-0", true},
      {"X11", "wayland-0", true},  // case counts
      {"x11", nullptr, false},
      // White space is Unicode's (a no-break space trims too), and a value that is
      // not UTF-8 counts as absent.
      {"\xC2\xA0x11\t", "wayland-0", false},
      {"x11,\xFF", "wayland-0", true},
      {nullptr, "wayland-\xFF", false},
  };
  // Only the first comma-separated backend counts, trimmed of white space. An exact lowercase
  // "x11" turns Wayland off. Otherwise a non-empty UTF-8 WAYLAND_DISPLAY turns it on.
  for (const auto& c : cases) {
    env.set("GDK_BACKEND", c.backend);
    env.set("WAYLAND_DISPLAY", c.display);
    EXPECT_EQ(wayland_session(), c.wayland)
        << (c.backend ? c.backend : "(unset)") << " / " << (c.display ? c.display : "(unset)");
  }
}

}  // namespace
}  // namespace quillet
