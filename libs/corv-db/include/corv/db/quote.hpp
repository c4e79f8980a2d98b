#pragma once

#include <string>
#include <string_view>

namespace corv::db {

// A table or column name as an SQL identifier: in double quotes, inner double quotes
// doubled, nothing else touched. The only way a name enters SQL text.
std::string quote_identifier(std::string_view name);

}  // namespace corv::db
