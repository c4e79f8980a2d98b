#include "quillet/project_writes.hpp"

namespace quillet {

// Project properties come with the project files; until then a write changes nothing more.
void record_project_write(Host&, corv::db::OpenDb&) {}

}  // namespace quillet
