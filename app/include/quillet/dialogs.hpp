#pragma once

#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>

#include "desktop/dialogs.hpp"
#include "quillet/host.hpp"
#include "quillet/task_turn.hpp"

namespace quillet {

// The eight commands that ask for a file.
enum class DialogCommand {
  PickDatabase,
  OpenWorkspace,
  PlanImport,
  PlanImportNew,
  NewProject,
  SaveAsSqlite,
  ExportCsv,
  SaveWorkspace,
};

// Appends one named filter; filters show in the order they were added.
desktop::DialogRequest& add_dialog_filter(desktop::DialogRequest& request, std::string_view name,
                                          std::initializer_list<std::string_view> extensions);

// The dialog a command shows: its kind, filters and default name (`suggested` for
// the two save dialogs that take one from the page).
desktop::DialogRequest dialog_request(DialogCommand command, std::string_view suggested = {});

// Shows the dialog to the page the task came from and waits for its one answer: the
// chosen path, or nothing when the person cancelled or that page was taken over. Blocks
// the calling task's thread, never the window.
std::expected<desktop::DialogChoice, std::string> ask_for_file(Host& host, const TaskTurn& turn,
                                                               desktop::DialogRequest request);

}  // namespace quillet
