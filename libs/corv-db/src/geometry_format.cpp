/*
 * Decodes the fixed parts of geometry bytes for the readers: order-aware integer and double reads,
 * the GeoPackage blob header and its size from the envelope code, and WKB type codes read two
 * ways. shape_type sums every dimension marker, while wkt_type counts z and m once each.
 */
#include "geometry_format.hpp"

#include <array>
#include <bit>
#include <cstring>

namespace corv::db::geom {

namespace {

// Indexed by envelope code: the 8 fixed bytes plus 32 for an xy envelope, 48 for xyz or xym and 64
// for xyzm.
constexpr std::array<std::size_t, 5> kHeaderSizes = {8, 40, 56, 56, 72};

template <class T>
T read_ordered(Bytes bytes, std::size_t p, bool little_endian) {
  T value;
  std::memcpy(&value, bytes.data() + p, sizeof value);
  // Swaps only when the stored order differs from the host's, so a little-endian value on a
  // little-endian host is copied as is.
  if (little_endian != (std::endian::native == std::endian::little)) value = std::byteswap(value);
  return value;
}

std::optional<BaseType> base_type(std::uint32_t low_28_bits) {
  // Modulo 1000 drops the ISO dimension thousands: 3002, a LineString ZM, gives 2.
  const std::uint32_t base = low_28_bits % 1000;
  if (base < 1 || base > 12) return std::nullopt;
  return static_cast<BaseType>(base);
}

}  // namespace

std::uint32_t read_u32(Bytes bytes, std::size_t p, bool little_endian) {
  return read_ordered<std::uint32_t>(bytes, p, little_endian);
}

double read_f64(Bytes bytes, std::size_t p, bool little_endian) {
  return std::bit_cast<double>(read_ordered<std::uint64_t>(bytes, p, little_endian));
}

bool is_geopackage_blob(Bytes bytes) {
  return bytes.size() >= 8 && bytes[0] == 'G' && bytes[1] == 'P';
}

BlobHeader read_blob_header(Bytes bytes) {
  BlobHeader header;
  header.flags = bytes[3];
  // Bits 1 to 3 hold the envelope code, bit 4 the empty flag, and bit 0 the byte order of the srs
  // id.
  header.envelope_code = (header.flags >> 1) & 7u;
  header.empty = (header.flags & 0x10) != 0;
  header.srs_id = static_cast<std::int32_t>(read_u32(bytes, 4, (header.flags & 1) != 0));
  if (header.envelope_code < kHeaderSizes.size()) header.size = kHeaderSizes[header.envelope_code];
  return header;
}

std::optional<ShapeType> shape_type(std::uint32_t code) {
  const auto base = base_type(code & 0x0FFFFFFFu);
  if (!base) return std::nullopt;
  std::size_t extra = 0;
  // Example: 1001 with the EWKB z bit set counts z twice, so tuples take (2 + 2) * 8 = 32 bytes.
  switch ((code & 0xFFFFu) / 1000) {
    case 1:
    case 2: extra += 1; break;
    case 3: extra += 2; break;
    default: break;
  }
  if (code & 0x80000000u) ++extra;
  if (code & 0x40000000u) ++extra;
  return ShapeType{*base, (2 + extra) * 8, (code & 0x20000000u) != 0};
}

bool member_fits(BaseType container, Bytes bytes, std::size_t p) {
  const bool straight = container == BaseType::MultiPoint ||
                        container == BaseType::MultiLineString ||
                        container == BaseType::MultiPolygon;
  if (!straight || !has_room(bytes, p, 5)) return true;
  const auto member = base_type(read_u32(bytes, p + 1, bytes[p] == 1) & 0x0FFFFFFFu);
  return !member || *member < BaseType::CircularString;
}

std::optional<WktType> wkt_type(std::uint32_t code) {
  const std::uint32_t c = code & 0x0FFFFFFFu;
  const auto base = base_type(c);
  if (!base) return std::nullopt;
  // Here the ISO range and the EWKB bit are or-ed, so that same 1001 with the z bit gives 24
  // bytes.
  const bool iso_z = (c >= 1000 && c <= 1999) || (c >= 3000 && c <= 3999);
  const bool iso_m = (c >= 2000 && c <= 2999) || (c >= 3000 && c <= 3999);
  const bool z = (code & 0x80000000u) != 0 || iso_z;
  const bool m = (code & 0x40000000u) != 0 || iso_m;
  const std::size_t dimensions = std::size_t{2} + (z ? 1 : 0) + (m ? 1 : 0);
  return WktType{*base, z, m, (code & 0x20000000u) != 0, dimensions * 8};
}

}  // namespace corv::db::geom
