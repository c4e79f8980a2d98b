#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corv/db/csv_import.hpp"
#include "corv/db/error.hpp"
#include "corv/db/open_db.hpp"

// Importing a CSV file without holding its rows: planning reads the file once and
// keeps what it learnt and how the file was; applying reads it again, refusing a file
// that changed in between.
namespace corv::db {

// How a file was when it was read: a file replaced, resized or written since differs.
struct CsvFileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const CsvFileStamp&) const = default;
};

// A CSV file as planning read it.
struct CsvFile {
  std::filesystem::path path;
  std::string name;  // the file's name as sentences show it
  CsvFileStamp stamp;
  std::uint64_t bytes = 0;
  std::uint64_t hash = 0;  // of every byte
  std::uint64_t rows = 0;  // data rows
};

struct CsvFileSummary {
  CsvFile file;
  CsvSummary summary;
};

// Reads the file once, a record at a time. Refusals are sentences for the person:
// "{name} could not be read as text: {reason}" and the reader's own.
std::expected<CsvFileSummary, std::string> summarise_csv_file(const std::filesystem::path& path,
                                                              std::string name);

// A planned import of a file: the header fields name the columns to fill; `positions`
// gives for each the file field it takes (a row too short for one gives it the empty
// text), or is empty when the file's fields go to the header's columns in order and
// every row must be as wide as the header.
struct CsvFileImport {
  CsvFileImport(std::string table, CsvRecords header, std::optional<std::string> create,
                std::vector<std::size_t> positions = {}, CsvFile file = {})
      : table(std::move(table)),
        header(std::move(header)),
        create(std::move(create)),
        positions(std::move(positions)),
        file(std::move(file)) {}

  std::string table;
  CsvRecords header;
  std::optional<std::string> create;  // the statement that makes a new table
  std::vector<std::size_t> positions;
  CsvFile file;
};

// Writes the file's data rows as insert_csv_rows or create_and_fill_table would, in
// one transaction that also makes a new table, after checking that the file is still
// the one planned; a file that changed writes nothing.
std::expected<std::uint64_t, DbError> apply_csv_file(OpenDb& database, const CsvFileImport& import);

// "{name} changed after the import was planned, ..."
std::string csv_file_changed(std::string_view name);

}  // namespace corv::db
