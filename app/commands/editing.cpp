#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands.hpp"
#include "corv/db/apply.hpp"
#include "corv/db/before_edit.hpp"
#include "corv/db/guard.hpp"
#include "corv/db/open_db.hpp"
#include "corv/db/row_keys.hpp"
#include "corv/db/staging.hpp"
#include "corv/db/staging_sql.hpp"
#include "corv/db/staging_text.hpp"
#include "quillet/project_writes.hpp"
#include "quillet/wire/json_writer.hpp"
#include "quillet/wire/write.hpp"

namespace quillet::commands {
namespace {

using corv::db::StagedList;

std::unexpected<std::string> not_open() { return std::unexpected(std::string(kNotOpen)); }

// The count, sentences and statements of a list; the cautions come later.
wire::StagingPreview texts_of(const StagedList& list) {
  wire::StagingPreview preview;
  preview.count = list.size();
  preview.preview = corv::db::staged_sentences(list);
  preview.sql = corv::db::staged_sql(list);
  return preview;
}

// The guard's cautions, from what the guard needs of the list, taken with the
// staged-changes map let go.
Outcome<std::vector<corv::db::StagingCaution>> cautions_of(Host& host, std::string_view id,
                                                           const corv::db::CautionChecks& checks) {
  const auto work = host.files.hold(id);
  auto db = find_open(host, id);
  if (!db) return not_open();
  return corv::db::cautions_for(**db, checks);
}

Outcome<wire::StagingPreview> with_cautions(Host& host, std::string_view id,
                                            const corv::db::CautionChecks& checks,
                                            wire::StagingPreview preview) {
  auto cautions = cautions_of(host, id, checks);
  if (!cautions) return std::unexpected(std::move(cautions.error()));
  preview.cautions = std::move(*cautions);
  preview.refused = corv::db::any_refused(preview.cautions);
  return preview;
}

// Brings the kept texts to the list: a change that differs from the copy kept at its
// place, down to the bits of its values, or whose row is found by another key now, is
// described again, whoever changed the list since.
void describe(const StagedList& list, const corv::db::KeysWhenRun& keys, StagedTexts& known) {
  const std::size_t kept = std::min(known.changes.size(), list.size());
  known.changes.resize(list.size());
  known.keys.resize(list.size());
  known.sentences.resize(list.size());
  known.statements.resize(list.size());
  const auto same_key = [](const std::optional<corv::db::Literal>& a,
                           const std::optional<corv::db::Literal>& b) {
    return a.has_value() == b.has_value() && (!a || corv::db::identical(*a, *b));
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    const bool same_change = i < kept && corv::db::identical(known.changes[i], list[i]);
    if (same_change && same_key(known.keys[i], keys[i])) continue;
    if (!same_change) {
      known.changes[i] = list[i];
      known.sentences[i].clear();
      wire::append_json_string(known.sentences[i], corv::db::change_sentence(list[i]));
    }
    known.keys[i] = keys[i];
    known.statements[i].clear();
    wire::append_json_string(
        known.statements[i],
        corv::db::statement_preview(corv::db::change_statement(list[i], keys[i])));
  }
}

// A StagingPreview's text written straight from the list into the answer, with no
// copy of the list and no list of texts in between: the count, sentences and
// statements first, then the cautions once they are known.
class PreviewText {
 public:
  // Room for a typical change's sentence and statement, so a long list's answer is
  // not grown by copying itself.
  explicit PreviewText(std::size_t staged) { w_.reserve(staged * kBytesPerChange + 128); }
  PreviewText(const PreviewText&) = delete;
  PreviewText& operator=(const PreviewText&) = delete;

  // The count, sentences and statements, from the texts kept for the list.
  void texts(const StagedList& list, const corv::db::KeysWhenRun& keys, StagedTexts& known) {
    describe(list, keys, known);
    w_.begin_object();
    field(w_, "count", static_cast<std::uint64_t>(list.size()));
    w_.key("preview");
    w_.begin_array();
    for (const auto& sentence : known.sentences) w_.raw(sentence);
    w_.end_array();
    w_.key("sql");
    w_.begin_array();
    for (const auto& statement : known.statements) w_.raw(statement);
    w_.end_array();
  }

  wire::Written finish(const std::vector<corv::db::StagingCaution>& cautions) {
    field(w_, "cautions", cautions);
    field(w_, "refused", corv::db::any_refused(cautions));
    w_.end_object();
    return wire::Written{std::move(out_)};
  }

 private:
  static constexpr std::size_t kBytesPerChange = 192;
  std::string out_;
  wire::JsonWriter w_{out_};
};

// The kept texts of a list that is gone; a list that goes otherwise has them
// described again when it is next staged to.
void forget_texts(Host& host, std::string_view id) {
  auto kept = host.maps.staged_texts.lock();
  if (!kept.poisoned()) kept.remove(id);
}

// The refusals' sentences, in the guard's order, one space between them.
std::string refusal_text(const std::vector<corv::db::StagingCaution>& cautions) {
  std::string text;
  for (const auto& caution : cautions) {
    if (caution.level != corv::db::CautionLevel::Refused) continue;
    if (!text.empty()) text += ' ';
    text += caution.because;
  }
  return text;
}

}  // namespace

Outcome<std::optional<std::string>> enable_editing(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::boolean("force"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, force] = *args;

  auto chosen = chosen_path(host, id);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  const std::filesystem::path& path = *chosen;
  // Held through the copy and the reopen, so nothing uses the database meanwhile.
  const auto work = host.files.hold(id);
  auto found = find_open(host, id, kOpenUnknown);
  if (!found) return std::unexpected(std::move(found.error()));
  // The copy and the reopen are of the file that was opened, or of none.
  if (auto moved = moved_since_opened(**found)) return std::unexpected(std::move(*moved));
  std::optional<corv::db::FileKey> file;
  if ((*found)->identity) file = (*found)->identity->file;
  if (auto copy = corv::db::keep_before_edit_copy(path); !copy) {
    return std::unexpected("could not copy the file first: " + copy.error());
  }
  // The old connection closes before the new one opens.
  std::optional<corv::db::OpenDb> old = host.maps.open.lock().remove(id);
  old.reset();
  auto db = corv::db::open_file(
      path, force ? corv::db::OpenMode::ForceEdit : corv::db::OpenMode::Edit, file);
  if (!db) return std::unexpected(corv::db::db_error_text(db.error()));
  std::optional<std::string> still_read_only;
  if (db->read_only) {
    still_read_only = std::string(corv::db::read_only_reason_text(*db->read_only));
  }
  host.maps.open.lock().insert(id, std::move(*db));
  return still_read_only;
}

Outcome<wire::Written> stage_change(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::change("change"));
  if (!args) return std::unexpected(args.error());
  auto& [id, change] = *args;

  {
    const auto work = host.files.hold(id);
    auto db = find_open(host, id);
    if (!db) return not_open();
    const auto cautions = corv::db::check_change(**db, change);
    if (corv::db::any_refused(cautions)) return std::unexpected(refusal_text(cautions));
  }

  std::optional<PreviewText> answer;
  corv::db::CautionChecks checks;
  {
    auto pending = host.maps.pending.lock();
    if (pending.poisoned()) return not_open();
    // Asked before the push, so the answer names this change whatever else waits.
    if (const auto* waiting = pending.find(id)) {
      if (auto refused = corv::db::deleted_row_refusal(waiting->list, change))
        return std::unexpected(std::move(*refused));
    }
    auto& staged = pending.find_or_create(id);
    corv::db::push_staged(staged, std::move(change));
    const auto& list = staged.list;
    // A change that would let a row edit reach another row is not kept.
    auto keys = corv::db::keys_when_run(list);
    if (!keys) {
      corv::db::take_back_last(staged);
      if (list.empty()) pending.remove(id);
      return std::unexpected(std::move(keys.error()));
    }
    checks = corv::db::caution_checks(list);
    answer.emplace(list.size());
    auto kept = host.maps.staged_texts.lock();
    if (kept.poisoned()) {
      StagedTexts fresh;
      answer->texts(list, *keys, fresh);
    } else {
      answer->texts(list, *keys, kept.find_or_create(id));
    }
  }
  // A database closed meanwhile answers the not-open sentence; the change stays staged.
  auto cautions = cautions_of(host, id, checks);
  if (!cautions) return std::unexpected(std::move(cautions.error()));
  return answer->finish(*cautions);
}

Outcome<wire::StagingPreview> discard_changes(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  const auto& [id] = *args;
  auto pending = host.maps.pending.lock();
  if (pending.poisoned()) return not_open();
  pending.remove(id);
  forget_texts(host, id);
  return wire::StagingPreview{};
}

Outcome<wire::UnstageResult> unstage_last(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  const auto& [id] = *args;

  wire::UnstageResult result;
  corv::db::CautionChecks checks;
  wire::StagingPreview texts;
  {
    auto pending = host.maps.pending.lock();
    if (pending.poisoned()) return not_open();
    if (auto* staged = pending.find(id)) {
      // The list as it stood before the change typed last.
      result.undone = corv::db::take_back_last(*staged);
      const auto& list = staged->list;
      checks = corv::db::caution_checks(list);
      texts = texts_of(list);
      // No empty list is left behind.
      if (list.empty()) {
        pending.remove(id);
        forget_texts(host, id);
      }
    }
  }
  // The change stays taken off even when the database is no longer open.
  auto staging = with_cautions(host, id, checks, std::move(texts));
  if (!staging) return std::unexpected(std::move(staging.error()));
  result.staging = std::move(*staging);
  return result;
}

Outcome<std::string> apply_changes(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  const auto& [id] = *args;

  // The file's list changes only in its own lane, which runs this apply, so it is
  // applied from a copy with no map held; a failure leaves it staged to be applied
  // again or discarded.
  const auto work = host.files.hold(id);
  StagedList list;
  {
    auto pending = host.maps.pending.lock();
    if (pending.poisoned()) return not_open();
    const auto* staged = pending.find(id);
    if (!staged || staged->list.empty()) return std::string("nothing to apply");
    list = staged->list;
  }
  auto db = find_open(host, id);
  if (!db) return not_open();

  const auto counts = write_in_place(**db, [&] { return corv::db::apply_staged(**db, list); });
  if (!counts) return std::unexpected(counts.error());
  host.maps.pending.lock().remove(id);
  forget_texts(host, id);
  record_project_write(host, **db);
  return corv::db::applied_text(*counts, list);
}

}  // namespace quillet::commands
