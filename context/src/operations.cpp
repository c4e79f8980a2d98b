/*
 * Keeps the compiled-in list of built-in operation names the page may call, and answers whether a
 * given call is granted. The list is an array with static storage in an unnamed namespace.
 * allowed_operations hands out a read-only view of it. operation_allowed combines a check of the
 * window label against kMainWindow with an exact-match search of the same array. Only membership
 * counts; the order of the entries changes neither answer.
 */
#include "quillet/context/operations.hpp"

#include <algorithm>
#include <array>

#include "quillet/context/config.hpp"

namespace quillet::context {
namespace {

// The element count in the type must equal the number of names listed, since more names fail to
// compile. The tests pin both the count of 109 and that no name appears twice. Names are matched
// byte for byte, including the "plugin:" prefix and the "|" separator, so a new operation must be
// added under its exact full name.
constexpr std::array<std::string_view, 109> kOperations = {
    // application
    "plugin:app|name",
    "plugin:app|identifier",
    "plugin:app|version",
    "plugin:app|bundle_type",
    "plugin:app|shell_version",
    "plugin:app|supports_multiple_windows",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    // events
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    // paths
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    // images
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    // resources
    "plugin:resources|close",
    // menus
    "plugin:menu|new",
    "plugin:menu|append",
    "plugin:menu|prepend",
    "plugin:menu|insert",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|get",
    "plugin:menu|items",
    "plugin:menu|popup",
    "plugin:menu|text",
    "plugin:menu|set_text",
    "plugin:menu|is_enabled",
    "plugin:menu|set_enabled",
    "plugin:menu|is_checked",
    "plugin:menu|set_checked",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_icon",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_help_menu",
    "plugin:menu|set_as_windows_list_menu",
    "plugin:menu|default_menu",
    // tray icons
    "plugin:tray|new",
    "plugin:tray|get_by_id",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:tray|set_temp_dir",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|rect",
    // web views
    "plugin:webview|list",
    "plugin:webview|position",
    "plugin:webview|size",
    "plugin:webview|toggle_devtools",
    // windows, reading
    "plugin:window|list",
    "plugin:window|current",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|primary_monitor",
    "plugin:window|monitor_from_point",
    "plugin:window|cursor_position",
    "plugin:window|inner_position",
    "plugin:window|outer_position",
    "plugin:window|inner_size",
    "plugin:window|outer_size",
    "plugin:window|scale_factor",
    "plugin:window|title",
    "plugin:window|theme",
    "plugin:window|size_constraints",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|internal_toggle_maximize",
    // windows, changing
    "plugin:window|close",
    "plugin:window|destroy",
    "plugin:window|minimize",
    "plugin:window|toggle_maximize",
    "plugin:window|set_title",
    "plugin:window|set_background_color",
    "plugin:window|start_dragging",
    "plugin:window|start_resize_dragging",
    // file dialog
    "plugin:dialog|message",
    "plugin:dialog|open",
    "plugin:dialog|save",
    // process
    "plugin:process|exit",
    "plugin:process|restart",
    // updater
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|install",
    "plugin:updater|download_and_install",
};

}  // namespace

// The span views the static array itself, so it stays valid for the whole run and shows the
// entries in their listed order.
std::span<const std::string_view> allowed_operations() { return kOperations; }

// Grants only when both hold: the caller's label equals the main window's label, and a linear
// search of the 109 entries finds the name.
bool operation_allowed(std::string_view operation, std::string_view window_label) {
  // The label is compared first, so any other window is refused without a search. For the main
  // window, "plugin:window|show" is refused because no entry matches it exactly, and so is a name
  // without the prefix such as "read_rows".
  return window_label == kMainWindow.label &&
         std::ranges::find(kOperations, operation) != kOperations.end();
}

}  // namespace quillet::context
