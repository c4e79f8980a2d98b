#include "corv/db/open_db.hpp"

namespace corv::db {

std::string_view read_only_reason_text(ReadOnlyReason reason) {
  switch (reason) {
    case ReadOnlyReason::OpenedForBrowsing: return "opened for browsing";
    case ReadOnlyReason::InUseElsewhere: return "another program appears to have this database open";
    case ReadOnlyReason::UnfinishedLog:
      return "there is an unfinished write-ahead log beside this database";
    case ReadOnlyReason::NotWritable: return "the file or its folder is not writable";
  }
  return "opened for browsing";
}

}  // namespace corv::db
