#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corv/db/error.hpp"
#include "corv/db/open_db.hpp"
#include "corv/posix/replacement.hpp"

// New files written where the person chose: an empty project and a plain copy of an
// open database. Both follow the rule of corv/posix/replacement.hpp: neither ever
// writes over a file that appeared after the choice or one the program holds, and a
// chosen name gets only a complete, flushed file.
namespace corv::db {

// Fills the file at the path (which exists and is empty) with the new content.
using FileWriter = std::function<std::expected<void, DbError>(const std::filesystem::path&)>;

// The application id of a GeoPackage, which its plain copy keeps: "GPKG".
inline constexpr std::int64_t kGeoPackageMark = 0x47504B47;

// The temporary beside a target: "{name}.{pid}-{counter}.part".
std::filesystem::path temporary_name(const std::filesystem::path& target, long pid,
                                     std::uint64_t counter);

// The files the program holds for an open database, which no writer may replace: the
// file, the copy kept before editing and the temporary it is written under, the copy
// kept by recovery, and the side files SQLite would use beside each of them, whether
// or not they are there now. Named as they were when it was opened (its path and the
// target it led to), so that nothing done to those names since changes what is held;
// and the file under its present name when it has moved. All but the file's own names
// belong to it by the path it was opened by.
std::vector<posix::HeldName> held_files(const OpenDb& db);

// Makes a new, empty project at the target, never over a file that is there now
// unless it was there to be replaced, nor over a `held` file.
std::expected<void, DbError> create_project_file(const std::filesystem::path& target,
                                                 std::span<const posix::HeldName> held = {});

// Opens (creating) the path, marks it as a project and adds the project tables.
std::expected<void, DbError> create_project_schema(const std::filesystem::path& path);

// Writes the chosen file's new content into a fresh temporary beside it, flushes it and
// renames it over the file in one step, or to the free name while it is still free
// (else the chosen path and `already`); on failure the file is as it was and the
// temporary is gone.
std::expected<void, DbError> replace_through_temporary(
    const std::filesystem::path& chosen, const FileWriter& writer,
    std::span<const posix::HeldName> held = {},
    std::string_view already = " is already there. Nothing was written over it.");

// Writes a plain SQLite copy of the open database at the target: no project tables,
// no project mark.
std::expected<void, DbError> copy_as_plain_sqlite(OpenDb& source,
                                                  const std::filesystem::path& target,
                                                  std::span<const posix::HeldName> held = {});

// VACUUM INTO the path (absent or empty), then the project tables dropped from the
// copy and its application id set.
std::expected<void, DbError> vacuum_copy(OpenDb& source, const std::filesystem::path& path);

}  // namespace corv::db
