// Feeds arbitrary bytes to the package reader and to the workspace record reader.
// Nothing may crash; what the package reader gives back keeps its promises (text
// parts are UTF-8, media parts are data URLs that decode, the unpacked bytes stay
// within the reading limit), a reader keeping only the record agrees with one keeping
// everything, and a record that reads writes out and reads back the same.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "corv/container/base64.hpp"
#include "corv/container/limits.hpp"
#include "corv/container/package.hpp"
#include "corv/db/workspace.hpp"
#include "corv/text/utf8.hpp"

namespace {

void check_package(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("package", MFD_CLOEXEC);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const auto contents = corv::container::read_package(path);
  // Parts left out are checked as they stream past: the same package is refused, or
  // read with the same record.
  const auto record_only = corv::container::read_package(
      path, [](std::string_view name) { return name == corv::db::kWorkspacePart; });
  ::close(fd);
  if (contents.has_value() != record_only.has_value()) std::abort();
  if (!contents) {
    if (contents.error() != record_only.error()) std::abort();
    return;
  }
  const auto kept = record_only->text_parts.find(std::string(corv::db::kWorkspacePart));
  const auto whole = contents->text_parts.find(std::string(corv::db::kWorkspacePart));
  if ((kept == record_only->text_parts.end()) != (whole == contents->text_parts.end()))
    std::abort();
  if (kept != record_only->text_parts.end() && kept->second != whole->second) std::abort();
  if (record_only->text_parts.size() > 1 || !record_only->media_parts.empty()) std::abort();
  std::uint64_t total = 0;
  for (const auto& [name, text] : contents->text_parts) {
    if (!corv::text::is_valid_utf8(text)) std::abort();
    total += text.size();
  }
  for (const auto& [name, url] : contents->media_parts) {
    const auto split = corv::container::split_data_url(url);
    if (!split || !split->first.starts_with("data:")) std::abort();
    const auto bytes = corv::container::base64_decode(split->second);
    if (!bytes) std::abort();
    total += bytes->size();
  }
  if (total > corv::container::kReadingLimits.total_bytes) std::abort();
}

bool all_text(const corv::db::Workspace& w) {
  for (const auto& path : w.databases) {
    if (!corv::text::is_valid_utf8(path)) return false;
  }
  for (const auto& q : w.queries) {
    if (!corv::text::is_valid_utf8(q.title) || !corv::text::is_valid_utf8(q.sql)) return false;
  }
  return true;
}

void check_record(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto record = corv::db::read_workspace_json(text);
  if (!record) {
    if (record.error().find(" at line ") == std::string::npos) std::abort();
    return;
  }
  if (!all_text(*record)) return;
  const auto again = corv::db::read_workspace_json(corv::db::workspace_json(*record));
  if (!again || *again != *record) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_package(data, size);
  check_record(data, size);
  return 0;
}
