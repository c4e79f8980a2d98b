#include "corv/db/staging.hpp"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "corv/db/guard.hpp"
#include "corv/db/row_keys.hpp"
#include "corv/db/staging_sql.hpp"
#include "corv/db/staging_text.hpp"

namespace corv::db {
namespace {

bool same_cell(const Update& a, const Update& b) {
  // Literal equality: same variant and equal payload, so the integer 7 and the
  // real 7.0 are different keys, and a NaN key equals nothing.
  return a.table == b.table && a.key.column == b.key.column && a.column == b.column &&
         a.key.value == b.key.value;
}

// What the guard's answer for a row edit depends on: its kind, its table and, for
// an Update, its column and whether it empties its row's key. A long list of edits to
// a few columns is checked once per column instead of once per edit.
using GuardKey = std::tuple<std::size_t, std::string_view, std::string_view, bool>;

std::optional<GuardKey> guard_key(const Change& change) {
  if (const auto* u = std::get_if<Update>(&change))
    return GuardKey{change.index(), u->table, u->column, empties_its_key(*u)};
  if (const auto* i = std::get_if<Insert>(&change))
    return GuardKey{change.index(), i->table, {}, false};
  if (const auto* d = std::get_if<Delete>(&change))
    return GuardKey{change.index(), d->table, {}, false};
  return std::nullopt;
}

}  // namespace

Pushed push_change(StagedList& list, Change change) {
  if (const auto* update = std::get_if<Update>(&change)) {
    auto same = [&](const Change& staged) {
      const auto* earlier = std::get_if<Update>(&staged);
      return earlier && same_cell(*earlier, *update);
    };
    const auto first = std::ranges::find_if(list, same);
    if (first != list.end()) {
      // Only one can be there, as every push replaces; any other goes all the same.
      // Removed before the move: `same` reads the new change.
      const auto rest = std::remove_if(std::next(first), list.end(), same);
      list.erase(rest, list.end());
      Pushed pushed{static_cast<std::size_t>(first - list.begin()), std::move(*first)};
      *first = std::move(change);
      return pushed;
    }
  }
  list.push_back(std::move(change));
  return Pushed{list.size() - 1, std::nullopt};
}

void take_back(StagedList& list, Pushed pushed) {
  if (pushed.at >= list.size()) return;
  if (pushed.replaced) {
    list[pushed.at] = std::move(*pushed.replaced);
  } else {
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(pushed.at));
  }
}

void push_staged(StagedChanges& staged, Change change) {
  staged.pushes.push_back(push_change(staged.list, std::move(change)));
}

std::optional<Change> take_back_last(StagedChanges& staged) {
  if (staged.list.empty()) return std::nullopt;
  if (staged.pushes.empty() || staged.pushes.back().at >= staged.list.size()) {
    staged.pushes.clear();
    Change last = std::move(staged.list.back());
    staged.list.pop_back();
    return last;
  }
  Pushed pushed = std::move(staged.pushes.back());
  staged.pushes.pop_back();
  // Taken out first: take_back overwrites or erases its place.
  Change undone = std::move(staged.list[pushed.at]);
  take_back(staged.list, std::move(pushed));
  return undone;
}

std::vector<std::string> staged_sentences(std::span<const Change> list) {
  std::vector<std::string> sentences;
  sentences.reserve(list.size());
  for (const auto& change : list) sentences.push_back(change_sentence(change));
  return sentences;
}

std::vector<std::string> staged_sql(std::span<const Change> list) {
  const auto keys = keys_when_run(list);
  std::vector<std::string> statements;
  statements.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto statement = keys ? change_statement(list[i], (*keys)[i]) : change_statement(list[i]);
    statements.push_back(statement_preview(statement));
  }
  return statements;
}

CautionChecks caution_checks(std::span<const Change> list) {
  CautionChecks checks;
  checks.order.reserve(list.size());
  std::map<GuardKey, std::uint32_t> seen;
  for (const auto& change : list) {
    const auto key = guard_key(change);
    const auto next = static_cast<std::uint32_t>(checks.checked.size());
    if (key) {
      const auto [it, added] = seen.emplace(*key, next);
      checks.order.push_back(it->second);
      if (!added) continue;
    } else {
      checks.order.push_back(next);
    }
    checks.checked.push_back(change);
  }
  return checks;
}

std::vector<StagingCaution> cautions_for(const OpenDb& db, const CautionChecks& checks) {
  std::vector<std::vector<StagingCaution>> found;
  found.reserve(checks.checked.size());
  for (const auto& change : checks.checked) found.push_back(check_change(db, change));
  // Refused cautions first, each group in the order its changes raised them; a caution
  // equal to the one before it is not taken, so a long list's repeats are never copied.
  std::vector<StagingCaution> ordered;
  const auto take = [&ordered](const StagingCaution& caution) {
    if (ordered.empty() || !(ordered.back() == caution)) ordered.push_back(caution);
  };
  for (const CautionLevel level : {CautionLevel::Refused, CautionLevel::Caution}) {
    for (const std::uint32_t at : checks.order) {
      for (const auto& caution : found[at]) {
        if (caution.level == level) take(caution);
      }
    }
  }
  return ordered;
}

std::vector<StagingCaution> cautions_for(const OpenDb& db, std::span<const Change> list) {
  return cautions_for(db, caution_checks(list));
}

bool any_refused(std::span<const StagingCaution> cautions) {
  return std::ranges::any_of(
      cautions, [](const StagingCaution& c) { return c.level == CautionLevel::Refused; });
}

}  // namespace corv::db
