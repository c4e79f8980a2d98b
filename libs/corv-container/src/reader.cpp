/*
 * Reads a zip package for memory only, bounding it before anything is unpacked. The end record is
 * checked first. The central directory is parsed, and each entry's local header is located. The
 * reader refuses duplicate names, parts running into the directory and overlapping parts. Declared
 * sizes are compared with the reading limits. Every part then streams through an Unpacker, which
 * holds it to its declared size and checksum. Kept parts become UTF-8 text or base64 data URLs.
 * manifest.json is parsed with a nesting cap, and damage to it is recorded rather than failing the
 * read.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <vector>

#include "bytes.hpp"
#include "corv/container/base64.hpp"
#include "corv/container/limits.hpp"
#include "corv/container/package.hpp"
#include "corv/container/zip_end.hpp"
#include "corv/posix/os_error.hpp"
#include "corv/posix/unique_fd.hpp"
#include "corv/text/shown.hpp"
#include "corv/text/utf8.hpp"

namespace corv::container {
namespace {

using namespace bytes;

// The same size serves for each read of compressed or stored bytes and for the inflate output
// buffer, so no piece handed out exceeds it.
constexpr std::size_t kChunk = 65536;
// Checked before the JSON parser runs, so deeply nested input is refused without being parsed.
constexpr int kMostJsonDepth = 128;

// The header offset already includes the prefix shift. data and local_ok are filled in only when
// the local header can be read.
struct Part {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  std::uint64_t header = 0;  // where its local header starts
  std::uint64_t data = 0;    // where its bytes start; 0 when the local header is unreadable
  bool local_ok = false;
};

// Loops until all n bytes are in, retrying on EINTR. Reaching the end of the file early is an
// error. pread leaves the descriptor's file offset unchanged.
std::expected<void, std::string> read_exact(int fd, std::uint64_t offset, void* into,
                                            std::size_t n) {
  auto* p = static_cast<unsigned char*>(into);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(posix::os_error_text(errno));
    }
    if (got == 0) return std::unexpected(std::string("failed to fill whole buffer"));
    done += static_cast<std::size_t>(got);
  }
  return {};
}

std::string invalid(const std::string& why) { return "invalid Zip archive: " + why; }

// The zip64 extra field gives, in this order, whichever of the three values the
// header marked with all ones.
void read_zip64_extra(std::string_view extra, Part& part, bool size_max, bool compressed_max,
                      bool offset_max) {
  // Walks id/length records. A record that overruns the field ends the walk silently, and a field
  // too short for one value leaves that value, and the ones after it, as the 32-bit header gave
  // them.
  while (extra.size() >= 4) {
    const auto* p = reinterpret_cast<const unsigned char*>(extra.data());
    const std::uint16_t id = u16(p), length = u16(p + 2);
    if (extra.size() < 4u + length) return;
    if (id == 0x0001) {
      std::string_view field = extra.substr(4, length);
      auto take = [&](std::uint64_t& into) {
        if (field.size() < 8) return;
        into = u64(reinterpret_cast<const unsigned char*>(field.data()));
        field.remove_prefix(8);
      };
      if (size_max) take(part.size);
      if (compressed_max) take(part.compressed);
      if (offset_max) take(part.header);
      return;
    }
    extra.remove_prefix(4u + length);
  }
}

std::expected<std::vector<Part>, std::string> read_directory(int fd, const ZipEnd& end) {
  // Both bounds are checked before the directory buffer is allocated, so a forged count or size
  // cannot force a large allocation.
  if (end.entries > kMostParts) {
    return std::unexpected("too large: The file lists " + std::to_string(end.entries) +
                           " parts (the limit is " + std::to_string(kMostParts) + ").");
  }
  if (end.directory_size > kMostDirectoryBytes) {
    return std::unexpected("too large: The file's directory takes " +
                           size_text(end.directory_size) + " (the limit is " +
                           size_text(kMostDirectoryBytes) + ").");
  }
  std::string directory(end.directory_size, '\0');
  if (auto r = read_exact(fd, end.directory_start, directory.data(), directory.size()); !r) {
    return std::unexpected("i/o error: " + r.error());
  }
  // A prefix before the package moves every offset by the same amount.
  const std::uint64_t shift =
      end.directory_start - std::min(end.directory_start, end.directory_offset);
  std::vector<Part> parts;
  std::string_view rest = directory;
  for (std::uint64_t i = 0; i < end.entries; ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(rest.data());
    // Each entry has a 46-byte fixed part followed by its name, extra field and comment.
    if (rest.size() < 46 || u32(p) != kDirectorySignature)
      return std::unexpected(invalid("Invalid Central Directory header"));
    Part part;
    part.flags = u16(p + 8);
    part.method = u16(p + 10);
    part.crc = u32(p + 16);
    part.compressed = u32(p + 20);
    part.size = u32(p + 24);
    const std::size_t name_length = u16(p + 28), extra_length = u16(p + 30),
                      comment_length = u16(p + 32);
    part.header = u32(p + 42);
    // The variable-length fields must fit in what is left of the directory before they are sliced
    // out.
    if (rest.size() < 46 + name_length + extra_length + comment_length) {
      return std::unexpected(invalid("Invalid Central Directory header"));
    }
    part.name = std::string(rest.substr(46, name_length));
    // The all-ones markers are tested on the 32-bit values, before the shift changes the header
    // offset.
    read_zip64_extra(rest.substr(46 + name_length, extra_length), part, part.size == 0xFFFFFFFF,
                     part.compressed == 0xFFFFFFFF, part.header == 0xFFFFFFFF);
    // Saturation keeps a huge offset from wrapping to a small one. Such an offset then fails the
    // check against directory_start below.
    part.header = saturating_add(part.header, shift);
    rest.remove_prefix(46 + name_length + extra_length + comment_length);
    parts.push_back(std::move(part));
  }
  // With two parts of one name, which one a reader takes is anyone's guess.
  std::set<std::string_view> names;
  for (const Part& part : parts) {
    if (!names.insert(part.name).second)
      return std::unexpected(invalid("the part " + part.name + " is listed twice"));
  }
  // Where each part's bytes lie, from its local header.
  for (Part& part : parts) {
    unsigned char local[30];
    // A part whose local header lies past the directory, cannot be read or lacks the signature
    // keeps local_ok false. size_test skips it, and read_package refuses it with "Invalid local
    // file header".
    if (part.header > end.directory_start || !read_exact(fd, part.header, local, 30) ||
        u32(local) != kLocalSignature) {
      continue;
    }
    // Uses the local header's own name and extra lengths, which can differ from the directory's.
    part.data = part.header + 30 + u16(local + 26) + u16(local + 28);
    // data is compared with directory_start before the subtraction, so the subtraction cannot
    // wrap.
    part.local_ok =
        part.data <= end.directory_start && part.compressed <= end.directory_start - part.data;
    if (!part.local_ok)
      return std::unexpected(invalid("a part runs past the start of the directory"));
  }
  // Parts that share bytes would let a small file unpack many times over.
  std::vector<const Part*> by_place;
  for (const Part& part : parts) {
    if (part.local_ok) by_place.push_back(&part);
  }
  std::sort(by_place.begin(), by_place.end(),
            [](const Part* a, const Part* b) { return a->header < b->header; });
  // Example: part A with header 0, data 40 and 100 compressed bytes forces the next part's header
  // to be at least 140.
  for (std::size_t i = 1; i < by_place.size(); ++i) {
    if (by_place[i]->header < by_place[i - 1]->data + by_place[i - 1]->compressed) {
      return std::unexpected(invalid("two parts overlap in the file"));
    }
  }
  return parts;
}

// Relies on the directory's declared sizes. The Unpacker later refuses any byte beyond them, so
// these checks bound the real output too. Example: three 200 MiB parts bring the total to 600 MiB
// at the third, which is refused against the 512 MiB reading total.
std::expected<void, std::string> size_test(const std::vector<Part>& parts) {
  std::uint64_t total = 0;
  for (const Part& part : parts) {
    if (!part.local_ok) continue;
    const std::uint64_t limit = part_limit(kReadingLimits, part.name);
    if (part.size > limit) {
      return std::unexpected(
          "too large: " +
          limit_error_text({PackageLimitError::Kind::PartTooLarge, part.name, part.size, limit}));
    }
    total = saturating_add(total, part.size);
    if (total > kReadingLimits.total_bytes) {
      return std::unexpected(
          "too large: " +
          limit_error_text(
              {PackageLimitError::Kind::TooLargeUnpacked, {}, total, kReadingLimits.total_bytes}));
    }
  }
  return {};
}

struct InflateStream {
  z_stream z{};
  bool ready = false;
  // Negative window bits select raw deflate without a zlib header, which is how zip stores
  // compressed parts. When ready is false, inflated() reports that the decompressor could not
  // start.
  InflateStream() { ready = inflateInit2(&z, -MAX_WBITS) == Z_OK; }
  ~InflateStream() {
    if (ready) inflateEnd(&z);
  }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
};

// A part's bytes as they unpack, checked against its size and checksum on the way.
// Nothing beyond the size the directory gives is unpacked: a part that claims 10 bytes
// is refused at its eleventh. After a failure every call answers the same failure.
class Unpacker final : public PartBytes {
 public:
  // left_ counts the compressed bytes still to read from the file, and at_ is the file position of
  // the next read.
  Unpacker(int fd, const Part& part)
      : fd_(fd),
        part_(part),
        unreadable_(part.name + " could not be read: "),
        in_(kChunk),
        out_(kChunk),
        left_(part.compressed),
        at_(part.data),
        crc_(crc32(0L, Z_NULL, 0)) {}

  // Order of checks: the sticky failure, then the ended state, then a new piece. The piece must
  // fit in the size still declared before it is counted. When the stream ends, the exact size and
  // checksum are compared. Example: a part declaring 10 bytes that yields 11 in one piece fails
  // because 11 > 10 - 0.
  std::expected<std::string_view, std::string> next() override {
    if (failure_) return std::unexpected(*failure_);
    if (ended_) return std::string_view();
    auto piece = part_.method == 0 ? stored() : inflated();
    if (!piece) {
      failure_ = piece.error();
      return std::unexpected(*failure_);
    }
    // made_ never exceeds part_.size, so the subtraction cannot wrap.
    if (piece->size() > part_.size - made_) return fail(wrong_size());
    made_ += piece->size();
    crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(piece->data()),
                 static_cast<uInt>(piece->size()));
    // ended_ was set during this call by stored() or inflated().
    if (ended_) {
      if (made_ != part_.size) return fail(wrong_size());
      if (crc_ != part_.crc) return fail(unreadable_ + "Invalid checksum");
    }
    return piece;
  }

 private:
  std::string wrong_size() const {
    return unreadable_ + "the part is not the size its directory says";
  }
  // Stores the text so that every later call repeats the same failure.
  std::unexpected<std::string> fail(std::string text) {
    failure_ = text;
    return std::unexpected(std::move(text));
  }

  std::expected<std::string_view, std::string> stored() {
    // A stored part is copied as is, so its two sizes must agree.
    if (part_.compressed != part_.size) return std::unexpected(wrong_size());
    // A zero-length stored part ends at the first call with an empty piece.
    if (left_ == 0) {
      ended_ = true;
      return std::string_view();
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, kChunk));
    if (auto r = read_exact(fd_, at_, in_.data(), n); !r)
      return std::unexpected(unreadable_ + r.error());
    at_ += n;
    left_ -= n;
    if (left_ == 0) ended_ = true;
    return std::string_view(reinterpret_cast<const char*>(in_.data()), n);
  }

  // Unpacks until some bytes come out or the stream ends.
  std::expected<std::string_view, std::string> inflated() {
    if (!stream_.ready) return std::unexpected(unreadable_ + "the decompressor could not start");
    for (;;) {
      if (stream_.z.avail_in == 0) {
        // The input is used up but the deflate stream has not ended, so the compressed data is
        // truncated.
        if (left_ == 0) return std::unexpected(unreadable_ + "the compressed data ends too early");
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, kChunk));
        if (auto r = read_exact(fd_, at_, in_.data(), n); !r)
          return std::unexpected(unreadable_ + r.error());
        at_ += n;
        left_ -= n;
        stream_.z.next_in = in_.data();
        stream_.z.avail_in = static_cast<uInt>(n);
      }
      stream_.z.next_out = out_.data();
      stream_.z.avail_out = static_cast<uInt>(out_.size());
      const int rc = inflate(&stream_.z, Z_NO_FLUSH);
      // Z_BUF_ERROR with input still buffered means no progress was possible. With the input
      // drained, it only means more input is needed, and the loop refills.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
        return std::unexpected(unreadable_ +
                               (stream_.z.msg ? stream_.z.msg : "invalid deflate stream"));
      }
      if (rc == Z_BUF_ERROR && stream_.z.avail_in != 0)
        return std::unexpected(unreadable_ + "invalid deflate stream");
      ended_ = rc == Z_STREAM_END;
      const std::size_t made = out_.size() - stream_.z.avail_out;
      // A round with no output and no end loops again. Returning an empty piece here would be
      // taken as the end of the part.
      if (made > 0 || ended_)
        return std::string_view(reinterpret_cast<const char*>(out_.data()), made);
    }
  }

  int fd_;
  // A reference: the Part, in read_package's parts vector, must outlive the Unpacker.
  const Part& part_;
  std::string unreadable_;
  std::vector<unsigned char> in_;
  std::vector<unsigned char> out_;
  InflateStream stream_;
  std::uint64_t left_;
  std::uint64_t at_;
  std::uint64_t made_ = 0;
  uLong crc_;
  bool ended_ = false;
  std::optional<std::string> failure_;
};

// Unpacks the whole part, keeping its bytes in `kept` when one is given.
std::expected<void, std::string> unpack(Unpacker& bytes, std::string* kept) {
  for (;;) {
    auto piece = bytes.next();
    if (!piece) return std::unexpected(piece.error());
    if (piece->empty()) return {};
    if (kept != nullptr) kept->append(*piece);
  }
}

std::expected<void, std::string> unpack(int fd, const Part& part, std::string* kept) {
  // Reserves the declared size, which size_test has already held within the reading limits.
  if (kept != nullptr) kept->reserve(static_cast<std::size_t>(part.size));
  Unpacker bytes(fd, part);
  return unpack(bytes, kept);
}

// The extension of the name's last component, ASCII lower-cased; none without one.
std::optional<std::string> extension(std::string_view name) {
  const auto slash = name.find_last_of("/\\");
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const auto dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || last == "..") return std::nullopt;
  std::string ext(last.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

// Names under "assets/" are never text, even with a text extension.
bool is_text_part(std::string_view name) {
  if (name.starts_with("assets/")) return false;
  const auto ext = extension(name);
  if (!ext) return false;
  for (const char* text : {"js", "htm", "html", "css", "txt", "svg", "json"}) {
    if (*ext == text) return true;
  }
  return false;
}

// The deepest nesting of arrays and objects outside strings.
int json_depth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

std::expected<nlohmann::json, std::string> parse_manifest(std::string_view text) {
  if (json_depth(text) > kMostJsonDepth)
    return std::unexpected(std::string("recursion limit exceeded"));
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& error) {
    // Strips the library's "[json.exception...] " prefix, so only the description follows
    // "manifest.json is damaged: ".
    std::string what = error.what();
    if (const auto bracket = what.find("] ");
        what.starts_with("[json.exception") && bracket != std::string::npos) {
      what.erase(0, bracket + 2);
    }
    return std::unexpected(what);
  }
}

}  // namespace

// Matches the lower-cased extension of the last name component. Anything unlisted, or a name
// without an extension, gets "application/octet-stream".
std::string media_type_for(std::string_view name) {
  const auto ext = extension(name);
  if (!ext) return "application/octet-stream";
  const std::pair<const char*, const char*> types[] = {
      {"png", "image/png"},    {"jpg", "image/jpeg"},    {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},    {"svg", "image/svg+xml"}, {"webp", "image/webp"},
      {"ttf", "font/ttf"},     {"otf", "font/otf"},      {"woff", "font/woff"},
      {"woff2", "font/woff2"}, {"mp3", "audio/mpeg"},    {"mp4", "video/mp4"}};
  for (const auto& [e, type] : types) {
    if (*ext == e) return type;
  }
  return "application/octet-stream";
}

std::expected<PackageContents, std::string> read_package(std::string_view path_text,
                                                         const KeepPart& keep) {
  // With an empty read_streamed, the streamed branch in the full read never runs.
  return read_package(path_text, keep, {}, {});
}

std::expected<PackageContents, std::string> read_package(std::string_view path_text,
                                                         const KeepPart& keep,
                                                         std::string_view streamed,
                                                         const ReadPart& read_streamed) {
  const std::string path(path_text);
  // Non-blocking, so a FIFO is never waited on.
  corv::posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.ok()) {
    // errno is saved before shown_name and os_error_text run, since either could change it.
    const int code = errno;
    return std::unexpected("cannot open " + corv::text::shown_name(path) + ": " +
                           posix::os_error_text(code));
  }
  const auto end = check_zip_end(fd.get());
  if (!end) return std::unexpected("not a document: i/o error: " + end.error());
  auto parts = read_directory(fd.get(), *end);
  if (!parts) {
    // Limit refusals keep their own "too large: " prefix. Every other directory failure becomes
    // "not a document: ".
    if (parts.error().starts_with("too large: ")) return std::unexpected(parts.error());
    return std::unexpected("not a document: " + parts.error());
  }
  // Runs before any part is unpacked, so an oversized package costs no decompression.
  if (auto sized = size_test(*parts); !sized) return std::unexpected(sized.error());

  PackageContents contents;
  contents.path = path;
  // Parts are handled in directory order, and the first failure ends the read with its own
  // sentence.
  for (const Part& part : *parts) {
    if (!part.local_ok) return std::unexpected(invalid("Invalid local file header"));
    // Bit 0 of the general-purpose flags marks an encrypted part.
    if (part.flags & 1)
      return std::unexpected(
          std::string("unsupported Zip archive: Encrypted files are not supported"));
    // Only method 0 (stored) and method 8 (deflate) are unpacked.
    if (part.method != 0 && part.method != 8) {
      return std::unexpected(
          std::string("unsupported Zip archive: Compression method not supported"));
    }
    // Directory entries and "mimetype" are skipped without being unpacked, so their bytes are
    // never checked.
    if (part.name.ends_with('/') || part.name.ends_with('\\')) continue;
    if (part.name == "mimetype") continue;
    // Tested before keep, so the streamed part never appears in the contents.
    if (read_streamed && part.name == streamed) {
      // What the reader leaves unread is still checked, and a damaged part is the answer
      // whatever the reader made of its first bytes.
      Unpacker bytes(fd.get(), part);
      read_streamed(bytes);
      if (auto checked = unpack(bytes, nullptr); !checked) return std::unexpected(checked.error());
      continue;
    }
    // An empty keep keeps every part. A refused part is still unpacked in full so that its size
    // and checksum are checked, and its bytes are dropped.
    if (keep && !keep(part.name)) {
      if (auto checked = unpack(fd.get(), part, nullptr); !checked)
        return std::unexpected(checked.error());
      continue;
    }
    std::string bytes;
    if (auto unpacked = unpack(fd.get(), part, &bytes); !unpacked)
      return std::unexpected(unpacked.error());
    if (is_text_part(part.name)) {
      // Invalid UTF-8 is replaced rather than refused.
      std::string text = corv::text::lossy_utf8(bytes);
      if (part.name == "manifest.json") {
        auto manifest = parse_manifest(text);
        if (manifest) {
          contents.manifest = std::move(*manifest);
        } else {
          // The manifest stays an empty object, and the read still succeeds.
          contents.problem = "manifest.json is damaged: " + manifest.error();
        }
      } else {
        contents.text_parts[part.name] = std::move(text);
      }
    } else {
      // Parts that are not text are kept as a data URL of the form "data:{type};base64,{bytes}".
      contents.media_parts[part.name] =
          "data:" + media_type_for(part.name) + ";base64," + base64_encode(bytes);
    }
  }
  return contents;
}

}  // namespace corv::container
