/*
 * Builds the file dialog request for each command that asks for a file, and runs one dialog for a
 * task by waiting for its answer. dialog_request sets the dialog kind, filters and default name
 * for each command. ask_for_file adds the task's page session and a start folder, hands the
 * request and a sender to the host's show_dialog, then blocks on the receiver until a choice or a
 * closed channel comes back.
 */
#include "quillet/dialogs.hpp"

namespace quillet {

using desktop::DialogKind;
using desktop::DialogRequest;

// Appends one filter with the extensions in the order given, and returns the same request so that
// calls can be chained.
desktop::DialogRequest& add_dialog_filter(DialogRequest& request, std::string_view name,
                                          std::initializer_list<std::string_view> extensions) {
  desktop::DialogFilter filter{std::string(name), {}};
  for (auto ext : extensions) filter.extensions.emplace_back(ext);
  request.filters.push_back(std::move(filter));
  return request;
}

// Only SaveAsSqlite and ExportCsv use `suggested`, as their default name; the other commands
// ignore it. A command with no case here gets a default-constructed request.
DialogRequest dialog_request(DialogCommand command, std::string_view suggested) {
  DialogRequest r;
  switch (command) {
    case DialogCommand::PickDatabase:
      r.kind = DialogKind::Open;
      add_dialog_filter(r, "Databases", {"gpkg", "sqlite", "sqlite3", "db", "quil"});
      break;
    case DialogCommand::OpenWorkspace:
      r.kind = DialogKind::Open;
      add_dialog_filter(r, "Quillet workspace", {"quil"});
      break;
    case DialogCommand::PlanImport:
    case DialogCommand::PlanImportNew:
      r.kind = DialogKind::Open;
      add_dialog_filter(r, "Comma separated values", {"csv", "txt"});
      break;
    case DialogCommand::NewProject:
      r.kind = DialogKind::Save;
      add_dialog_filter(r, "Quillet project", {"quil"});
      add_dialog_filter(r, "SQLite database", {"sqlite", "db"});
      r.default_name = "project.quil";
      break;
    case DialogCommand::SaveAsSqlite:
      r.kind = DialogKind::Save;
      add_dialog_filter(r, "SQLite database", {"sqlite", "db", "gpkg"});
      r.default_name = std::string(suggested);
      break;
    case DialogCommand::ExportCsv:
      r.kind = DialogKind::Save;
      add_dialog_filter(r, "Comma separated values", {"csv"});
      r.default_name = std::string(suggested);
      break;
    case DialogCommand::SaveWorkspace:
      r.kind = DialogKind::Save;
      add_dialog_filter(r, "Quillet workspace", {"quil"});
      r.default_name = "workspace.quil";
      break;
  }
  return r;
}

std::expected<desktop::DialogChoice, std::string> ask_for_file(Host& host, const TaskTurn& turn,
                                                               DialogRequest request) {
  namespace platform = corv::platform;
  // Stamps the dialog with the session of the page the task arrived in, so that it belongs to that
  // page.
  request.session = turn.session();
  // The first available of the remembered folder, documents and home; an empty path when none is
  // found.
  request.start_folder =
      platform::dialog_start_folder(host.dialog_folder.get(), platform::documents_folder(),
                                    platform::home_folder())
          .value_or(std::filesystem::path());
  auto [sender, receiver] = desktop::dialog_channel();
  {
    // Whatever happens to the sender, it must not outlive this block: a sender that
    // is dropped unanswered closes the channel instead of leaving us waiting.
    desktop::DialogSender handed = std::move(sender);
    // With no show_dialog set, `handed` is dropped unanswered, so the receive below fails with the
    // closed-channel error.
    if (host.show_dialog) host.show_dialog(std::move(request), std::move(handed));
  }
  auto choice = receiver.receive();
  if (!choice) return std::unexpected(std::string("receiving on a closed channel"));
  // An empty choice is returned as it is, without being passed to dialog_folder.
  if (*choice) host.dialog_folder.remember(**choice);
  return std::move(*choice);
}

}  // namespace quillet
