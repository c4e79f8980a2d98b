/*
 * Checks three compiled-in parts of the page's context: the operation table and its window gate,
 * the content security policy, and the embedded page files together with the order index.html
 * loads them in. Each test uses only public functions and constants. A change to the table, to the
 * policy text or to the page's tags therefore fails here until the expectations follow it.
 */
#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "desktop/assets.hpp"
#include "quillet/context/config.hpp"
#include "quillet/context/operations.hpp"
#include "quillet/context/page_files.hpp"

namespace quillet::context {
namespace {

TEST(Operations, TheTableGrantsExactlyItsOperationsToMain) {
  const auto ops = allowed_operations();
  // Pins the table's size, so adding or removing an operation means changing this number too.
  EXPECT_EQ(ops.size(), 109u);
  // A set drops repeated names, so its size equals the span's only when every name is distinct.
  EXPECT_EQ(std::set<std::string_view>(ops.begin(), ops.end()).size(), ops.size())
      << "no duplicates";
  // These are operations the page relies on. Each must pass for "main" and fail for any other
  // label, here "other".
  for (std::string_view op :
       {"plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close",
        "plugin:window|destroy", "plugin:window|start_dragging",
        "plugin:window|start_resize_dragging", "plugin:window|is_maximized",
        "plugin:window|set_background_color", "plugin:event|listen", "plugin:event|unlisten",
        "plugin:updater|check", "plugin:updater|download_and_install", "plugin:process|restart"}) {
    EXPECT_TRUE(operation_allowed(op, "main")) << op;
    EXPECT_FALSE(operation_allowed(op, "other")) << op;
  }
  // Outright changes to the window and its view are not granted.
  for (std::string_view op : {"plugin:window|show", "plugin:window|hide", "plugin:window|set_size",
                              "plugin:window|maximize", "plugin:window|set_decorations",
                              "plugin:webview|set_background_color", "plugin:window|create",
                              "plugin:window|set_min_size", "read_rows"}) {
    // None of these names is in the table, so even the main window is refused. "read_rows" lacks
    // the "plugin:" prefix and is refused too.
    EXPECT_FALSE(operation_allowed(op, "main")) << op;
  }
}

TEST(Config, PolicyAdmitsOnlyOurScriptsAndTheTileHosts) {
  const std::string_view csp = kContentSecurityPolicy;
  EXPECT_TRUE(
      csp.starts_with("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "));
  for (auto origin : kTileOrigins) {
    // Each tile host appears in img-src and in connect-src.
    const auto first = csp.find(origin);
    // ASSERT ends this test on a miss, so the next search never starts from npos plus one.
    ASSERT_NE(first, std::string_view::npos) << origin;
    // Searching again from one past the first hit proves the origin occurs at least twice. It does
    // not prove which directives hold it.
    EXPECT_NE(csp.find(origin, first + 1), std::string_view::npos) << origin;
  }
  // Checked against the whole policy text, not only script-src.
  EXPECT_EQ(csp.find("unsafe-eval"), std::string_view::npos);
}

TEST(PageFiles, TheEmbeddedTableHoldsThePageInLoadOrder) {
  const auto files = embedded_page_files();
  // The header requires tables sorted by key; the projection checks that order on the key alone.
  EXPECT_TRUE(std::ranges::is_sorted(files, {}, &desktop::PageFile::key));
  auto index =
      desktop::serve_page_file(files, "/index.html", {kContentSecurityPolicy, kPageOrigin});
  // ASSERT is used because the body is read through this optional below.
  ASSERT_TRUE(index);
  EXPECT_NE(index->body.find("<title>Quillet</title>"), std::string::npos);

  // Every sheet and script the page names is in the table, in the order it loads.
  const std::vector<std::string> expected = {"shell/theme.css",
                                             "shell/ribbon.css",
                                             "shell/chrome.css",
                                             "shell/ribbon-collapse.css",
                                             "shell/titlebar.css",
                                             "quillet.css",
                                             "shell/titlebar.js",
                                             "shell/icons.js",
                                             "shell/context-menu.js",
                                             "shell/registry-menu.js",
                                             "quillet-commands.js",
                                             "quillet-menu.js",
                                             "common.js",
                                             "values.js",
                                             "browse.js",
                                             "map.js",
                                             "shell/update-gate.js",
                                             "updates.js",
                                             "shell/ribbon-fit.js",
                                             "shell/ribbon-collapse.js",
                                             "shell/about.js",
                                             "shell/close-guard.js",
                                             "shell/reveal.js",
                                             "shell/name-in-documents.js",
                                             "shell/panes.js",
                                             "shell/wheel-zoom.js",
                                             "question.js",
                                             "filedialog.js",
                                             "editing.js",
                                             "console.js",
                                             "page-menu.js",
                                             "files.js",
                                             "mapview.js",
                                             "transfer.js",
                                             "tiles.js",
                                             "navigator.js",
                                             "table.js",
                                             "main.js"};
  std::vector<std::string> referenced;
  const std::string& html = index->body;
  // Walks every double-quoted value in the page: at lands on an opening quote, end on its closing
  // one, and the scan resumes just past the closing quote. For href="shell/theme.css" the value is
  // shell/theme.css, kept because it ends in ".css". Other quoted values, such as class names, are
  // skipped.
  for (std::size_t at = 0; (at = html.find_first_of("\"", at)) != std::string::npos;) {
    const auto end = html.find('"', at + 1);
    const std::string value = html.substr(at + 1, end - at - 1);
    if (value.ends_with(".css") || value.ends_with(".js")) referenced.push_back(value);
    at = end + 1;
  }
  // Order matters, so moving or adding a tag in index.html needs the same change in the expected
  // list.
  EXPECT_EQ(referenced, expected);
  for (const auto& path : referenced) {
    // References in the page are relative while table keys begin with "/", so a slash is prepended
    // before the lookup.
    EXPECT_NE(desktop::find_page_file(files, "/" + path), nullptr) << path;
  }
  // Matches only the bare tag "<script>"; a tag that loads a file carries a src attribute and does
  // not match.
  EXPECT_EQ(index->body.find("<script>"), std::string::npos) << "no inline script";
}

}  // namespace
}  // namespace quillet::context
