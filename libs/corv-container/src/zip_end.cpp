/*
 * Finds and checks the end-of-directory record of a zip file open on fd. check reads the last
 * kTail bytes and picks the one end record whose comment reaches the end of the file, or,
 * leniently, stops a little short of it. It then follows either the Zip64 locator 20 bytes before
 * that record or the classic fields, checks where the directory lies, and finally counts end
 * signatures over the whole file. Failure carries an io flag: read errors leave check_zip_end
 * unchanged, and other reasons get its "not a readable zip package" prefix.
 */
#include "corv/container/zip_end.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "bytes.hpp"
#include "corv/posix/os_error.hpp"

namespace corv::container {
namespace {

using namespace bytes;

// 131093 = 22 + 65535 + 65536: an end record with the longest 16-bit comment, plus 65536 more
// bytes, enough to see any trailing data that check tolerates.
constexpr std::uint64_t kTail = 131093;  // the largest end record with its comment, and some
constexpr std::uint64_t kPiece = 1048576;
// More end signatures than this anywhere in the file, including inside part data, refuse it.
constexpr int kMostEndRecords = 128;

// Why a check failed, and whether it came from reading the file rather than from what the file
// holds.
struct Failure {
  std::string text;
  bool io = false;  // passed on unchanged, even in lenient mode
};

Failure reason(std::string text) { return {std::move(text), false}; }

// Reads exactly n bytes at an offset; a short read is a failure too.
std::expected<void, Failure> read_at(int fd, std::uint64_t offset, unsigned char* into,
                                     std::size_t n) {
  // pread leaves the descriptor's position alone. EINTR retries; any other error, or end of file
  // (got == 0) before n bytes, is an io failure.
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, into + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Failure{posix::os_error_text(errno), true});
    }
    if (got == 0) return std::unexpected(Failure{"failed to fill whole buffer", true});
    done += static_cast<std::size_t>(got);
  }
  return {};
}

// A failed or short read counts as no signature, not as an error.
bool signature_at(int fd, std::uint64_t offset, std::uint32_t signature) {
  unsigned char four[4];
  return read_at(fd, offset, four, 4).has_value() && u32(four) == signature;
}

constexpr const char* kSplit = "it is split over several disks";

// Reads the 20-byte locator before the end record. The Zip64 record is sought first at the offset
// the locator gives, then at l - 56, where a 56-byte record right before the locator sits even
// when a prefix has shifted every recorded offset. Its directory must end at or before the record.
// If there are entries, a header signature must sit at the recorded offset or else directly before
// the record.
std::expected<ZipEnd, Failure> zip64_path(int fd, std::uint64_t end_offset) {
  const std::uint64_t l = end_offset - 20;
  unsigned char locator[20];
  if (auto r = read_at(fd, l, locator, 20); !r) return std::unexpected(r.error());
  // Total disk count at locator byte 16; 2 or more means a split archive.
  if (u32(locator + 16) >= 2) return std::unexpected(reason(kSplit));
  // Also keeps l - 56 below from wrapping.
  if (l < 56) return std::unexpected(reason("its Zip64 record does not fit"));
  std::optional<std::uint64_t> z;
  for (const std::uint64_t place : {u64(locator + 8), l - 56}) {
    // A place past l - 56 would overlap the locator, so it is not tried.
    if (place <= l - 56 && signature_at(fd, place, kZip64EndSignature)) {
      z = place;
      break;
    }
  }
  if (!z) return std::unexpected(reason("its Zip64 locator does not lead to a Zip64 record"));
  unsigned char record[56];
  if (auto r = read_at(fd, *z, record, 56); !r) return std::unexpected(r.error());
  const std::uint64_t size = u64(record + 4);
  // The size counts the record after its first 12 bytes. The middle test keeps *z + 12 + size from
  // overflowing before the last test compares it with the locator's place.
  if (size < 44 || size > UINT64_MAX - 12 - *z || *z + 12 + size > l) {
    return std::unexpected(reason("its Zip64 record has a size that does not fit"));
  }
  // This disk's number and the record's disk number must both be 0.
  if (u32(record + 16) != 0 || u32(record + 20) != 0) return std::unexpected(reason(kSplit));
  ZipEnd end;
  end.end_offset = end_offset;
  end.zip64 = true;
  end.entries = u64(record + 32);
  end.directory_size = u64(record + 40);
  end.directory_offset = u64(record + 48);
  // Refuses offset + size wrapping past 2^64, as when both are all ones.
  if (end.directory_offset > UINT64_MAX - end.directory_size) {
    return std::unexpected(reason("its directory does not fit"));
  }
  if (end.directory_offset + end.directory_size > *z) {
    return std::unexpected(reason("its directory runs past the Zip64 record"));
  }
  end.directory_start = end.directory_offset;
  if (end.entries != 0) {
    // Where the directory would start if it ended right at the record, as when a prefix shifted
    // the archive; 0 if the size exceeds the record offset.
    const std::uint64_t moved = end.directory_size > *z ? 0 : *z - end.directory_size;
    // The recorded offset is preferred when its header signature is there; otherwise the shifted
    // place is tried.
    if (end.directory_offset + 4 <= *z &&
        signature_at(fd, end.directory_offset, kDirectorySignature)) {
      end.directory_start = end.directory_offset;
    } else if (moved + 4 <= *z && signature_at(fd, moved, kDirectorySignature)) {
      end.directory_start = moved;
    } else {
      return std::unexpected(reason("its Zip64 record does not lead to a directory"));
    }
  }
  return end;
}

// Reads the classic fields from the tail buffer: disk numbers at 4 and 6, entry counts at 8 and
// 10, directory size at 12 and offset at 16. A marker value in any of them asks for Zip64, but
// check comes here only when no locator was found. The sum is widened to 64 bits, so 0xF0000000 +
// 0x20000000 cannot wrap.
std::expected<ZipEnd, Failure> classic_path(const unsigned char* record, std::uint64_t end_offset,
                                            int fd) {
  const std::uint16_t disk = u16(record + 4), directory_disk = u16(record + 6);
  const std::uint16_t here = u16(record + 8), total = u16(record + 10);
  const std::uint32_t size = u32(record + 12), offset = u32(record + 16);
  if (disk == 0xFFFF || directory_disk == 0xFFFF || here == 0xFFFF || total == 0xFFFF ||
      size == 0xFFFFFFFF || offset == 0xFFFFFFFF) {
    return std::unexpected(reason("its end record asks for a Zip64 record that is not there"));
  }
  // Both disk numbers must be 0, and the entries on this disk must be all the entries.
  if (disk != 0 || directory_disk != 0 || here != total) return std::unexpected(reason(kSplit));
  if (static_cast<std::uint64_t>(offset) + size > end_offset) {
    return std::unexpected(reason("its directory runs past its end record"));
  }
  ZipEnd end;
  end.end_offset = end_offset;
  end.entries = total;
  end.directory_size = size;
  end.directory_offset = offset;
  end.directory_start = offset;
  // An empty directory needs no header signature. Otherwise the same two places as in zip64_path
  // are tried, and end_offset - size cannot wrap after the check above.
  if (here != 0) {
    const std::uint64_t moved = end_offset - size;
    if (static_cast<std::uint64_t>(offset) + 4 <= end_offset &&
        signature_at(fd, offset, kDirectorySignature)) {
      end.directory_start = offset;
    } else if (moved + 4 <= end_offset && signature_at(fd, moved, kDirectorySignature)) {
      end.directory_start = moved;
    } else {
      return std::unexpected(reason("its end record does not lead to a directory"));
    }
  }
  return end;
}

// Counts end-record signatures over the whole file, a piece at a time.
std::expected<void, Failure> count_end_records(int fd, std::uint64_t size) {
  // A small file needs no megabyte zeroed to be read.
  std::vector<unsigned char> piece(static_cast<std::size_t>(std::min(kPiece, size)) + 3);
  // Each piece is read in after up to 3 bytes carried from the one before. A piece's last 3 start
  // positions are never tested, since i + 4 <= have fails there, so carrying them finds a
  // signature that straddles two pieces once and never counts it twice.
  std::size_t carried = 0;
  int count = 0;
  for (std::uint64_t at = 0; at < size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - at));
    if (auto r = read_at(fd, at, piece.data() + carried, n); !r) return r;
    const std::size_t have = carried + n;
    for (std::size_t i = 0; i + 4 <= have; ++i) {
      // 'P' is the signature's first byte, a cheap test before the 4-byte compare.
      if (piece[i] == 'P' && u32(piece.data() + i) == kEndSignature && ++count > kMostEndRecords) {
        return std::unexpected(reason("it holds more than " + std::to_string(kMostEndRecords) +
                                      " end-of-directory records"));
      }
    }
    carried = std::min<std::size_t>(3, have);
    std::memmove(piece.data(), piece.data() + have - carried, carried);
    at += n;
  }
  return {};
}

// At least 22 bytes are needed, the size of an end record with no comment. Every end signature in
// the tail is a candidate. It is exact if its comment length makes it end at the file's end, and
// loose if it ends anywhere within the tail.
std::expected<ZipEnd, Failure> check(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(Failure{posix::os_error_text(errno), true});
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size < 22) return std::unexpected(reason("the file is too short"));
  const std::uint64_t t = std::min(size, kTail);
  std::vector<unsigned char> tail(t);
  if (auto r = read_at(fd, size - t, tail.data(), t); !r) return std::unexpected(r.error());

  std::vector<std::uint64_t> exact, loose;
  for (std::uint64_t j = 0; j + 22 <= t; ++j) {
    if (tail[j] != 'P' || u32(tail.data() + j) != kEndSignature) continue;
    const std::uint64_t reach = j + 22 + u16(tail.data() + j + 20);
    if (reach == t) exact.push_back(j);
    if (reach <= t) loose.push_back(j);
  }
  bool lenient = false;
  std::uint64_t j = 0;
  // Two exact candidates are ambiguous, so the file is refused instead of one being picked.
  if (exact.size() >= 2)
    return std::unexpected(reason("two end-of-directory records both end the file"));
  if (exact.size() == 1) {
    j = exact[0];
  } else if (loose.empty()) {
    return std::unexpected(reason("there is no end-of-directory record at its end"));
  } else if (loose.size() == 1 && t - (loose[0] + 22 + u16(tail.data() + loose[0] + 20)) < 65536) {
    j = loose[0];
    lenient = true;
  } else {
    return std::unexpected(
        reason("the file has extra data after its end and may be damaged; try getting it again "
               "from where it came from"));
  }
  // File offset of the chosen end record.
  const std::uint64_t e = size - t + j;
  // Runs at once; the whole-file signature count happens only after the end record itself checks
  // out.
  auto later = [&]() -> std::expected<ZipEnd, Failure> {
    std::expected<ZipEnd, Failure> end;
    unsigned char before[4];
    // A Zip64 locator signature 20 bytes before the end record selects the Zip64 path.
    if (e >= 20 && read_at(fd, e - 20, before, 4).has_value() &&
        u32(before) == kZip64LocatorSignature) {
      end = zip64_path(fd, e);
    } else {
      end = classic_path(tail.data() + j, e, fd);
    }
    if (!end) return end;
    if (auto counted = count_end_records(fd, size); !counted)
      return std::unexpected(counted.error());
    return end;
  }();
  // In lenient mode any failure other than a read error comes back as the trailing-data reason,
  // the same text as the refusal above.
  if (!later && lenient && !later.error().io) {
    return std::unexpected(
        reason("the file has extra data after its end and may be damaged; try getting it again "
               "from where it came from"));
  }
  return later;
}

}  // namespace

// Read errors come back as their own text; every other reason is prefixed.
std::expected<ZipEnd, std::string> check_zip_end(int fd) {
  auto end = check(fd);
  if (!end) {
    if (end.error().io) return std::unexpected(std::move(end.error().text));
    return std::unexpected("not a readable zip package: " + end.error().text);
  }
  return *end;
}

}  // namespace corv::container
