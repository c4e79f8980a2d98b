/*
 * Pins the text forms of sizes and limit errors, the writing limit each part name gets, and every
 * reason check_zip_end gives. The ZipEnd test builds packages with build_zip, spoils chosen bytes
 * of their end records or Zip64 records, and expects each one's exact reason or "ok".
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "corv/container/limits.hpp"
#include "corv/container/zip_end.hpp"
#include "test_support/files.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/zip_builder.hpp"

namespace corv::container {
namespace {

using namespace corv::container::testing;

TEST(Limits, SizesReadAsPeopleWriteThem) {
  // Below 1024 bytes the count shows as is. KB and MB round up: 1025 is 2 KB, 1048575 is 1024 KB
  // and 1073741823 is 1024 MB. From 1 GiB on, GB is shown with one decimal, so 1610612736 is 1.5
  // GB.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 bytes"},         {1, "1 bytes"},         {1023, "1023 bytes"},
      {1024, "1 KB"},         {1025, "2 KB"},         {1048575, "1024 KB"},
      {1048576, "1 MB"},      {536870912, "512 MB"},  {1073741823, "1024 MB"},
      {1073741824, "1.0 GB"}, {1610612736, "1.5 GB"}, {2684354560, "2.5 GB"},
      {8589934592, "8.0 GB"}, {1127428915, "1.0 GB"}, {UINT64_MAX, "17179869184.0 GB"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(size_text(n), text) << n;
}

TEST(Limits, MediaPartsByFolderOrExtension) {
  // Limits come from the name alone, whatever its case: 2 GiB for the extensions listed here and a
  // FONTS folder, 1 GiB otherwise. "Media/x.txt", "a.pngx", "a.woff2" and "mp3." get 1 GiB, while
  // a bare "png" gets 2 GiB.
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"word/media/image1.EMF", 2147483648},
      {"Media/x.txt", 1073741824},
      {"png", 2147483648},
      {"data/workspace.json", 1073741824},
      {"x/FONTS/a", 2147483648},
      {"a.fntdata", 2147483648},
      {"a.woff2", 1073741824},
      {"a.odttf", 2147483648},
      {"a.jpeg", 2147483648},
      {"a.pngx", 1073741824},
      {"mp3.", 1073741824},
  };
  for (const auto& [name, limit] : cases)
    EXPECT_EQ(part_limit(kWritingLimits, name), limit) << name;
}

TEST(Limits, ErrorTexts) {
  using Kind = PackageLimitError::Kind;
  EXPECT_EQ(limit_error_text({Kind::TooLargeUnpacked, {}, 629145600, 536870912}),
            "The file unpacks to 600 MB (the limit is 512 MB).");
  EXPECT_EQ(limit_error_text({Kind::PartTooLarge, "media/film.mp4", 2684354560, 2147483648}),
            "The part media/film.mp4 unpacks to 2.5 GB (the limit is 2.0 GB).");
  // Without a known size the text says "more than" the limit.
  EXPECT_EQ(limit_error_text({Kind::PartTooLarge, "x", std::nullopt, 432013312}),
            "The part x unpacks to more than 412 MB (the limit is 412 MB).");
}

// Writes the bytes to a file, runs check_zip_end on a new read-only descriptor and returns "ok" or
// the error text.
std::string check_bytes(const test_support::TempDir& dir, const std::string& bytes) {
  const auto file = dir / "p.zip";
  test_support::write_file(file, bytes);
  const int fd = ::open(file.c_str(), O_RDONLY);
  auto end = check_zip_end(fd);
  ::close(fd);
  return end ? std::string("ok") : end.error();
}

TEST(ZipEnd, EveryReason) {
  test_support::TempDir dir;
  const std::vector<RawPart> one = {stored("a.txt", "hello")};
  const std::string good = build_zip(one);
  const std::string extra =
      "the file has extra data after its end and may be damaged; try getting it again from where "
      "it came from";
  // Byte 4 of the 22-byte end record is this disk's number. 1 makes a split archive, and with 10
  // junk bytes after, the lenient path turns that into the extra-data reason.
  std::string split_disk = good;
  split_disk[split_disk.size() - 22 + 4] = 1;  // number of this disk
  std::string hidden_end = build_zip(one, with_comment("x"));
  {
    // A comment that ends with a second end record whose comment length also reaches the end.
    std::string inner;
    // A complete 22-byte end record with a zero comment length, used as the outer comment, so it
    // and the outer record both end exactly at the file's end.
    put(inner, 0x06054b50, 4);
    inner += std::string(16, '\0');
    put(inner, 0, 2);
    hidden_end = build_zip(one, with_comment(inner));
  }
  std::string many_ends = good;
  std::string junk_ends;
  // 128 signatures. 127 of them in junk.bin plus the real end record make 128, which passes; all
  // 128 plus the real one make 129, which does not.
  for (int i = 0; i < 128; ++i) junk_ends += "PK\x05\x06";
  std::string many =
      build_zip({stored("junk.bin", junk_ends.substr(0, 127 * 4)), stored("a.txt", "x")});
  std::string too_many = build_zip({stored("junk.bin", junk_ends), stored("a.txt", "x")});

  std::string all_ones = good;
  // Both entry counts, bytes 8 to 11, become 0xFFFF with no locator before the record.
  all_ones[all_ones.size() - 22 + 10] = '\xFF';
  all_ones[all_ones.size() - 22 + 11] = '\xFF';
  all_ones[all_ones.size() - 22 + 8] = '\xFF';
  all_ones[all_ones.size() - 22 + 9] = '\xFF';

  std::string runs_past = good;
  // The directory size's low byte grows so offset plus size passes the end record.
  runs_past[runs_past.size() - 22 + 12] = '\x70';  // directory size grows past the end record

  // Neither the recorded place nor the place before the end record holds a header.
  std::string no_directory = good;
  // The recorded directory offset's low byte is used as an index; in this small package it is the
  // whole offset, so the directory's first byte is spoiled.
  no_directory[static_cast<unsigned char>(good[good.size() - 22 + 16])] = 'X';

  // The Zip64 record stands just before the 20-byte locator and the 22-byte end record.
  const std::string zip64 = build_zip(one, as_zip64());
  // Start of the Zip64 record in a plain Zip64 package: 56 + 20 + 22 bytes from the end.
  const std::size_t record = zip64.size() - 22 - 20 - 56;
  std::string zip64_lost = build_zip(one, as_zip64(std::string(100, 'p'), 1ull << 40));
  // Spoiling the byte at the place just before the locator leaves only the locator's recorded
  // offset to try.
  zip64_lost[zip64_lost.size() - 22 - 20 - 56] = 'X';
  std::string zip64_outside = zip64;
  // Replaces the directory offset, bytes 48 to 55 of the Zip64 record.
  zip64_outside.replace(record + 48, 8, std::string("\0\0\0\0\0\x01\0\0", 8));
  std::string zip64_overflow = zip64;
  // Directory size and offset, bytes 40 to 55, all 0xFF, so their sum would wrap.
  zip64_overflow.replace(record + 40, 16, std::string(16, '\xFF'));

  const struct {
    const char* what;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"21 bytes", std::string(21, 'x'), "the file is too short"},
      {"an empty end record alone", build_zip({}), "ok"},
      {"a correct package", good, "ok"},
      {"a 100-byte comment", build_zip(one, with_comment(std::string(100, 'c'))), "ok"},
      {"10 bytes of junk after", good + std::string(10, 'j'), "ok"},
      {"junk after, disk 1", split_disk + std::string(10, 'j'), extra},
      {"disk 1", split_disk, "it is split over several disks"},
      {"70000 bytes of junk after", good + std::string(70000, 'j'), extra},
      {"no end record", std::string(100, 'x'), "there is no end-of-directory record at its end"},
      {"a comment that hides a second end record", hidden_end,
       "two end-of-directory records both end the file"},
      {"entries all ones, no locator", all_ones,
       "its end record asks for a Zip64 record that is not there"},
      {"directory past the end record", runs_past, "its directory runs past its end record"},
      {"no directory where it says", no_directory, "its end record does not lead to a directory"},
      {"a self-extracting prefix", build_zip(one, with_prefix(std::string(5000, 's'))), "ok"},
      {"128 end signatures", many, "ok"},
      {"129 end signatures", too_many, "it holds more than 128 end-of-directory records"},
      {"a Zip64 package", build_zip(one, as_zip64()), "ok"},
      {"a Zip64 locator pointing outside the file", zip64_lost,
       "its Zip64 locator does not lead to a Zip64 record"},
      {"a Zip64 record whose directory lies outside the file", zip64_outside,
       "its directory runs past the Zip64 record"},
      {"a Zip64 record whose directory cannot fit", zip64_overflow, "its directory does not fit"},
  };
  for (const auto& c : cases) {
    // None of these cases fails on a read, so every reason carries the package prefix.
    const std::string want = c.reason == "ok" ? "ok" : "not a readable zip package: " + c.reason;
    EXPECT_EQ(check_bytes(dir, c.bytes), want) << c.what;
  }
}

}  // namespace
}  // namespace corv::container
