// The CSV reader over any bytes: it never crashes, and a record it read, written
// again as CSV, reads back the same. Heading matching runs over the header too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "corv/db/csv_export.hpp"
#include "corv/db/csv_import.hpp"
#include "corv/db/csv_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto records = corv::db::read_csv(text, 1 << 20);
  if (!records || records->empty()) return 0;
  const auto header = records->record(0);
  (void)corv::db::match_header_columns(header, {"id", "name", "Name", "e_mail"});
  for (const auto& field : header) (void)corv::db::normalise_name(field);

  if (header.size() < 2 || header[0].starts_with("\xEF\xBB\xBF")) return 0;
  std::string line;
  for (std::size_t i = 0; i < header.size(); ++i)
    line += (i ? "," : "") + corv::db::csv_quote(header[i]);
  auto again = corv::db::read_csv(line + "\n", 1 << 20);
  if (!again || again->size() != 1 || again->record(0) != header) std::abort();
  return 0;
}
