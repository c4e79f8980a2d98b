#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corv/db/change.hpp"
#include "corv/db/open_db.hpp"
#include "corv/db/records.hpp"

// A database's staged list, oldest change first, and the preview made of it.
namespace corv::db {

using StagedList = std::vector<Change>;

// Where push_change put a change, and the Update it took the place of, if any.
struct Pushed {
  std::size_t at = 0;
  std::optional<Change> replaced;
};

// Appends the change. An Update of a cell that already has a staged Update takes
// that Update's place in the list instead, so a key typed again keeps the order it was
// first given and every change staged since still finds the row it was typed on. The
// answer is what take_back needs to put the replaced Update back in its place.
Pushed push_change(StagedList& list, Change change);

// Undoes the push that answered `pushed`, when nothing changed the list since.
void take_back(StagedList& list, Pushed pushed);

// A file's staged list with its pushes, oldest first: taking back undoes the last push
// exactly, so the list is again what it was before the change typed last, and a cell
// typed again has the value back that it had waiting before.
struct StagedChanges {
  StagedList list;
  std::vector<Pushed> pushes;
};

// push_change onto the list, remembered for take_back_last.
void push_staged(StagedChanges& staged, Change change);

// Undoes the last push and answers the change it staged, as it was staged; none when
// nothing is staged. A list that was given without its pushes loses its last change.
std::optional<Change> take_back_last(StagedChanges& staged);

// change_sentence of every change, in list order.
std::vector<std::string> staged_sentences(std::span<const Change> list);

// The written-out statement of every change, in list order, each finding its row by
// the key it has when the statement runs (keys_when_run). A list whose rows cannot be
// told apart, which staging never keeps, is written with the changes' own keys.
std::vector<std::string> staged_sql(std::span<const Change> list);

// The guard's cautions over the whole list: every Refused one before every Caution,
// each group in list order, and a caution equal to the one just before it left out.
std::vector<StagingCaution> cautions_for(const OpenDb& db, std::span<const Change> list);

// What the guard needs of a list, taken without copying the list: one copy of each
// change whose cautions stand for others' (a row edit of the same kind, table and
// column is checked once), and for every change of the list, which one that is.
struct CautionChecks {
  std::vector<Change> checked;
  std::vector<std::uint32_t> order;  // one per staged change, indexes into `checked`
};
CautionChecks caution_checks(std::span<const Change> list);

// cautions_for the list that the checks were taken from.
std::vector<StagingCaution> cautions_for(const OpenDb& db, const CautionChecks& checks);

bool any_refused(std::span<const StagingCaution> cautions);

}  // namespace corv::db
