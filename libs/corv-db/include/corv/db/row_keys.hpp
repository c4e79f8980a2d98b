#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corv/db/cells.hpp"
#include "corv/db/change.hpp"

// Which row each staged row edit reaches. The key of an Update or a Delete names a
// row of the file as it stood before the list, as the person saw it; an earlier
// change of that row's key moves it, so its statement looks for the key the row has
// by the time the statement runs.
namespace corv::db {

// One entry per change of the list: the key its statement looks for when that is
// not the key the change carries; none otherwise, and for changes without a key.
using KeysWhenRun = std::vector<std::optional<Literal>>;

// The keys, or the sentence that says why the list could reach a row it does not
// mean: two rows that would share a key, a row that cannot be found again once its
// key is empty, or rows of one table found by two columns while one of them changes.
// A list that has such a fault keeps it in every longer list made by adding changes.
std::expected<KeysWhenRun, std::string> keys_when_run(std::span<const Change> list);

// Why the change may not join the list: it deletes or changes a row the list already
// deletes (the same table and key column, as SQLite compares names, and the same key as
// SQLite compares keys). None when it may. Asked before the change joins the list, it
// gives one answer whatever else the list holds.
std::optional<std::string> deleted_row_refusal(std::span<const Change> list, const Change& change);

}  // namespace corv::db
