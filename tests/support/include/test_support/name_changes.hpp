#pragma once

#include <filesystem>

#include "test_support/files.hpp"

namespace test_support {

// What other programs do to the name of a file this program has open.
enum class NameChange {
  Moved,      // renamed to "<name>.moved"
  Replaced,   // a copy written beside it and renamed over it, as editors and sync clients save
  Deleted,    // unlinked; the open file lives on without a name
  Repointed,  // the link it was reached through now leads to another file
};

struct NameChangeCase {
  NameChange change;
  const char* why;
};

inline constexpr NameChangeCase kNameChanges[] = {
    {NameChange::Moved, "moved"},
    {NameChange::Replaced, "replaced by rename"},
    {NameChange::Deleted, "deleted"},
    {NameChange::Repointed, "reached through a link that is re-pointed"},
};

// Does it to `file`, or for Repointed to `link`, which then leads to `other`.
inline void change_name(NameChange change, const std::filesystem::path& file,
                        const std::filesystem::path& link, const std::filesystem::path& other) {
  namespace fs = std::filesystem;
  switch (change) {
    case NameChange::Moved: fs::rename(file, sibling(file, ".moved")); return;
    case NameChange::Replaced:
      fs::copy_file(file, sibling(file, ".new"));
      fs::rename(sibling(file, ".new"), file);
      return;
    case NameChange::Deleted: fs::remove(file); return;
    case NameChange::Repointed:
      fs::remove(link);
      fs::create_symlink(other, link);
      return;
  }
}

}  // namespace test_support
