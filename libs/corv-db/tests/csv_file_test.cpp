#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corv/db/csv_file.hpp"
#include "corv/db/csv_records.hpp"
#include "corv/db/csv_stream.hpp"
#include "corv/posix/unique_fd.hpp"
#include "csv_test_support.hpp"
#include "db_test_support.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;
using Lists = std::vector<std::vector<std::string>>;
using Rows = std::vector<std::string>;

constexpr std::size_t kChunk = std::size_t{1} << 20;  // the stream's reads

// The sanitizers' allocator keeps freed memory back, so a peak means little under it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The records a stream reads from a file, or its first failure's sentence.
std::expected<Lists, std::string> streamed(const fs::path& file) {
  corv::posix::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  CsvStream stream(fd.get());
  Lists out;
  for (;;) {
    auto more = stream.next();
    if (!more) return std::unexpected(more.error().sentence);
    if (!*more) return out;
    out.emplace_back();
    for (std::size_t i = 0; i < stream.width(); ++i) out.back().emplace_back(stream.field(i));
  }
}

std::expected<Lists, std::string> whole(const std::string& text) {
  auto records = read_csv(text);
  if (!records) return std::unexpected(records.error());
  return records->to_lists();
}

// What reads one piece at a time must read as the whole text does, whatever a piece's
// end cuts: a line end, a doubled quote, a character, a closing quote, a bad quote.
TEST(CsvStreamFile, PiecesReadAsTheWholeText) {
  struct Cut {
    const char* name;
    std::string head;   // before the filler
    std::string token;  // placed across the first piece's end
    std::string tail;
  };
  const std::vector<Cut> cuts = {
      {"cr_lf", "a,b\nx,", "\r\n", "1,2\r\n"},
      {"cr_then_blank", "a,b\nx,", "\r\r\n", "1,2\r"},
      {"doubled_quote", "a,b\n\"", "\"\"", "z\",w\n"},
      {"character", "a,b\nx,\xC3\xA9", "\xE2\x82\xAC\xF0\x9F\x98\x80", ",w\n"},
      {"closing_quote", "a,b\n\"", "\",", "w\n"},
      {"bad_quote", "a,b\n\xC3\xA9\xC3\xA9,", "x\"", "y\n"},
      {"open_at_end", "a,b\nx,\"", "\"\"", "z"},
  };
  for (const auto& cut : cuts) {
    for (std::size_t back = 1; back <= cut.token.size() + 1; ++back) {
      const std::string filler(kChunk - back - cut.head.size(), 'y');
      const std::string text = cut.head + filler + cut.token + cut.tail;
      TempDir dir;
      write_file(dir / "cut.csv", text);
      EXPECT_EQ(streamed(dir / "cut.csv"), whole(text)) << cut.name << " " << back;
    }
  }
}

TEST(CsvStreamFile, ByteOrderMarksAcrossPieces) {
  std::string marks;
  while (marks.size() < kChunk + 10) marks += "\xEF\xBB\xBF";
  TempDir dir;
  write_file(dir / "marks.csv", marks + "a;b\n1;\"2\"\"\"");
  EXPECT_EQ(streamed(dir / "marks.csv"), (Lists{{"a", "b"}, {"1", "2\""}}));
}

// A whole-file UTF-8 check used to come first: a misplaced quote early in the file
// still gives way to a bad byte in a later piece.
TEST(CsvStreamFile, BadBytesAnywhereComeFirst) {
  TempDir dir;
  const std::string early_quote = "a\nx\"y\n" + std::string(3 * kChunk, 'z') + "\n";
  write_file(dir / "quote.csv", early_quote);
  EXPECT_EQ(streamed(dir / "quote.csv").error(),
            "a quote in the middle of a field, at character 3");
  write_file(dir / "both.csv", early_quote + "\xFF\n");
  EXPECT_EQ(streamed(dir / "both.csv").error(), "stream did not contain valid UTF-8");
  // A sequence cut off by the end of the file.
  write_file(dir / "cut.csv", "a\n\xE2\x82");
  EXPECT_EQ(streamed(dir / "cut.csv").error(), "stream did not contain valid UTF-8");
}

// The first failure of reading the whole text, or "read".
std::string first_failure(const std::string& text, std::size_t limit = kCsvLineLimit) {
  CsvStream stream(std::string_view(text), limit);
  for (;;) {
    auto more = stream.next();
    if (!more) return more.error().sentence;
    if (!*more) return "read";
  }
}

TEST(CsvStream, LinesPastTheBoundsAreRefused) {
  const std::size_t limit = 64;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"h\n" + std::string(limit, 'x') + "\n", "read"},
      {"h\n" + std::string(limit + 1, 'x') + "\n", csv_line_too_long(2, limit)},
      {"h\n\"" + std::string(limit, 'x') + "\"\n", csv_line_too_long(2, limit)},
      // Line ends inside quotes belong to the line; blank lines before it do not.
      {"h\n\"" + std::string(limit, '\n') + "\"", csv_line_too_long(2, limit)},
      {std::string(limit * 4, '\n') + "h\n" + std::string(limit, 'x'), "read"},
      {"h\n\"" + std::string(limit / 2, '"') + "\"" + std::string(limit, 'x'),
       csv_line_too_long(2, limit)},
  };
  for (const auto& [text, outcome] : cases) EXPECT_EQ(first_failure(text, limit), outcome) << text;

  EXPECT_EQ(first_failure(std::string(kCsvFieldLimit - 1, ',')), "read");
  EXPECT_EQ(first_failure("a\n" + std::string(kCsvFieldLimit, ',') + "\n"), csv_line_too_wide(2));
  EXPECT_EQ(csv_line_too_long(3),
            "line 3 is longer than 128 MB, more than an import reads as one line");
  EXPECT_EQ(csv_line_too_wide(1),
            "line 1 has more than 65536 fields, more than an import reads in one line");
}

// A first record of empty fields reads before any text is held.
TEST(CsvStream, EmptyFieldsBeforeAnyText) {
  EXPECT_EQ(whole("\"\"\r\n\r\nE"), (Lists{{""}, {"E"}}));
  EXPECT_EQ(whole(",\"\""), (Lists{{"", ""}}));
}

// The process's peak resident size, set back to what it holds now, and read.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
long status_kib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key)) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

// Writes `before`, then `size` bytes of x, then `after`, a piece at a time.
void write_long_file(const fs::path& file, const std::string& before, std::size_t size,
                     const std::string& after) {
  std::ofstream out(file, std::ios::binary);
  out << before;
  const std::string piece(kChunk, 'x');
  for (std::size_t done = 0; done < size; done += piece.size()) {
    out.write(piece.data(), static_cast<std::streamsize>(std::min(piece.size(), size - done)));
  }
  out << after;
}

// A heading or a field of 150 MB is refused once the line passes the bound, without
// holding the line whole: the process grows by little more than the bound.
TEST(CsvFile, LongLinesAreRefusedBeforeTheyAreHeld) {
  TempDir dir;
  const std::size_t size = std::size_t{150} << 20;
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases = {
      {"heading.csv", "", "\n1\n", csv_line_too_long(1)},
      {"field.csv", "a,b\n1,\"", "\"\n", csv_line_too_long(2)},
  };
  for (const auto& [name, before, after, sentence] : cases) {
    write_long_file(dir / name, before, size, after);
    reset_peak();
    const long start = status_kib("VmRSS:");
    auto read = summarise_csv_file(dir / name, name);
    const long grown = status_kib("VmHWM:") - start;
    ASSERT_FALSE(read.has_value()) << name;
    EXPECT_EQ(read.error(), sentence);
    if (!kSanitized) {
      EXPECT_LT(grown, static_cast<long>((kCsvLineLimit + (std::size_t{8} << 20)) >> 10)) << name;
      EXPECT_LT(grown, static_cast<long>(size >> 10)) << name;
    }
    fs::remove(dir / name);
  }
}

// A database file with the table t (and, for `rows`, that many rows in it already).
class ImportFile : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path db_path = dir / "d.sqlite";
  fs::path csv = dir / "in.csv";

  void SetUp() override {
    exec(db_path, "CREATE TABLE t (code TEXT, qty INTEGER); INSERT INTO t VALUES ('old', 0);");
  }

  OpenDb open() {
    auto db = open_file(db_path, OpenMode::ForceEdit);
    EXPECT_TRUE(db.has_value());
    return std::move(*db);
  }
  // The planned import of the file as it is now: into t, or into a new table.
  CsvFileImport planned(bool new_table) {
    auto read = summarise_csv_file(csv, "in.csv");
    EXPECT_TRUE(read.has_value()) << read.error();
    OpenDb db = open();
    CsvFileImport import{"t", read->summary.header, std::nullopt, {}, read->file};
    if (new_table) {
      auto plan = plan_new_table(db.connection.get(), "fresh", read->summary);
      EXPECT_TRUE(plan.has_value());
      import.table = plan->table;
      import.create = plan->create;
    }
    return import;
  }
  std::string applied(const CsvFileImport& import) {
    OpenDb db = open();
    auto written = apply_csv_file(db, import);
    return written ? "wrote " + std::to_string(*written) : db_error_text(written.error());
  }
  Rows tables() {
    return typed_rows(open().connection.get(), "SELECT name FROM sqlite_master ORDER BY name");
  }
  Rows rows() {
    return typed_rows(open().connection.get(), "SELECT code, qty FROM t ORDER BY rowid");
  }
};

void set_modified(const fs::path& file, const timespec& when) {
  const timespec times[2] = {when, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// A file changed between planning and applying writes nothing, however it changed:
// other bytes of the same size under the same time, more rows, a cut, a new file in
// its place, or none at all.
TEST_F(ImportFile, AFileChangedSincePlanningWritesNothing) {
  const std::string text = "code,qty\na,1\nb,2\nc,3\n";
  const std::string changed = csv_file_changed("in.csv");
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"same size and time",
       [&] {
         struct stat facts{};
         ::stat(csv.c_str(), &facts);
         std::fstream out(csv, std::ios::in | std::ios::out | std::ios::binary);
         out.seekp(static_cast<std::streamoff>(text.find("b,2")));
         out << "b,9";
         out.close();
         set_modified(csv, facts.st_mtim);
       }},
      {"grown", [&] { std::ofstream(csv, std::ios::app) << "d,4\n"; }},
      {"cut in the middle", [&] { fs::resize_file(csv, text.size() / 2); }},
      {"replaced by the same bytes",
       [&] {
         write_file(dir / "other.csv", text);
         fs::rename(dir / "other.csv", csv);
       }},
  };
  for (const bool new_table : {false, true}) {
    for (const auto& [name, change] : changes) {
      write_file(csv, text);
      const CsvFileImport import = planned(new_table);
      change();
      EXPECT_EQ(applied(import), changed) << name;
      EXPECT_EQ(rows(), Rows{"text:old|integer:0"}) << name;
      EXPECT_EQ(tables(), Rows{"text:t"}) << name;
    }
    write_file(csv, text);
    const CsvFileImport import = planned(new_table);
    fs::remove(csv);
    EXPECT_EQ(applied(import),
              "in.csv could not be read as text: No such file or directory (os error 2)");
    EXPECT_EQ(tables(), Rows{"text:t"});
  }
  // The same file untouched imports whole.
  write_file(csv, text);
  EXPECT_EQ(applied(planned(false)), "wrote 3");
  EXPECT_EQ(rows().size(), 4u);
}

// A new table and its rows are one transaction: a fill that fails leaves no table.
TEST_F(ImportFile, NewTableAndItsRowsAreOne) {
  write_file(csv, "code,qty\na,1\nb,2\n");
  CsvFileImport import = planned(true);
  import.create = "CREATE TABLE \"" + import.table + "\" (code TEXT, qty INTEGER CHECK (qty < 2))";
  EXPECT_EQ(applied(import), "the value breaks a rule of the table (qty < 2)");
  EXPECT_EQ(tables(), Rows{"text:t"});
  import = planned(true);
  EXPECT_EQ(applied(import), "wrote 2");
  EXPECT_EQ(typed_rows(open().connection.get(), "SELECT id, code, qty FROM fresh"),
            (Rows{"integer:1|text:a|integer:1", "integer:2|text:b|integer:2"}));
}

// Kept columns are read from their positions in each row; a short row gives empty text.
TEST_F(ImportFile, MatchedColumnsComeFromTheirPositions) {
  write_file(csv, "x,c,q\n1,a,5\n2\n");
  auto read = summarise_csv_file(csv, "in.csv");
  ASSERT_TRUE(read.has_value());
  const CsvFileImport import{"t", CsvRecords{{"qty", "code"}}, std::nullopt, {2, 1}, read->file};
  EXPECT_EQ(applied(import), "wrote 2");
  EXPECT_EQ(rows(), (Rows{"text:old|integer:0", "text:a|integer:5", "null|null"}));
}

// Pipes and devices cannot promise the same bytes twice: one with nothing to give
// reads as an empty file at once, one with bytes is refused, and none is waited on.
TEST(CsvFile, PipesAndDevices) {
  TempDir dir;
  const fs::path pipe = dir / "pipe.csv";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto empty = summarise_csv_file(pipe, "pipe.csv");
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_TRUE(empty->summary.header.empty());

  const std::string refused =
      " could not be read as text: it is not a regular file, and an import reads its file "
      "again when it is applied";
  corv::posix::UniqueFd writer(::open(pipe.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_EQ(::write(writer.get(), "a\n1\n", 4), 4);
  EXPECT_EQ(summarise_csv_file(pipe, "pipe.csv").error(), "pipe.csv" + refused);
  EXPECT_EQ(summarise_csv_file("/dev/zero", "zero").error(), "zero" + refused);
  EXPECT_TRUE(summarise_csv_file("/dev/null", "null")->summary.header.empty());
}

// Writes a CSV of `rows` rows, a piece at a time.
void write_rows_file(const fs::path& file, int rows) {
  std::ofstream out(file, std::ios::binary);
  out << "code,qty\n";
  for (int i = 0; i < rows; ++i) out << "code number " << i << "," << i << "\n";
}

// Waits for the condition, checking every millisecond; false after 60 s.
bool wait_for(const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A process killed while it applies leaves the database as it was: no new table, no
// row of the import. It is killed as soon as the transaction has begun writing, and
// once the database file itself has taken pages of the import.
TEST_F(ImportFile, KilledWhileApplyingLeavesNothing) {
  write_rows_file(csv, 1500000);
  const fs::path journal = sibling(db_path, "-journal");
  for (const bool new_table : {false, true}) {
    for (const bool into_the_file : {false, true}) {
      const CsvFileImport import = planned(new_table);
      const auto size_before = fs::file_size(db_path);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        OpenDb db = open();
        (void)apply_csv_file(db, import);
        ::_exit(0);
      }
      std::error_code ec;
      const bool reached = wait_for([&] {
        if (!fs::exists(journal, ec)) return false;
        return !into_the_file ||
               fs::file_size(db_path, ec) > size_before + (std::uint64_t{8} << 20);
      });
      ::kill(child, SIGKILL);
      int status = 0;
      ::waitpid(child, &status, 0);
      ASSERT_TRUE(reached) << "the import never reached the point to be killed at";
      ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended before it was killed";
      EXPECT_EQ(tables(), Rows{"text:t"}) << new_table << into_the_file;
      EXPECT_EQ(rows(), Rows{"text:old|integer:0"}) << new_table << into_the_file;
    }
  }
}

}  // namespace
}  // namespace corv::db
