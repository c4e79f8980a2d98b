#include "corv/db/row_keys.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "ascii_fold.hpp"
#include "corv/db/staging_text.hpp"

namespace corv::db {
namespace {

// A key as SQLite compares it: a whole real within the 64-bit range is the integer it
// equals (so -0.0 is 0), and a NaN, which SQLite keeps as NULL, is Null.
Literal compared(const Literal& key) {
  if (const auto* r = std::get_if<double>(&key)) {
    if (std::isnan(*r)) return Null{};
    if (std::trunc(*r) == *r && *r >= -0x1p63 && *r < 0x1p63) return static_cast<std::int64_t>(*r);
  }
  return key;
}

bool is_null(const Literal& key) { return std::holds_alternative<Null>(key); }

// Orders compared keys; never sees a NaN.
struct KeyLess {
  bool operator()(const Literal& a, const Literal& b) const {
    if (a.index() != b.index()) return a.index() < b.index();
    return std::visit(
        [&b](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, Null>) {
            return false;
          } else {
            return x < std::get<T>(b);
          }
        },
        a);
  }
};

// Who has a key at some point of the list: a row of the file, named by the key it was
// loaded with, or a row the list adds.
struct Holder {
  std::optional<Literal> loaded;
};

struct Row {
  Literal now;  // its key at this point of the list
  bool deleted = false;
  std::size_t added_before = 0;  // rows added without a key of their own when it went
};

// One table whose rows the list finds by one column.
struct Table {
  std::string key_column;                   // folded
  std::map<Literal, Row, KeyLess> rows;     // by the key the row was loaded with
  std::map<Literal, Holder, KeyLess> held;  // the keys rows the list knows have now
  std::size_t added_without_key = 0;        // SQLite gives each a key of its choosing
};

std::string row_words(std::string_view column, const Literal& loaded) {
  return "the row " + std::string(column) + " " + literal_text(loaded);
}

std::string holder_words(std::string_view column, const Holder& holder) {
  return holder.loaded ? row_words(column, *holder.loaded) : "a row being added";
}

std::unexpected<std::string> clash(std::string_view table, std::string_view column,
                                   const Literal& key, const std::string& first,
                                   const std::string& second) {
  return std::unexpected("Two rows of " + std::string(table) + " would have " +
                         std::string(column) + " " + literal_text(key) + " at once, " + first +
                         " and " + second +
                         ", so a change could reach the wrong one. Change the keys in another "
                         "order, or apply what is waiting first.");
}

std::unexpected<std::string> reused(std::string_view table, const RowKey& key, const Literal& now,
                                    const std::string& other) {
  return std::unexpected(
      "An earlier change deletes " + row_words(key.column, key.value) + " of " +
      std::string(table) + ", and " + other + " has " + key.column + " " + literal_text(now) +
      " by then, so a later change of the deleted row would reach that one. Take the later "
      "change back, or apply what is waiting first.");
}

std::unexpected<std::string> deleted_before(std::string_view table, const RowKey& key) {
  return std::unexpected("An earlier change deletes " + row_words(key.column, key.value) + " of " +
                         std::string(table) +
                         ", so a later change of it could reach another row. Take the later "
                         "change back, or apply what is waiting first.");
}

std::unexpected<std::string> empty_key(std::string_view table, const RowKey& key) {
  return std::unexpected("A row of " + std::string(table) + " whose " + key.column +
                         " is empty cannot be found again, so it cannot be changed or deleted.");
}

std::unexpected<std::string> emptied_key(std::string_view table, const RowKey& key) {
  return std::unexpected("An earlier change empties the " + key.column + " of " +
                         row_words(key.column, key.value) + " in " + std::string(table) +
                         ", so the row cannot be found again to change or delete it.");
}

struct Keyed {
  const std::string* table;
  const RowKey* key;
};

std::optional<Keyed> keyed(const Change& change) {
  if (const auto* u = std::get_if<Update>(&change)) return Keyed{&u->table, &u->key};
  if (const auto* d = std::get_if<Delete>(&change)) return Keyed{&d->table, &d->key};
  return std::nullopt;
}

// The tables whose rows the list finds by one column. A table found by several is
// left out, as its keys cannot be followed; that is sound only while none of those
// columns changes.
std::expected<std::map<std::string, Table>, std::string> tables_of(std::span<const Change> list) {
  std::map<std::string, std::vector<std::string>> columns;  // folded names
  std::map<std::string, std::vector<std::string>> written;  // as the changes wrote them
  for (const auto& change : list) {
    const auto k = keyed(change);
    if (!k) continue;
    auto& known = columns[folded(*k->table)];
    std::string column = folded(k->key->column);
    if (std::ranges::find(known, column) != known.end()) continue;
    known.push_back(std::move(column));
    written[folded(*k->table)].push_back(k->key->column);
  }
  std::map<std::string, Table> tables;
  for (auto& [table, found] : columns) {
    if (found.size() == 1) tables[table].key_column = found.front();
  }
  for (const auto& change : list) {
    const auto* u = std::get_if<Update>(&change);
    if (!u) continue;
    const auto& found = columns[folded(u->table)];
    if (found.size() < 2 || std::ranges::find(found, folded(u->column)) == found.end()) continue;
    const auto& names = written[folded(u->table)];
    return std::unexpected("The changes waiting find rows of " + u->table + " both by " + names[0] +
                           " and by " + names[1] + ", and change " + u->column +
                           ", so one row could be taken for another. Apply what is waiting "
                           "first, then make this change.");
  }
  return tables;
}

void note_insert(Table& table, const Insert& insert) {
  for (std::size_t i = 0; i < insert.columns.size() && i < insert.values.size(); ++i) {
    if (folded(insert.columns[i]) != table.key_column) continue;
    Literal key = compared(insert.values[i]);
    if (is_null(key)) break;
    // A key another row has already makes the insert fail when it is applied.
    table.held.try_emplace(std::move(key), Holder{});
    return;
  }
  ++table.added_without_key;
}

// A table and a column, named as SQLite compares names.
struct Names {
  std::string_view table;
  std::string_view column;
};

bool same_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, {}, fold, fold);
}

struct NamesHash {
  std::size_t operator()(const Names& names) const {
    std::size_t hash = 14695981039346656037ULL;
    for (const std::string_view part : {names.table, names.column}) {
      for (const char c : part)
        hash = (hash ^ static_cast<unsigned char>(fold(c))) * 1099511628211ULL;
      hash = (hash ^ 0xFFu) * 1099511628211ULL;
    }
    return hash;
  }
};

struct SameNames {
  bool operator()(const Names& a, const Names& b) const {
    return same_folded(a.table, b.table) && same_folded(a.column, b.column);
  }
};

using NameSet = std::unordered_set<Names, NamesHash, SameNames>;

// Whether a change of the list can move a row or put one where a row edit looks: a
// change of a column its table's rows are found by, or a row added to such a table.
// Without one every row edit finds its row by its own key, which a long list of
// plain edits is spared following.
bool keys_may_move(std::span<const Change> list) {
  NameSet key_columns;
  NameSet keyed_tables;  // column left empty
  // Neighbouring changes mostly name the same table and columns: those are not looked
  // up again.
  const SameNames same;
  std::optional<Names> last;
  for (const auto& change : list) {
    const auto k = keyed(change);
    if (!k) continue;
    const Names names{*k->table, k->key->column};
    if (last && same(*last, names)) continue;
    last = names;
    key_columns.insert(names);
    keyed_tables.insert({names.table, {}});
  }
  std::optional<Names> asked;
  for (const auto& change : list) {
    if (const auto* u = std::get_if<Update>(&change)) {
      const Names names{u->table, u->column};
      if (asked && same(*asked, names)) continue;
      if (key_columns.contains(names)) return true;
      asked = names;
    } else if (const auto* i = std::get_if<Insert>(&change)) {
      if (keyed_tables.contains({i->table, {}})) return true;
    }
  }
  return false;
}

bool same_key(const Literal& a, const Literal& b) {
  const Literal x = compared(a);
  const Literal y = compared(b);
  return !KeyLess{}(x, y) && !KeyLess{}(y, x);
}

}  // namespace

std::optional<std::string> deleted_row_refusal(std::span<const Change> list, const Change& change) {
  const auto k = keyed(change);
  // A change whose key is empty is refused for that, by keys_when_run.
  if (!k || is_null(compared(k->key->value))) return std::nullopt;
  const auto deletes_it = [&k](const Change& staged) {
    const auto* d = std::get_if<Delete>(&staged);
    return d != nullptr && same_folded(d->table, *k->table) &&
           same_folded(d->key.column, k->key->column) && same_key(d->key.value, k->key->value);
  };
  if (std::ranges::none_of(list, deletes_it)) return std::nullopt;
  if (std::holds_alternative<Delete>(change)) return "That row is already staged for deletion.";
  std::string sentence = row_words(k->key->column, k->key->value);
  sentence.front() = 'T';  // "the row …" begins the sentence
  return sentence + " of " + *k->table +
         " is staged for deletion, so it cannot be changed. Take the deletion back, or apply "
         "what is waiting first.";
}

std::expected<KeysWhenRun, std::string> keys_when_run(std::span<const Change> list) {
  if (!keys_may_move(list)) {
    for (const auto& change : list) {
      const auto k = keyed(change);
      if (k && is_null(compared(k->key->value))) return empty_key(*k->table, *k->key);
    }
    return KeysWhenRun(list.size());
  }
  auto tables = tables_of(list);
  if (!tables) return std::unexpected(std::move(tables.error()));
  KeysWhenRun keys;
  keys.reserve(list.size());
  for (const auto& change : list) {
    if (const auto* insert = std::get_if<Insert>(&change)) {
      if (const auto t = tables->find(folded(insert->table)); t != tables->end())
        note_insert(t->second, *insert);
    }
    const auto k = keyed(change);
    const auto t = k ? tables->find(folded(*k->table)) : tables->end();
    if (t == tables->end()) {
      keys.emplace_back();
      continue;
    }
    Table& table = t->second;
    const std::string& name = *k->table;
    const RowKey& key = *k->key;
    const Literal loaded = compared(key.value);
    if (is_null(loaded)) return empty_key(name, key);

    auto [found, fresh] = table.rows.try_emplace(loaded, Row{key.value});
    Row& row = found->second;
    if (fresh) {
      if (const auto other = table.held.find(loaded); other != table.held.end()) {
        return clash(name, key.column, key.value, holder_words(key.column, other->second),
                     row_words(key.column, key.value));
      }
      table.held.emplace(loaded, Holder{key.value});
    } else if (row.deleted) {
      const Literal at = compared(row.now);
      if (const auto other = table.held.find(at); other != table.held.end())
        return reused(name, key, row.now, holder_words(key.column, other->second));
      if (table.added_without_key > row.added_before)
        return reused(name, key, row.now, "a row being added");
      // Another row may match its key by the column's collation, which is not known
      // here: a row the list deletes is not changed again.
      return deleted_before(name, key);
    }
    if (is_null(compared(row.now))) return emptied_key(name, key);
    keys.push_back(identical(row.now, key.value) ? std::nullopt : std::optional(row.now));

    // A row met again was never deleted: every change of a deleted row is refused above.
    if (std::holds_alternative<Delete>(change)) {
      table.held.erase(compared(row.now));
      row.deleted = true;
      row.added_before = table.added_without_key;
      continue;
    }
    const auto& update = std::get<Update>(change);
    if (folded(update.column) != table.key_column) continue;
    const Literal from = compared(row.now);
    const Literal to = compared(update.value);
    if (!KeyLess{}(from, to) && !KeyLess{}(to, from)) continue;
    if (!is_null(to)) {
      if (const auto other = table.held.find(to); other != table.held.end()) {
        return clash(name, key.column, update.value, holder_words(key.column, other->second),
                     row_words(key.column, key.value));
      }
    }
    table.held.erase(from);
    if (!is_null(to)) table.held.emplace(to, Holder{key.value});
    row.now = update.value;
  }
  return keys;
}

}  // namespace corv::db
