#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Zip files laid out byte by byte, so a test can build the damaged and hostile
// packages a real writer never makes.
namespace corv::container::testing {

inline void put(std::string& out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

struct RawPart {
  std::string name;
  std::string data;  // as stored (already deflated when method is 8)
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;  // the unpacked size the directory declares
  // Where the directory says its local header is; none: where it really is.
  std::optional<std::uint64_t> claimed_offset;
  std::uint16_t flags = 0;
};

inline std::uint32_t crc_of(const std::string& s) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

inline std::string raw_deflate(const std::string& s, int level = 6) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(s.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
  z.avail_in = static_cast<uInt>(s.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A stored part that tells the truth about itself.
inline RawPart stored(std::string name, std::string data) {
  RawPart p{std::move(name), data, 0, crc_of(data), data.size(), std::nullopt, 0};
  return p;
}
inline RawPart deflated(std::string name, const std::string& data, int level = 6) {
  RawPart p{
      std::move(name), raw_deflate(data, level), 8, crc_of(data), data.size(), std::nullopt, 0};
  return p;
}

// A part of `head`, then `size` bytes of `fill`, then `tail`, deflated a chunk at a time
// so the fill is never held whole; `declared` is the size its directory gives (none:
// the true one).
inline RawPart deflated_filled(std::string name, const std::string& head, std::uint64_t size,
                               char fill, const std::string& tail,
                               std::optional<std::uint64_t> declared = {}) {
  const std::string chunk(1 << 20, fill);
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out;
  std::string buffer(1 << 16, '\0');
  uLong crc = crc32(0, Z_NULL, 0);
  auto put = [&](const std::string& bytes, std::size_t n, bool last) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(n);
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    int rc = Z_OK;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer.data());
      z.avail_out = static_cast<uInt>(buffer.size());
      rc = deflate(&z, flush);
      out.append(buffer.data(), buffer.size() - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  };
  put(head, head.size(), false);
  for (std::uint64_t left = size; left > 0;) {
    const auto n = static_cast<std::size_t>(left < chunk.size() ? left : chunk.size());
    left -= n;
    put(chunk, n, false);
  }
  put(tail, tail.size(), true);
  deflateEnd(&z);
  const std::uint64_t whole = head.size() + size + tail.size();
  RawPart p{std::move(name),          std::move(out), 8, static_cast<std::uint32_t>(crc),
            declared.value_or(whole), std::nullopt,   0};
  return p;
}

// A part of `size` zero bytes, never held whole.
inline RawPart deflated_zeros(std::string name, std::uint64_t size,
                              std::optional<std::uint64_t> declared = {}) {
  return deflated_filled(std::move(name), "", size, '\0', "", declared);
}

struct Layout {
  std::string prefix;   // before the first local header, offsets not moved
  std::string comment;  // the end record's comment
  std::string after;    // bytes after the end record and its comment
  bool zip64 = false;   // Zip64 end record and locator, classic fields all ones
  std::optional<std::uint64_t> zip64_record_offset;  // what the locator claims
  std::optional<std::uint16_t> comment_length;       // what the end record claims
};

inline Layout with_comment(std::string comment) {
  Layout l;
  l.comment = std::move(comment);
  return l;
}
inline Layout with_prefix(std::string prefix) {
  Layout l;
  l.prefix = std::move(prefix);
  return l;
}
inline Layout as_zip64(std::string prefix = {},
                       std::optional<std::uint64_t> record_offset = std::nullopt) {
  Layout l;
  l.prefix = std::move(prefix);
  l.zip64 = true;
  l.zip64_record_offset = record_offset;
  return l;
}

inline std::string build_zip(const std::vector<RawPart>& parts, const Layout& layout = {}) {
  std::string out = layout.prefix;
  const std::uint64_t base = layout.prefix.size();
  std::vector<std::uint64_t> offsets;
  for (const auto& p : parts) {
    offsets.push_back(out.size() - base);
    put(out, 0x04034b50, 4);
    put(out, 20, 2);
    put(out, p.flags, 2);
    put(out, p.method, 2);
    put(out, 0, 2);
    put(out, 0x21, 2);
    put(out, p.crc, 4);
    put(out, p.data.size(), 4);
    put(out, p.size > 0xFFFFFFFF ? 0xFFFFFFFF : p.size, 4);
    put(out, p.name.size(), 2);
    put(out, 0, 2);
    out += p.name;
    out += p.data;
  }
  const std::uint64_t directory_offset = out.size() - base;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto& p = parts[i];
    put(out, 0x02014b50, 4);
    put(out, 20, 2);
    put(out, 20, 2);
    put(out, p.flags, 2);
    put(out, p.method, 2);
    put(out, 0, 2);
    put(out, 0x21, 2);
    put(out, p.crc, 4);
    put(out, p.data.size(), 4);
    put(out, p.size, 4);
    put(out, p.name.size(), 2);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, 0, 4);
    put(out, p.claimed_offset.value_or(offsets[i]), 4);
    out += p.name;
  }
  const std::uint64_t directory_size = out.size() - base - directory_offset;
  if (layout.zip64) {
    const std::uint64_t record = out.size() - base;
    put(out, 0x06064b50, 4);
    put(out, 44, 8);
    put(out, 45, 2);
    put(out, 45, 2);
    put(out, 0, 4);
    put(out, 0, 4);
    put(out, parts.size(), 8);
    put(out, parts.size(), 8);
    put(out, directory_size, 8);
    put(out, directory_offset, 8);
    put(out, 0x07064b50, 4);
    put(out, 0, 4);
    put(out, layout.zip64_record_offset.value_or(record), 8);
    put(out, 1, 4);
  }
  put(out, 0x06054b50, 4);
  put(out, 0, 2);
  put(out, 0, 2);
  put(out, layout.zip64 ? 0xFFFF : parts.size(), 2);
  put(out, layout.zip64 ? 0xFFFF : parts.size(), 2);
  put(out, layout.zip64 ? 0xFFFFFFFF : directory_size, 4);
  put(out, layout.zip64 ? 0xFFFFFFFF : directory_offset, 4);
  put(out, layout.comment_length.value_or(static_cast<std::uint16_t>(layout.comment.size())), 2);
  out += layout.comment;
  out += layout.after;
  return out;
}

}  // namespace corv::container::testing
