#include "corv/db/csv_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "corv/db/csv_stream.hpp"
#include "corv/posix/unique_fd.hpp"
#include "csv_numbers.hpp"

namespace corv::db {

namespace csv_detail {

int open_csv(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

std::string unreadable(std::string_view name, std::string_view reason) {
  return std::string(name) + " could not be read as text: " + std::string(reason);
}

std::string read_refusal(std::string_view name, const CsvStreamError& error) {
  switch (error.kind) {
    case CsvStreamError::Kind::Io: return unreadable(name, db_error_text(io_error(error.code)));
    case CsvStreamError::Kind::NotUtf8:
      return unreadable(name, "stream did not contain valid UTF-8");
    default: return error.sentence;
  }
}

CsvFileStamp stamp_of(const struct stat& facts) {
  return CsvFileStamp{
      facts.st_dev, facts.st_ino, facts.st_size,
      static_cast<std::int64_t>(facts.st_mtim.tv_sec) * 1'000'000'000 + facts.st_mtim.tv_nsec};
}

}  // namespace csv_detail

std::string csv_file_changed(std::string_view name) {
  return std::string(name) +
         " changed after the import was planned, so nothing was imported; plan the import again";
}

// The stamp is taken before the file is read, so a file written while it is read
// differs from it when the import is applied.
std::expected<CsvFileSummary, std::string> summarise_csv_file(const std::filesystem::path& path,
                                                              std::string name) {
  using csv_detail::unreadable;
  corv::posix::UniqueFd fd(csv_detail::open_csv(path));
  if (!fd.ok()) return std::unexpected(unreadable(name, db_error_text(io_error(errno))));
  struct stat facts{};
  if (::fstat(fd.get(), &facts) != 0)
    return std::unexpected(unreadable(name, db_error_text(io_error(errno))));
  CsvFileSummary out;
  out.file.path = path;
  out.file.stamp = csv_detail::stamp_of(facts);
  if (!S_ISREG(facts.st_mode)) {
    // Applying reads the file a second time, which a pipe or a device cannot promise;
    // one that has nothing to give reads as an empty file, as before.
    char byte;
    const ssize_t n = ::read(fd.get(), &byte, 1);
    if (n < 0) return std::unexpected(unreadable(name, db_error_text(io_error(errno))));
    if (n > 0) {
      return std::unexpected(unreadable(
          name, "it is not a regular file, and an import reads its file again when it is applied"));
    }
    out.file.name = std::move(name);
    return out;
  }
  CsvStream stream(fd.get());
  auto first = stream.next();
  if (!first) return std::unexpected(csv_detail::read_refusal(name, first.error()));
  if (*first) {
    out.summary = csv_detail::summary_of_header(stream);
    for (;;) {
      auto more = stream.next();
      if (!more) return std::unexpected(csv_detail::read_refusal(name, more.error()));
      if (!*more) break;
      csv_detail::note_row(out.summary, stream);
    }
  }
  out.file.bytes = stream.bytes();
  out.file.hash = stream.hash();
  out.file.rows = out.summary.rows;
  out.file.name = std::move(name);
  return out;
}

}  // namespace corv::db
