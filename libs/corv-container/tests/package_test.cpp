/*
 * Checks the package writer and reader end to end on real files in a temporary folder. It covers
 * strict base64; a written package read back by read_package, unzip and Python's zipfile; refusals
 * that leave the old file and no new folders; and writing limits judged from lengths alone. It
 * also checks how the reader sorts parts into text and media, and how hostile or damaged archives
 * are refused, with memory growth measured by PeakGrowth.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corv/container/base64.hpp"
#include "corv/container/package.hpp"
#include "test_support/files.hpp"
#include "test_support/memory.hpp"
#include "test_support/programs.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/zip_builder.hpp"

namespace corv::container {
namespace {

namespace fs = std::filesystem;
using namespace corv::container::testing;
using test_support::names_in;
using test_support::TempDir;

// Returns "(read)" on success, so a test that expects an error text fails visibly.
std::string read_error(const fs::path& file) {
  auto contents = read_package(file.string());
  return contents ? std::string("(read)") : contents.error();
}

TEST(Base64, DecodesStrictly) {
  // "AAAA" is 24 zero bits, three zero bytes.
  EXPECT_EQ(base64_decode("AAAA").value(), std::string(3, '\0'));
  EXPECT_EQ(base64_decode("QUJD").value(), "ABC");
  EXPECT_EQ(base64_decode("QQ==").value(), "A");
  EXPECT_EQ(base64_decode("").value(), "");
  // Refused: a length that is not a multiple of 4, leftover bits after the last byte that are not
  // zero ("QR=="), whitespace, a newline, three '=', and '=' before the end.
  for (const char* bad : {"AAA", "QR==", "QQ=", "Q Q==", "QUJD\n", "A===", "QUJ=D"}) {
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
  }
  // Encoding then decoding returns the bytes, a zero byte and a high byte included.
  for (const std::string bytes : {"", "a", "ab", "abc", "\xff\x00\x10"}) {
    EXPECT_EQ(base64_decode(base64_encode(bytes)).value(), bytes);
  }
}

TEST(Package, WritesWhatItsReaderAndOtherToolsRead) {
  TempDir dir;
  // The folders deep/er do not exist yet; write_package makes them.
  const fs::path target = dir / "deep" / "er" / "work.quil";
  const nlohmann::json manifest = {
      {"type", "workspace"}, {"application", "Quillet"}, {"version", 1}};
  const PartMap text = {{"data/workspace.json", "{\n  \"databases\": []\n}"},
                        {"notes/ö.txt", "grüße"}};
  const PartMap media = {{"media/a.bin", "data:application/octet-stream;base64,AAAA"}};
  // Success returns the shown path, which for this path is the path text itself.
  ASSERT_EQ(write_package(target.string(), "application/vnd.corvane.quillet", manifest, text, media)
                .value(),
            target.string());
  // Only the target is left in its folder; no temporary stays behind.
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"work.quil"});

  const std::string bytes = test_support::read_file(target);
  // A local header is 30 bytes, so the first name starts at 30 and, with no extra field, the
  // stored value starts at 38 and runs 31 bytes.
  EXPECT_EQ(bytes.substr(30, 8), "mimetype");
  EXPECT_EQ(bytes.substr(38, 31), "application/vnd.corvane.quillet");
  // Bytes 8-9 are the method; 10-13 are the time and then the date.
  EXPECT_EQ(bytes.substr(8, 2), std::string("\0\0", 2)) << "mimetype is stored";
  EXPECT_EQ(bytes.substr(10, 4), std::string("\0\0\x21\0", 4)) << "dated 1980-01-01 00:00:00";

  auto read = read_package(target.string());
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->manifest, manifest);
  EXPECT_EQ(read->text_parts, text);
  // Media parts come back as data URLs, and ".bin" reads back as application/octet-stream.
  EXPECT_EQ(read->media_parts, media);
  EXPECT_FALSE(read->problem.has_value());

  // unzip -tqq tests every part quietly and exits 0 when all are good.
  EXPECT_EQ(test_support::run_program({"unzip", "-tqq", target.string()}), 0);
  // Python checks each part's CRC, that the names come back in the order written, that mimetype is
  // stored, that the media part decodes to three zero bytes and the fixed date.
  const std::string python =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "assert z.namelist() == ['mimetype', 'manifest.json', 'data/workspace.json', 'notes/ö.txt', "
      "'media/a.bin'], z.namelist()\n"
      "assert z.getinfo('mimetype').compress_type == zipfile.ZIP_STORED\n"
      "assert z.read('media/a.bin') == bytes(3)\n"
      "assert z.getinfo('notes/ö.txt').date_time == (1980, 1, 1, 0, 0, 0)\n";
  EXPECT_EQ(test_support::run_program({"/usr/bin/python3", "-c", python, target.string()}), 0);

  // The same parts written by Python's zipfile read back the same.
  const fs::path theirs = dir / "theirs.quil";
  // The manifest here lists its keys in another order; it still compares equal as JSON.
  const std::string writer =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "  z.writestr('mimetype', 'application/vnd.corvane.quillet')\n"
      "  z.writestr('manifest.json', '{\"application\": \"Quillet\", \"type\": \"workspace\", "
      "\"version\": 1}', zipfile.ZIP_DEFLATED)\n"
      "  z.writestr('data/workspace.json', '{\\n  \"databases\": []\\n}', zipfile.ZIP_DEFLATED)\n"
      "  z.writestr('notes/ö.txt', 'grüße', zipfile.ZIP_DEFLATED)\n"
      "  z.writestr('media/a.bin', bytes(3), zipfile.ZIP_DEFLATED)\n";
  ASSERT_EQ(test_support::run_program({"/usr/bin/python3", "-c", writer, theirs.string()}), 0);
  auto again = read_package(theirs.string());
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->manifest, manifest);
  EXPECT_EQ(again->text_parts, text);
  EXPECT_EQ(again->media_parts, media);
}

// Each refusal must keep the old file's contents and leave no folder or temporary behind in dir.
TEST(Package, WriterRefusalsLeaveTheOldFile) {
  TempDir dir;
  const fs::path target = dir / "w.quil";
  test_support::write_file(target, "old");
  const nlohmann::json manifest = nlohmann::json::object();
  // "AAA" fails because 3 characters are not a multiple of 4.
  const struct {
    PartMap text, media;
    std::string error;
  } cases[] = {
      {{}, {{"logo.png", "no marker here"}}, "logo.png is not a base64 data URL"},
      {{},
       {{"a.png", "data:image/png;base64,AAA"}},
       "a.png does not decode: Invalid input length."},
  };
  // Into folders that are not there yet: the folders made for a failed write go too.
  const fs::path deep = dir / "new" / "deeper" / "w.quil";
  for (const auto& c : cases) {
    for (const fs::path& chosen : {target, deep}) {
      // Writing over the existing target and into new folders fail the same way.
      EXPECT_EQ(write_package(chosen.string(), "m", manifest, c.text, c.media).error(), c.error);
      EXPECT_EQ(test_support::read_file(target), "old");
      EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"w.quil"});
    }
  }
  // Both paths end in "..", and the error repeats the path as given.
  for (const fs::path& chosen : {dir / "..", dir / "new" / "deeper" / ".."}) {
    EXPECT_EQ(write_package(chosen.string(), "m", manifest, {}, {}).error(),
              chosen.string() + " is not a file path");
  }
  // A file where a folder is wanted is named by the system, and nothing is made.
  EXPECT_EQ(write_package((target / "inside" / "x.quil").string(), "m", manifest, {}, {}).error(),
            "Not a directory (os error 20)");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"w.quil"});
}

TEST(Package, WritingLimitsGoByLengthsAlone) {
  constexpr std::uint64_t kGiB = 1073741824;
  const std::string refusal = "too large to save: ";
  const std::string nothing = " Nothing was written; the file that was there is unchanged.";
  // notes.txt at 1.5 GiB breaks the 1 GiB text limit; media/clip.mp4 at 1.5 GiB fits the 2 GiB
  // media limit; 2.5 GiB does not. The png parts with the 31-byte media type total 31 + 8 GiB - 31
  // = 8 GiB, which is accepted; one byte more breaks the total.
  const struct {
    std::vector<PartSize> parts;
    std::string error;  // empty: accepted
  } cases[] = {
      {{{"notes.txt", kGiB + kGiB / 2}},
       refusal + "The part notes.txt unpacks to 1.5 GB (the limit is 1.0 GB)." + nothing},
      {{{"media/clip.mp4", kGiB + kGiB / 2}}, ""},
      {{{"media/film.mp4", 2 * kGiB + kGiB / 2}},
       refusal + "The part media/film.mp4 unpacks to 2.5 GB (the limit is 2.0 GB)." + nothing},
      // The media type's 31 bytes count too.
      {{{"a.png", 2 * kGiB}, {"b.png", 2 * kGiB}, {"c.png", 2 * kGiB}, {"d.png", 2 * kGiB - 31}},
       ""},
      {{{"a.png", 2 * kGiB},
        {"b.png", 2 * kGiB},
        {"c.png", 2 * kGiB},
        {"d.png", 2 * kGiB - 31},
        {"e.txt", 1}},
       refusal + "The file unpacks to 8.0 GB (the limit is 8.0 GB)." + nothing},
  };
  for (const auto& c : cases) {
    // The fixed sizes are those of a 31-byte media type and an empty manifest.
    const auto checked = check_writing_sizes({{"mimetype", 31}, {"manifest.json", 0}}, c.parts);
    EXPECT_EQ(checked ? std::string() : checked.error(), c.error) << c.parts.front().name;
  }
  // "QQ==" is 3 - 2 = 1, "QUI=" is 3 - 1 = 2; "==", an empty payload and a value without the mark
  // all give 0.
  const std::pair<const char*, std::uint64_t> estimates[] = {{"data:image/png;base64,AAAA", 3},
                                                             {"x;base64,QQ==", 1},
                                                             {"x;base64,QUI=", 2},
                                                             {"no marker", 0},
                                                             {"x;base64,==", 0},
                                                             {"x;base64,", 0}};
  for (const auto& [value, size] : estimates) EXPECT_EQ(estimated_media_size(value), size) << value;
}

// "mimetype" and "manifest.json" are taken out of the parts and the manifest is parsed; "Mimetype"
// is a different name and lands among the media.
TEST(Package, ReaderSortsPartsAndNamesNothingOnDisk) {
  TempDir dir;
  const fs::path file = dir / "p.zip";
  // Names such as "../notes.txt" and "/etc/x.txt" become map keys only; names_in shows nothing was
  // written beside the archive.
  test_support::write_file(file, build_zip({
                                     stored("mimetype", "whatever"),
                                     stored("Mimetype", "x"),
                                     deflated("manifest.json", "[1]"),
                                     stored("assets/app.js", "js"),
                                     stored("Assets/app.js", "js"),
                                     stored("docs/readme.TXT", "bad \xff byte"),
                                     stored("assets/logo.svg", "<svg/>"),
                                     stored("pics/photo.JPEG", "j"),
                                     stored(".json", "{}"),
                                     stored("notes", "n"),
                                     stored("bin/x.dat", "ABC"),
                                     stored("../notes.txt", "up"),
                                     stored("/etc/x.txt", "abs"),
                                     stored("folder/", ""),
                                 }));
  auto read = read_package(file.string());
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->manifest, nlohmann::json::parse("[1]"));
  // Assets/app.js is text but assets/app.js is not, and the 0xFF byte in readme.TXT becomes U+FFFD
  // (EF BF BD); "folder/" is in neither map.
  const PartMap text = {{"../notes.txt", "up"},
                        {"/etc/x.txt", "abs"},
                        {"Assets/app.js", "js"},
                        {"docs/readme.TXT", "bad \xEF\xBF\xBD byte"}};
  EXPECT_EQ(read->text_parts, text);
  // Media types follow the extension (svg, JPEG), otherwise application/octet-stream; ".json" and
  // "notes" count as media.
  const PartMap media = {
      {".json", "data:application/octet-stream;base64,e30="},
      {"Mimetype", "data:application/octet-stream;base64,eA=="},
      {"assets/app.js", "data:application/octet-stream;base64,anM="},
      {"assets/logo.svg", "data:image/svg+xml;base64,PHN2Zy8+"},
      {"bin/x.dat", "data:application/octet-stream;base64,QUJD"},
      {"notes", "data:application/octet-stream;base64,bg=="},
      {"pics/photo.JPEG", "data:image/jpeg;base64,ag=="},
  };
  EXPECT_EQ(read->media_parts, media);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"p.zip"});

  // A manifest that does not parse still reads: problem says so and manifest is an empty object.
  test_support::write_file(file, build_zip({stored("manifest.json", "{")}));
  read = read_package(file.string());
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->problem.value().starts_with("manifest.json is damaged: ")) << *read->problem;
  EXPECT_EQ(read->manifest, nlohmann::json::object());
  // 200 nested arrays go past the parser's depth limit.
  test_support::write_file(
      file, build_zip({stored("manifest.json", std::string(200, '[') + std::string(200, ']'))}));
  EXPECT_EQ(read_package(file.string())->problem,
            "manifest.json is damaged: recursion limit exceeded");
}

TEST(Package, HostilePackagesAreRefusedBeforeTheyCostMuch) {
  TempDir dir;
  const fs::path file = dir / "h.zip";

  RawPart liar = deflated("x", std::string(8 * 1048576, 'a'));
  liar.size = 100;  // declares 100 bytes, unpacks to 8 MiB
  RawPart small_liar = stored("y.txt", "hello");
  small_liar.size = 4;
  RawPart bad_crc = stored("c.txt", "hello");
  bad_crc.crc ^= 1;
  RawPart huge = stored("x", "");
  huge.size = 513ull * 1048576;
  RawPart half = stored("a", "");
  half.size = 300ull * 1048576;
  RawPart other_half = half;
  other_half.name = "b";
  RawPart encrypted = stored("e.txt", "x");
  encrypted.flags = 1;
  RawPart bzip = stored("z.txt", "x");
  bzip.method = 12;
  // The second part claims the first part's offset and carries its CRC, so only the overlap can
  // give it away.
  std::vector<RawPart> overlapping = {stored("one.txt", "aaaa"), stored("two.txt", "bbbb")};
  overlapping[1].claimed_offset = 0;
  overlapping[1].crc = overlapping[0].crc;

  // The 513 MiB part and the two 300 MiB parts break the 512 MB reading limits from declared sizes
  // alone. The 10-byte file fails in check_zip_end and comes back wrapped as an i/o error.
  const struct {
    const char* what;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"a declared size that lies", build_zip({liar}),
       "x could not be read: the part is not the size its directory says"},
      {"a small declared size that lies", build_zip({small_liar}),
       "y.txt could not be read: the part is not the size its directory says"},
      {"a checksum that does not match", build_zip({bad_crc}),
       "c.txt could not be read: Invalid checksum"},
      {"one part declaring 513 MiB", build_zip({huge}),
       "too large: The part x unpacks to 513 MB (the limit is 512 MB)."},
      {"two parts of 300 MiB", build_zip({half, other_half}),
       "too large: The file unpacks to 600 MB (the limit is 512 MB)."},
      {"overlapping parts", build_zip(overlapping),
       "not a document: invalid Zip archive: two parts overlap in the file"},
      {"an encrypted part", build_zip({encrypted}),
       "unsupported Zip archive: Encrypted files are not supported"},
      {"an unknown method", build_zip({bzip}),
       "unsupported Zip archive: Compression method not supported"},
      {"10 bytes", "0123456789",
       "not a document: i/o error: not a readable zip package: the file is too short"},
  };
  for (const auto& c : cases) {
    test_support::write_file(file, c.bytes);
    EXPECT_EQ(read_error(file), c.error) << c.what;
  }
  // A missing file fails at open with the system text.
  EXPECT_TRUE(read_error(dir / "none.zip")
                  .starts_with("cannot open " + (dir / "none.zip").string() + ": No such file"));

  // A part that says 100 bytes but unpacks to far more stops at its 101st byte.
  RawPart bomb = deflated("x", std::string(513ull * 1048576, '\0'), 1);
  bomb.size = 100;
  test_support::write_file(file, build_zip({bomb}));
  EXPECT_EQ(read_error(file), "x could not be read: the part is not the size its directory says");

  // A self-extracting stub in front moves every offset; the package still reads.
  test_support::write_file(
      file, build_zip({stored("a.txt", "moved")}, with_prefix(std::string(3000, '#'))));
  auto moved = read_package(file.string());
  ASSERT_TRUE(moved.has_value()) << moved.error();
  EXPECT_EQ(moved->text_parts.at("a.txt"), "moved");
}

// Each archive stays under 2 MiB yet unpacks far past what its parts claim. The read must fail on
// the size lie while growth stays below 16 MiB; with four parts the first already fails.
TEST(Package, PartsThatClaimLittleAndUnpackMuchCostOnlyWhatTheyClaim) {
  TempDir dir;
  const fs::path file = dir / "bomb.quil";
  const std::string lie = " could not be read: the part is not the size its directory says";
  struct Case {
    const char* what;
    std::vector<RawPart> parts;
    std::string error;
  };
  std::vector<RawPart> many;
  for (int i = 0; i < 4; ++i)
    many.push_back(deflated_zeros("media/p" + std::to_string(i) + ".png", 128ull << 20, 10));
  const Case cases[] = {
      {"a text part of 10 bytes that unpacks to 512 MiB",
       {deflated_zeros("data/workspace.json", 512ull << 20, 10)},
       "data/workspace.json" + lie},
      {"a media part of 10 bytes that unpacks to 512 MiB",
       {deflated_zeros("media/a.png", 512ull << 20, 10)},
       "media/a.png" + lie},
      {"four media parts of 10 bytes that unpack to 128 MiB each", many, "media/p0.png" + lie},
  };
  for (const auto& c : cases) {
    const std::string bytes = build_zip(c.parts);
    ASSERT_LT(bytes.size(), 2u << 20) << c.what;
    test_support::write_file(file, bytes);
    const test_support::PeakGrowth growth;
    EXPECT_EQ(read_error(file), c.error) << c.what;
    EXPECT_LT(growth.bytes(), 16 * test_support::kMiB) << c.what;
  }
}

// keep_record keeps only data/workspace.json. The 200 MiB part is unpacked and checked as it
// passes but never held, so growth stays under 16 MiB and no media comes back.
TEST(Package, PartsLeftOutAreCheckedAsTheyStreamPastAndNeverHeld) {
  TempDir dir;
  const fs::path file = dir / "w.quil";
  const auto keep_record = [](std::string_view name) { return name == "data/workspace.json"; };
  test_support::write_file(
      file, build_zip({stored("data/workspace.json", "{}"),
                       deflated_zeros("media/big.bin", 200ull << 20), stored("notes.txt", "n")}));
  {
    const test_support::PeakGrowth growth;
    const auto read = read_package(file.string(), keep_record);
    ASSERT_TRUE(read) << read.error();
    EXPECT_LT(growth.bytes(), 16 * test_support::kMiB);
    EXPECT_EQ(read->text_parts, (PartMap{{"data/workspace.json", "{}"}}));
    EXPECT_TRUE(read->media_parts.empty());
  }
  // A part left out still has to be whole and the size it says.
  RawPart bad_crc = deflated_zeros("media/big.bin", 1 << 20);
  bad_crc.crc ^= 1;
  RawPart short_part = deflated_zeros("media/big.bin", 1 << 20);
  short_part.size += 1;
  // A flipped CRC, a declared size one byte too large, and a part that claims far less than it
  // unpacks each still fail, though the part is not kept.
  const std::pair<RawPart, std::string> damaged[] = {
      {bad_crc, "media/big.bin could not be read: Invalid checksum"},
      {short_part, "media/big.bin could not be read: the part is not the size its directory says"},
      {deflated_zeros("media/big.bin", 1 << 20, 10),
       "media/big.bin could not be read: the part is not the size its directory says"},
  };
  for (const auto& [part, error] : damaged) {
    test_support::write_file(file, build_zip({stored("data/workspace.json", "{}"), part}));
    const auto read = read_package(file.string(), keep_record);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), error);
  }
}

// The writer refuses duplicate names in ZipFile::add; the reader refuses them too, naming the
// part.
TEST(Package, TwoPartsOfOneNameAreRefused) {
  TempDir dir;
  const fs::path file = dir / "twice.quil";
  test_support::write_file(file,
                           build_zip({stored("data/workspace.json", R"({"databases":["/a"]})"),
                                      stored("data/workspace.json", R"({"databases":["/b"]})")}));
  EXPECT_EQ(read_error(file),
            "not a document: invalid Zip archive: the part data/workspace.json is listed twice");
}

// A million entries need Zip64 because the count passes 0xFFFF. The reader refuses them by the
// directory's count against the 4096-part limit.
TEST(Package, AMillionEmptyPartsAreRefusedFromTheDirectory) {
  TempDir dir;
  std::vector<RawPart> parts;
  parts.reserve(1000000);
  for (int i = 0; i < 1000000; ++i) parts.push_back(stored(std::to_string(i), ""));
  const fs::path file = dir / "m.zip";
  test_support::write_file(file, build_zip(parts, as_zip64()));
  EXPECT_EQ(read_error(file), "too large: The file lists 1000000 parts (the limit is 4096).");
}

}  // namespace
}  // namespace corv::container
