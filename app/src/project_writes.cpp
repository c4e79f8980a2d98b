/*
 * Stamps a project database after a write, putting the generator, the saver when the sign-in stamp
 * has one, and the current time into its properties.
 */
#include "quillet/project_writes.hpp"

#include <cstdio>
#include <string>

#include "corv/db/project_properties.hpp"
#include "corv/db/timestamps.hpp"
#include "corv/signin/save_stamp.hpp"
#include "quillet/context/config.hpp"

namespace quillet {

void record_project_write(Host&, corv::db::OpenDb& db) {
  const auto stamp =
      corv::signin::save_stamp({context::kAppIdentifier, context::kVersion}, context::kProductName);
  // When the stamp names no saver, an empty optional is passed on.
  std::optional<std::string_view> saver;
  if (stamp.saver) saver = *stamp.saver;
  const auto updated =
      corv::db::update_project_properties(db, stamp.generator, saver, corv::db::timestamp_now());
  // A failure only writes a line to standard error; the caller sees no error.
  if (!updated) {
    // Follow-up work nobody asked for: the write stands, and only this line tells.
    const std::string line = "quillet: the project's properties were not updated: " +
                             corv::db::db_error_text(updated.error()) + "\n";
    std::fputs(line.c_str(), stderr);
  }
}

}  // namespace quillet
