/*
 * Tests the title bar commands against the host's caption state, which each test sets through
 * host.caption. The fixture has no native window, so installing the caption or placing its
 * maximise button fails until a caption kind and scale are set. The last test reads the
 * package-managed answer from an environment variable while a ScopedEnvironment is in effect.
 */
#include <gtest/gtest.h>

#include "host_fixture.hpp"
#include "test_support/environment.hpp"

namespace quillet {
namespace {

using Kind = corv::platform::WindowCaption::Kind;

struct TitlebarCommandTest : testing::HostFixture {};

TEST_F(TitlebarCommandTest, WithoutAWindowTheCaptionCannotBeInstalled) {
  EXPECT_EQ(result_of("titlebar_default"), "true");
  // Placing the maximise button fails the same way install does when there is no native handle.
  EXPECT_EQ(error_of("titlebar_install"), "This window has no native handle");
  EXPECT_EQ(error_of("titlebar_set_max_button", R"({"x":1,"y":0,"width":46,"height":32})"),
            "This window has no native handle");
  // With no caption set, the answer is the system style with an empty icon set and no rounding.
  EXPECT_EQ(
      result_of("titlebar_appearance"),
      R"({"platform":"windows","style":"system","layout":":minimize,maximize,close","icons":{},"cornerRadius":0})");
  EXPECT_EQ(result_of("titlebar_max_hovered"), "false");
}

TEST_F(TitlebarCommandTest, AWindowThatKeptTheSystemCaptionRefusesTheInstall) {
  // A system caption refuses the install, and the message says the choice holds until the next
  // start.
  host.caption.set(Kind::System, 1, corv::platform::linux_caption_look("Adwaita", ""));
  EXPECT_EQ(error_of("titlebar_install"),
            "The window keeps the system's title bar until the next start");
}

TEST_F(TitlebarCommandTest, TheIntegratedCaptionInstallsAndKeepsTheScaledButton) {
  host.caption.set(Kind::Integrated, 2,
                   corv::platform::linux_caption_look("Breeze-Dark", "close:minimize,maximize"));
  EXPECT_EQ(result_of("titlebar_install"), "null");
  EXPECT_EQ(
      result_of("titlebar_appearance"),
      R"({"platform":"linux","style":"breeze","layout":"close:minimize,maximize","icons":{},"cornerRadius":4})");
  // The rectangle is logical and stored at scale 2: left 1236.5 × 2 = 2473, right 2473 + 46 × 2 =
  // 2565, bottom 32 × 2 = 64.
  EXPECT_EQ(result_of("titlebar_set_max_button", R"({"x":1236.5,"y":0,"width":46,"height":32})"),
            "null");
  EXPECT_EQ(host.caption.state().button(), (corv::platform::MaxButtonRect{2473, 0, 2565, 64}));
  // A zero width clears the stored button rather than keeping an empty rectangle at x.
  EXPECT_EQ(result_of("titlebar_set_max_button", R"({"x":1236.5,"y":0,"width":0,"height":32})"),
            "null");
  EXPECT_TRUE(host.caption.state().button().empty());
  EXPECT_NE(error_of("titlebar_set_max_button", R"({"x":"left","y":0,"width":46,"height":32})")
                .find("invalid args"),
            std::string::npos);
}

TEST_F(TitlebarCommandTest, ThePackageManagedQuestionFollowsTheEnvironment) {
  test_support::ScopedEnvironment environment;
  environment.set("CORVANE_PACKAGE_MANAGED", "1");
  // "1" answers true without looking at the marker files.
  EXPECT_EQ(result_of("package_managed"), "true");
  // Other values fall through to the marker files, which this machine may or may not have.
  const bool marked = std::filesystem::exists("/usr/share/corvane/package-managed") ||
                      std::filesystem::exists("/etc/corvane/package-managed");
  environment.set("CORVANE_PACKAGE_MANAGED", "true");
  EXPECT_EQ(result_of("package_managed"), marked ? "true" : "false");
}

}  // namespace
}  // namespace quillet
