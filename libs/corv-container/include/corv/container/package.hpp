#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "corv/posix/replacement.hpp"

// Zip packages: a media type, a JSON manifest, text parts and media parts.
namespace corv::container {

using PartMap = std::map<std::string, std::string>;  // ordered by the names' bytes

// Writes the package under a temporary name beside the target, flushes it and renames
// it into place (the rule of corv/posix/replacement.hpp, which refuses the `held`
// files); a failure leaves any earlier file as it was. Answers the path text it was
// given, or the whole error sentence.
std::expected<std::string, std::string> write_package(std::string_view path,
                                                      std::string_view media_type,
                                                      const nlohmann::json& manifest,
                                                      const PartMap& text_parts,
                                                      const PartMap& media_parts,
                                                      std::span<const posix::HeldName> held = {});

// One part as the writing limits see it: its name and the bytes it unpacks to.
struct PartSize {
  std::string_view name;
  std::uint64_t size = 0;
};

// The writing limits over the parts in order; the whole refusal sentence, or nothing.
std::expected<void, std::string> check_writing_sizes(std::initializer_list<PartSize> fixed,
                                                     const std::vector<PartSize>& parts);

// What a media part's data URL decodes to, from the length of its base64 text alone.
std::uint64_t estimated_media_size(std::string_view value);

// The text before and after the first ";base64,", or none.
std::optional<std::pair<std::string_view, std::string_view>> split_data_url(std::string_view value);

struct PackageContents {
  std::string path;
  std::optional<std::string> problem;  // "manifest.json is damaged: ..."
  nlohmann::json manifest = nlohmann::json::object();
  PartMap text_parts;
  PartMap media_parts;  // "data:{type};base64,{bytes}"
};

// Which parts a reader keeps in memory; none means every part.
using KeepPart = std::function<bool(std::string_view name)>;

// Reads a package under the reading limits, keeping the parts `keep` takes; every
// other part is only checked (its size and checksum) as it streams past. Nothing is
// extracted: part names are only keys. Answers the whole error sentence on failure.
std::expected<PackageContents, std::string> read_package(std::string_view path,
                                                         const KeepPart& keep = {});

// The bytes of one part as they unpack, a piece at a time: each piece is good until the
// next call, and an empty one means the part has ended.
class PartBytes {
 public:
  virtual std::expected<std::string_view, std::string> next() = 0;

 protected:
  PartBytes() = default;
  ~PartBytes() = default;
  PartBytes(const PartBytes&) = default;
  PartBytes& operator=(const PartBytes&) = default;
};
using ReadPart = std::function<void(PartBytes& bytes)>;

// As above, but the part named `streamed` is handed to `read_streamed` as it unpacks,
// never held whole; what the reader leaves unread is still checked, and a damaged part
// fails the whole read even after the reader has finished.
std::expected<PackageContents, std::string> read_package(std::string_view path,
                                                         const KeepPart& keep,
                                                         std::string_view streamed,
                                                         const ReadPart& read_streamed);

std::string media_type_for(std::string_view name);

}  // namespace corv::container
