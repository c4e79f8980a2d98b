#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "corv/db/records.hpp"
#include "corv/posix/replacement.hpp"

// A workspace: a zip package that lists database files and saved queries, so a set
// of files can be reopened together.
namespace corv::db {

struct Workspace {
  std::vector<std::string> databases;  // path texts, as saving gathered them
  std::vector<SavedQuery> queries;
  bool operator==(const Workspace&) const = default;
};

inline constexpr std::string_view kWorkspaceMediaType = "application/vnd.corvane.quillet";
inline constexpr std::string_view kWorkspacePart = "data/workspace.json";

// The record as "data/workspace.json" holds it: pretty JSON, two-space indent.
std::string workspace_json(const Workspace& workspace);

// Reads the record, or the message of the first rule it breaks, ending in
// " at line {l} column {c}".
std::expected<Workspace, std::string> read_workspace_json(std::string_view text);

// The manifest: type, application, version, the saved text and the stamp, with
// "modified" and "lastSaved" at the moment the saved text names.
nlohmann::json workspace_manifest(std::string_view saved, std::string_view generator,
                                  std::optional<std::string_view> saver);

// Sets "generator", "modified" and "lastSaved" ("by" only for a saver with more than
// white space); a value that is no object is left as it is.
void add_save_stamp(nlohmann::json& manifest, std::string_view generator,
                    std::optional<std::string_view> saver, std::string_view modified);

struct WrittenWorkspace {
  std::string path;
  std::uint64_t databases = 0;
  std::uint64_t dropped_paths = 0;
};

// Leaves out the paths that hold U+FFFD (they were not valid text) and writes the
// package, never over a `held` file; the package writer's sentence on failure.
std::expected<WrittenWorkspace, std::string> write_workspace_file(
    std::string_view path, const std::vector<std::string>& databases,
    const std::vector<SavedQuery>& queries, std::string_view saved, std::string_view generator,
    std::optional<std::string_view> saver, std::span<const posix::HeldName> held = {});

struct ReadWorkspace {
  Workspace workspace;
  std::optional<std::string> problem;
};

// The package reader's sentence on failure; a package without a readable record is
// an empty workspace with its problem.
std::expected<ReadWorkspace, std::string> read_workspace_file(std::string_view path);

}  // namespace corv::db
