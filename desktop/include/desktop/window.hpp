#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "desktop/assets.hpp"
#include "desktop/bridge.hpp"
#include "desktop/dialogs.hpp"
#include "desktop/events.hpp"

namespace desktop {

struct WindowSpec {
  std::string label;
  std::string title;
  std::string scheme;      // the page files' URI scheme, e.g. "quillet"
  std::string origin;      // scheme://host, the only origin the view may show
  std::string start_path;  // e.g. "index.html"
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t min_width = 0;
  std::uint32_t min_height = 0;
  std::string data_dir;  // where the view keeps its storage between runs
  std::string cache_dir;
  bool automation = false;                  // driven by a WebDriver session
  std::span<const std::uint8_t> icon_rgba;  // square, 4 bytes a pixel; empty for none
  int icon_size = 0;
  // The page draws the caption: GTK's title bar is hidden, its resize edges and
  // shadow stay. Otherwise the desktop's own caption.
  bool integrated_caption = false;
};

// What the page's caption needs to know of the window, read when it was made.
struct CaptionFacts {
  bool integrated = false;
  int scale = 1;
  std::string theme_name;         // the GTK theme
  std::string decoration_layout;  // the desktop's button layout, "left:right"
};

// Physical pixels throughout.
struct WorkArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;
};
struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The native window and its web view. Lives on the GTK thread.
class MainWindow {
 public:
  struct Impl;

  // Call after gtk_init; `bridge` must outlive the window and receives the
  // window's built-in operations.
  static std::expected<std::unique_ptr<MainWindow>, std::string> create(
      const WindowSpec& config, std::span<const PageFile> page_files, AssetPolicy policy,
      std::string page_api_script, Bridge& bridge, EventHub& events);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Shows the window, runs `setup` once when the loop is ready, and runs the loop
  // until the window is destroyed.
  void run(std::function<void(MainWindow&)> setup);

  // What the start-up fitting reads and does.
  std::optional<WorkArea> current_monitor() const;
  std::optional<WorkArea> primary_monitor() const;
  std::optional<PixelSize> inner_size() const;
  std::optional<PixelSize> outer_size() const;
  void set_inner_size(PixelSize size);
  void set_outer_position(std::int32_t x, std::int32_t y);
  void maximize();
  CaptionFacts caption_facts() const;

  // Native open and save dialogs, parented to this window; callable from any thread.
  ShowDialog dialog_service();

 private:
  MainWindow() = default;
  std::unique_ptr<Impl> impl_;
};

// The style that paints the window in the colour the page asks for, from the
// arguments {"color":[red, green, blue, alpha]}, each 0 to 255; written the same
// in every locale.
std::expected<std::string, std::string> background_css(std::string_view args);

}  // namespace desktop
