/*
 * Saves a package as a zip archive. write_package checks the declared lengths against the writing
 * limits first, then settles the target path and its folders, writes every part into a pending
 * temporary file and commits it. write_entries feeds ZipFile the parts in a fixed order: mimetype
 * stored, then the manifest, the text parts and the decoded media parts, all deflated.
 * ZipFile::add writes each local header with its data and remembers an Entry; finish then writes
 * the central directory and end records from those entries, adding Zip64 records where a count,
 * size or offset outgrows its classic field.
 */
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "bytes.hpp"
#include "corv/container/base64.hpp"
#include "corv/container/limits.hpp"
#include "corv/container/package.hpp"
#include "corv/posix/os_error.hpp"
#include "corv/posix/replacement.hpp"
#include "corv/posix/write_all.hpp"
#include "corv/text/shown.hpp"

namespace corv::container {
namespace {

namespace fs = std::filesystem;
using namespace bytes;

// Packed as (year - 1980) << 9 | month << 5 | day, which is 0x0021. Every header carries this date
// with a zero time, so the output bytes do not depend on the clock.
constexpr std::uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
// Largest value of a 4-byte zip field. In finish it is both the Zip64 threshold and the marker
// written in place of a value that moved into a Zip64 record.
constexpr std::uint64_t k32 = 0xFFFFFFFF;

// One counter for the whole process, shared by every write_package call and passed with the ".tmp"
// suffix to PendingFile::create. The function-local static is built on first use.
std::atomic<std::uint64_t>& temporary_counter() {
  static std::atomic<std::uint64_t> counter{0};
  return counter;
}

// What finish repeats about each part in the central directory: method 8 for deflate or 0 for
// stored, the CRC-32 of the unpacked bytes, the stored and unpacked lengths, and the file offset
// of the part's local header.
struct Entry {
  std::string name;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

// Compresses in one call as raw deflate; the negative window bits leave out the zlib header and
// trailer, which zip method 8 does not use. deflateBound sizes the output so a single Z_FINISH
// pass can complete. Any result other than Z_STREAM_END is reported as a failure. The buffer is
// cut back to total_out.
std::expected<std::string, std::string> deflate_bytes(std::string_view data) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::unexpected(std::string("the compressor could not start"));
  }
  std::string out;
  out.resize(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return std::unexpected(std::string("the compressor failed"));
  return out;
}

// Feeds zlib pieces of at most 1 GiB so each length fits its uInt, and crc32 carries the value
// across pieces. For example, 2.5 GiB goes in as 1, 1 and 0.5 GiB. Empty data returns the starting
// value from crc32(0, Z_NULL, 0).
std::uint32_t crc_of(std::string_view data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most 4 GiB at once.
  for (std::size_t at = 0; at < data.size();) {
    const std::size_t n = std::min<std::size_t>(data.size() - at, 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + at), static_cast<uInt>(n));
    at += n;
  }
  return static_cast<std::uint32_t>(crc);
}

// Writes a zip archive sequentially to an open descriptor: add once per part, then finish.
// written_ follows the file position, so add can record each header offset and finish can place
// the directory right after the last part without seeking.
class ZipFile {
 public:
  explicit ZipFile(int fd) : fd_(fd) {}

  std::expected<void, std::string> add(std::string_view name, std::string_view data,
                                       bool deflated) {
    // The name length goes in a 2-byte field, so 65535 bytes is the most; the error quotes only
    // the first 64 bytes.
    if (name.size() > 0xFFFF)
      return std::unexpected("File name too long: " + std::string(name.substr(0, 64)));
    // Names must be unique; each add scans every entry added so far.
    for (const auto& e : entries_) {
      if (e.name == name) return std::unexpected("Duplicate filename: " + std::string(name));
    }
    Entry e;
    e.name = std::string(name);
    e.method = deflated ? 8 : 0;
    e.crc = crc_of(data);
    e.size = data.size();
    // The local header starts where the previous write ended.
    e.offset = written_;
    std::string packed;
    if (deflated) {
      auto d = deflate_bytes(data);
      if (!d) return std::unexpected(d.error());
      packed = std::move(*d);
    }
    // A stored part is written straight from the caller's bytes.
    const std::string_view stored = deflated ? std::string_view(packed) : data;
    e.compressed = stored.size();
    std::string header;
    // Local header: signature, version needed 20, flags, method, time 0, date, CRC, stored and
    // unpacked sizes, name length and a zero extra length, then the name. All sizes are known up
    // front, so no data descriptor follows the data.
    put(header, kLocalSignature, 4);
    put(header, 20, 2);
    put(header, 1 << 11, 2);  // names are UTF-8
    put(header, e.method, 2);
    put(header, 0, 2);
    put(header, kDosDate1980, 2);
    put(header, e.crc, 4);
    put(header, e.compressed, 4);
    put(header, e.size, 4);
    put(header, e.name.size(), 2);
    put(header, 0, 2);
    header += e.name;
    // The header goes out before the data, and the entry joins entries_ only when both writes
    // succeed, so the directory lists only parts written whole.
    if (auto w = write(header); !w) return w;
    if (auto w = write(stored); !w) return w;
    entries_.push_back(std::move(e));
    return {};
  }

  std::expected<void, std::string> finish() {
    // The directory starts right after the last part's data.
    const std::uint64_t directory_offset = written_;
    std::string directory;
    for (const auto& e : entries_) {
      // A header offset of 0xFFFFFFFF or more does not fit the 4-byte field. Such an entry gets
      // version 45, the marker in the offset field and a 12-byte Zip64 extra field: ID 0x0001,
      // data length 8, then the 8-byte offset. A part starting at 5 GiB takes this path.
      const bool far = e.offset >= k32;
      put(directory, kDirectorySignature, 4);
      // Version made by, then version needed to extract.
      put(directory, far ? 45 : 20, 2);
      put(directory, far ? 45 : 20, 2);
      put(directory, 1 << 11, 2);
      put(directory, e.method, 2);
      put(directory, 0, 2);
      put(directory, kDosDate1980, 2);
      put(directory, e.crc, 4);
      put(directory, e.compressed, 4);
      put(directory, e.size, 4);
      put(directory, e.name.size(), 2);
      // Extra field length, then comment length, starting disk, internal attributes and 4-byte
      // external attributes, all zero apart from the extra length.
      put(directory, far ? 12 : 0, 2);
      put(directory, 0, 2);
      put(directory, 0, 2);
      put(directory, 0, 2);
      put(directory, 0, 4);
      put(directory, far ? k32 : e.offset, 4);
      directory += e.name;
      if (far) {
        put(directory, 0x0001, 2);
        put(directory, 8, 2);
        put(directory, e.offset, 8);
      }
    }
    if (auto w = write(directory); !w) return w;
    const std::uint64_t count = entries_.size();
    const std::uint64_t size = directory.size();
    std::string end;
    // Zip64 end records are added when the entry count reaches 0xFFFF or the directory's size or
    // offset reaches 0xFFFFFFFF. The classic record then holds marker values, which classic_path
    // in zip_end.cpp refuses unless a locator stands before the record.
    const bool zip64 = count >= 0xFFFF || size >= k32 || directory_offset >= k32;
    if (zip64) {
      // The Zip64 end record begins at the current position, just after the directory; the locator
      // written after it points back here.
      const std::uint64_t record = written_;
      put(end, kZip64EndSignature, 4);
      // Length of the Zip64 end record after its first 12 bytes: 56 - 12 = 44.
      put(end, 44, 8);
      put(end, 45, 2);
      put(end, 45, 2);
      put(end, 0, 4);
      put(end, 0, 4);
      put(end, count, 8);
      put(end, count, 8);
      put(end, size, 8);
      put(end, directory_offset, 8);
      // Locator: disk 0 for the Zip64 record, the record's offset, and a total of 1 disk. It ends
      // exactly where the classic record begins, which is where zip64_path reads it, 20 bytes
      // back.
      put(end, kZip64LocatorSignature, 4);
      put(end, 0, 4);
      put(end, record, 8);
      put(end, 1, 4);
    }
    // Classic end record: disk numbers 0, entry counts, directory size and offset, and a zero
    // comment length, so the record ends the file exactly.
    put(end, kEndSignature, 4);
    put(end, 0, 2);
    put(end, 0, 2);
    put(end, zip64 ? 0xFFFF : count, 2);
    put(end, zip64 ? 0xFFFF : count, 2);
    put(end, zip64 ? k32 : size, 4);
    put(end, zip64 ? k32 : directory_offset, 4);
    put(end, 0, 2);
    return write(end);
  }

 private:
  // Adds whatever write_all reports as written even when it fails, then turns the errno into
  // system text.
  std::expected<void, std::string> write(std::string_view bytes) {
    const auto written = corv::posix::write_all(fd_, bytes);
    written_ += written.bytes;
    if (written.error != 0) return std::unexpected(posix::os_error_text(written.error));
    return {};
  }

  int fd_;
  std::uint64_t written_ = 0;
  std::vector<Entry> entries_;
};

// mimetype goes first and stored, so its name sits at byte 30 of the file and its value at byte
// 38. The first part that fails stops the write with its own error.
std::expected<void, std::string> write_entries(int fd, std::string_view media_type,
                                               std::string_view manifest, const PartMap& text_parts,
                                               const PartMap& media_parts) {
  ZipFile zip(fd);
  if (auto w = zip.add("mimetype", media_type, false); !w) return w;
  if (auto w = zip.add("manifest.json", manifest, true); !w) return w;
  for (const auto& [name, text] : text_parts) {
    if (auto w = zip.add(name, text, true); !w) return w;
  }
  for (const auto& [name, value] : media_parts) {
    // Only the payload after ";base64," is decoded, strictly, and the decoded bytes are what the
    // archive holds; errors name the part.
    const auto split = split_data_url(value);
    if (!split) return std::unexpected(name + " is not a base64 data URL");
    auto decoded = base64_decode(split->second);
    if (!decoded) return std::unexpected(name + " does not decode: " + decoded.error());
    if (auto w = zip.add(name, *decoded, true); !w) return w;
  }
  return zip.finish();
}

}  // namespace

// Estimates the decoded length from the base64 text without decoding it. Each whole 4-character
// group gives 3 bytes, less one for each trailing '='. For "QUI=" that is 3 - 1 = 2; for "==" it
// is 0 - 2, clamped to 0. A value with no ";base64," mark counts 0, and bad characters go
// unnoticed here.
std::uint64_t estimated_media_size(std::string_view value) {
  const auto split = split_data_url(value);
  if (!split) return 0;
  const std::string_view b64 = split->second;
  std::uint64_t pad = 0;
  for (auto it = b64.rbegin(); it != b64.rend() && *it == '='; ++it) ++pad;
  const std::uint64_t whole = b64.size() / 4 * 3;
  return whole > pad ? whole - pad : 0;
}

// Checks each part's length against its own writing limit and the running total against
// kWritingLimits.total_bytes, fixed parts first. Only the first breach is kept: once broken is
// set, later parts are skipped. A part over its own limit is reported before it is added to the
// total, and saturating_add keeps the total from wrapping.
std::expected<void, std::string> check_writing_sizes(std::initializer_list<PartSize> fixed,
                                                     const std::vector<PartSize>& parts) {
  std::uint64_t total = 0;
  std::optional<PackageLimitError> broken;
  auto item = [&](const PartSize& part) {
    if (broken) return;
    const std::uint64_t limit = part_limit(kWritingLimits, part.name);
    if (part.size > limit) {
      broken = PackageLimitError{PackageLimitError::Kind::PartTooLarge, std::string(part.name),
                                 part.size, limit};
      return;
    }
    total = saturating_add(total, part.size);
    if (total > kWritingLimits.total_bytes) {
      broken = PackageLimitError{
          PackageLimitError::Kind::TooLargeUnpacked, {}, total, kWritingLimits.total_bytes};
    }
  };
  for (const auto& part : fixed) item(part);
  for (const auto& part : parts) item(part);
  if (broken) {
    return std::unexpected("too large to save: " + limit_error_text(*broken) +
                           " Nothing was written; the file that was there is unchanged.");
  }
  return {};
}

// Splits at the first ";base64,". The first half is whatever precedes the mark, such as
// "data:image/png", and the second is the payload. Nothing requires a "data:" start:
// "x;base64,QQ==" splits too.
std::optional<std::pair<std::string_view, std::string_view>> split_data_url(
    std::string_view value) {
  constexpr std::string_view kMark = ";base64,";
  const auto at = value.find(kMark);
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{value.substr(0, at), value.substr(at + kMark.size())};
}

std::expected<std::string, std::string> write_package(
    std::string_view path_text, std::string_view media_type, const nlohmann::json& manifest,
    const PartMap& text_parts, const PartMap& media_parts, std::span<const posix::HeldName> held) {
  // Indent 2; invalid UTF-8 in strings is replaced instead of throwing.
  const std::string manifest_text =
      manifest.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  // Lengths alone: a package that is too large costs no disk work.
  std::vector<PartSize> sizes;
  for (const auto& [name, text] : text_parts) sizes.push_back({name, text.size()});
  for (const auto& [name, value] : media_parts)
    sizes.push_back({name, estimated_media_size(value)});
  if (auto sized = check_writing_sizes(
          {{"mimetype", media_type.size()}, {"manifest.json", manifest_text.size()}}, sizes);
      !sized) {
    return std::unexpected(sized.error());
  }
  const fs::path path{std::string(path_text)};
  std::string shown = corv::text::shown_name(path_text);
  const fs::path name = path.filename();
  // A path whose last component is empty, "." or "..", such as "dir/..", names no file.
  if (name.empty() || name == "." || name == "..")
    return std::unexpected(shown + " is not a file path");

  // Turns a TargetError into text that names the shown path; faults without a case here are worded
  // by target_refusal_text.
  auto failure = [&](const posix::TargetError& error) {
    switch (error.fault) {
      case posix::TargetFault::NoFreeName:
        return std::unexpected("cannot write " + shown + ": no free temporary name");
      case posix::TargetFault::Flush:
        return std::unexpected("could not flush " + shown + ": " +
                               posix::os_error_text(error.code));
      case posix::TargetFault::Os:
        return std::unexpected("cannot write " + shown + ": " + posix::os_error_text(error.code));
      default: return std::unexpected(posix::target_refusal_text(path, error));
    }
  };
  // The whole target is checked, the folders it needs included, before anything is made.
  auto placement = posix::place_in_folders(path, held);
  if (!placement) {
    // A system error while placing comes back as the bare system text, such as "Not a directory
    // (os error 20)" when a file stands where a folder is wanted.
    if (placement.error().fault == posix::TargetFault::Os)
      return std::unexpected(posix::os_error_text(placement.error().code));
    return failure(placement.error());
  }
  auto target = posix::check_target(placement->chosen, held);
  if (!target) return failure(target.error());
  auto folders = posix::MadeFolders::make(*placement);
  if (!folders) return std::unexpected(posix::os_error_text(folders.error().code));
  // The temporary's name uses the shared counter and the ".tmp" suffix; the parts are written into
  // it, not into the target.
  auto pending = posix::PendingFile::create(*target, {temporary_counter(), ".tmp"}, held);
  if (!pending) return failure(pending.error());
  // Dropping the pending file on a failure removes the temporary, and then the folders.
  if (auto w = write_entries(pending->fd(), media_type, manifest_text, text_parts, media_parts);
      !w) {
    return std::unexpected(w.error());
  }
  // The new folders are kept only once commit succeeds; a failed commit is reported through
  // failure.
  if (auto done = pending->commit(); !done) return failure(done.error());
  folders->keep();
  // Success returns the shown form of the path.
  return shown;
}

}  // namespace corv::container
