#pragma once

#include "corv/db/open_db.hpp"
#include "quillet/host.hpp"

namespace quillet {

// Ends every successful write to an open database: brings a project file's
// properties up to date. Never fails; a failure goes to standard error as one line.
void record_project_write(Host& host, corv::db::OpenDb& db);

}  // namespace quillet
