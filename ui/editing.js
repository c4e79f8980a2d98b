// The page's writing half. Nothing is written because a cursor moved: editing is
// switched on first (the back end keeps a copy of the file), every change is
// staged in the back end and shown as a sentence and a mark in the grid, and
// nothing reaches the file until Apply. The controller hands its spine over with
// `attach`, which answers the tiles' actions. Publishes `QuilletEditing`.
(function (root) {
  "use strict";

  const V = root.QuilletValues;
  const B = root.QuilletBrowse;
  const { $, shownName, wireDialog, newest, stoppedRead, modalOpen } = root.QuilletCommon;

  /** @type {Spine} */
  let page = /** @type {any} */ (null); // the controller's state, call, say and drawing functions, given by attach
  const shown = { lines: [], sql: [] }; // what "Waiting to be applied" lists now
  const objectLists = newest(); // the file's objects, read again after a write

  const asLiteral = (value) => (value && value.type === "Blob" ? { type: "Null" } : value);
  // The back end echoes a key as a Literal; a mark stores the Value's text.
  const keyTextOf = (value) =>
    B.keyText(value && typeof value === "object" ? { type: value.type, value: value.value } : value);

  /** @param {StagingPreview} staging */
  function take(staging) {
    const s = page.state;
    s.staged = staging.count;
    s.stagedPreview = staging.preview || [];
    s.stagedSql = staging.sql || [];
    showPreview(s.stagedPreview, s.stagedSql);
  }

  // ---- "Waiting to be applied" -------------------------------------------------

  // Only what changed is redrawn: a new change appends one entry, so staging stays
  // quick however many changes wait.
  function showPreview(lines, sql) {
    const list = $("preview-list");
    const next = lines || [];
    const statements = sql || [];
    let same = 0;
    const limit = Math.min(next.length, shown.lines.length, list.children.length);
    while (same < limit && next[same] === shown.lines[same] && statements[same] === shown.sql[same]) same++;
    while (list.lastElementChild && list.children.length > same) list.lastElementChild.remove();
    const part = document.createDocumentFragment();
    for (let i = same; i < next.length; i++) {
      const item = document.createElement("li");
      item.textContent = next[i];
      const statement = statements[i];
      if (statement !== undefined && statement !== next[i]) item.title = statement;
      part.append(item);
    }
    list.append(part);
    shown.lines = next.slice();
    shown.sql = statements.slice();
    $("preview").hidden = next.length === 0;
  }

  // ---- Allow Editing -------------------------------------------------------------

  async function allowEditing() {
    const s = page.state;
    if (!s.id) return;
    const id = s.id;
    let reason;
    try {
      reason = await page.call("enable_editing", { id, force: false });
    } catch (error) {
      page.say(page.failText(error), true);
      return;
    }
    if (s.id !== id) return;
    if (reason) {
      page.say("Still read-only: " + reason + ". A copy has been made beside the file.", true);
      return;
    }
    s.editing = true;
    if (s.db) s.db.read_only = null;
    $("db-head").classList.remove("read-only");
    page.say("Editing. Changes are held until you apply them, and a copy of the file was made first.");
    page.redraw();
    if (s.object && !s.followed) {
      await page.load();
      page.paint();
    }
  }

  // ---- Cells, rows -------------------------------------------------------------

  // Every change is a turn of the file's writes (`page.inTurn`): sent once the one made
  // before it has answered, its answer taken in before the next is sent, so the list,
  // the count and the marks are always drawn from the newest answer. While another file
  // opens the file on screen takes no change: the question before it has been asked.
  function refusedWhileOpening() {
    const s = page.state;
    if (!s.opening) return false;
    const doing = s.opening.replace(/\u2026$/, "");
    page.say("Nothing was staged while " + doing.charAt(0).toLowerCase() + doing.slice(1) + ".", true);
    return true;
  }

  /**
   * Stages one change in its turn; answers the staging, or null when it was refused
   * (the refusal is said) or the file is no longer the one open.
   * @param {string} id
   * @param {Change} change
   * @returns {Promise<StagingPreview | null>}
   */
  async function stage(id, change) {
    let staging;
    try {
      staging = await page.call("stage_change", { id, change });
    } catch (error) {
      page.say(page.failText(error), true);
      return null;
    }
    if (page.state.id !== id) return null;
    take(staging);
    return staging;
  }

  // The grid hands over the table it was drawn for: the table chosen since may be another.
  /** @param {GridEdit} edit */
  function cellEdited(edit) {
    const s = page.state;
    if (!s.id) return Promise.resolve();
    const value = V.literal(edit.text, edit.declared_type);
    if (value.error) {
      page.say(value.error, true);
      return Promise.resolve();
    }
    if (refusedWhileOpening()) return Promise.resolve();
    const id = s.id;
    const table = edit.table;
    const key = edit.key;
    // A cell can be typed into only in a grid with a key column.
    const column = /** @type {string} */ (key.column);
    const change = {
      Update: {
        table,
        key: { column, value: asLiteral(key.value) },
        column: edit.column,
        value: /** @type {Literal} */ (value),
      },
    };
    return page.inTurn(async () => {
      if (!(await stage(id, change))) return;
      const keyText = B.keyText(key.value);
      // The back end keeps one Update per cell, and so does the window; the mark a new
      // value replaces is kept with it, for a Take back to draw again.
      const edits = s.pendingEdits || [];
      const at = edits.findIndex((m) => m.table === table && m.key === keyText && m.column === edit.column);
      const mark = { table, key: keyText, column: edit.column, text: edit.text };
      if (at >= 0) edits[at] = Object.assign(mark, { replaced: edits[at] });
      else edits.push(mark);
      s.pendingEdits = edits;
      // Into whichever grid of the table is on screen now: it may have been read again
      // while the change was on its way.
      page.markWaiting();
      page.paint();
    });
  }

  function draftCell(index) {
    return (
      document.querySelector('#rows tr.draft td.draft-cell[data-col="' + index + '"]') ||
      document.querySelector("#rows tr.draft td.draft-cell")
    );
  }

  async function addRow() {
    const s = page.state;
    const draft = s.draft;
    // The draft belongs to the grid it is drawn in, and goes when that grid gives way;
    // while its row is on its way, a second press would add it twice.
    if (!draft || !s.id || draft.sending) return;
    const typed = Object.assign({}, draft.values);
    if (Object.keys(typed).length === 0) {
      const cell = draftCell(V.firstTypedColumn(s.columns));
      if (cell) cell.click();
      page.say("Type the new row's values here, then press Add Row.");
      return;
    }
    const columns = [];
    const values = [];
    for (const column of s.columns) {
      if (!Object.prototype.hasOwnProperty.call(typed, column.name)) continue;
      const value = V.literal(typed[column.name], column.declared_type);
      if (value.error) {
        page.say(column.name + ": " + value.error, true);
        return;
      }
      columns.push(column.name);
      values.push(/** @type {Literal} */ (value));
    }
    if (refusedWhileOpening()) return;
    const id = s.id;
    const table = draft.table;
    draft.sending = true;
    page.paint();
    const added = await page.inTurn(async () => {
      const staging = await stage(id, { Insert: { table, columns, values } });
      draft.sending = false;
      if (!staging) return false;
      page.say("The row is added and waiting. It is written to the database when you apply.");
      s.pendingRows = (s.pendingRows || []).concat([{ table, values: typed }]);
      // What was typed into the line while the row was on its way stays in it.
      for (const [name, text] of Object.entries(typed)) if (draft.values[name] === text) delete draft.values[name];
      return true;
    });
    page.paint();
    if (added && s.id === id && s.object === table) await page.load();
  }

  async function deleteRow() {
    const s = page.state;
    // The row belongs to the grid it was clicked in, and goes when that grid gives way.
    const row = s.currentRow;
    if (!row || !s.id) return;
    const refusal = V.keyRefusal(/** @type {string} */ (row.column), row.value);
    if (refusal) {
      page.say(refusal, true);
      return;
    }
    if (refusedWhileOpening()) return;
    const id = s.id;
    const table = row.table;
    const keyText = B.keyText(row.value);
    // A row is made current only in a grid with a key column.
    const change = {
      Delete: { table, key: { column: /** @type {string} */ (row.column), value: asLiteral(row.value) } },
    };
    await page.inTurn(async () => {
      // Asked in its turn, so a second press made before the first answered is caught.
      if ((s.pendingDeletes || []).some((m) => m.table === table && m.key === keyText)) {
        page.say("That row is already staged for deletion.", true);
        return;
      }
      if (!(await stage(id, change))) return;
      s.pendingDeletes = (s.pendingDeletes || []).concat([{ table, key: keyText }]);
      page.markWaiting();
      page.say("The row is staged for deletion. It is still there until you apply.");
      page.paint();
    });
  }

  // ---- Taking back, applying, discarding -------------------------------------------

  // Takes back the last change the person made: in its turn, after every change made
  // before it has been staged.
  async function undoLast() {
    const s = page.state;
    if (!s.id || s.pendingImport || refusedWhileOpening()) return;
    const id = s.id;
    const undid = await page.inTurn(async () => {
      /** @type {UnstageResult} */
      let answer;
      try {
        answer = await page.call("unstage_last", { id });
      } catch (error) {
        page.say(page.failText(error), true);
        return false;
      }
      if (s.id !== id) return false;
      take(answer.staging);
      // A second press made before the first answered may find nothing left to take back.
      if (!answer.undone) return false;
      forgetMark(/** @type {ChangeOfAnyKind} */ (answer.undone));
      // Changes made after it are still on their way: what waits is not known yet.
      page.say(
        s.sending > 1
          ? "The last change is taken back."
          : s.staged > 0
            ? "The last change is taken back. " + s.staged + " still waiting."
            : "The last change is taken back. Nothing is waiting.",
      );
      return true;
    });
    page.paint();
    if (undid && s.id === id && s.object) await page.load();
    page.paint();
  }

  // The mark of a change taken back goes: a cell shows again the value it had waiting
  // before, or its stored one.
  /** @param {ChangeOfAnyKind} undone */
  function forgetMark(undone) {
    const s = page.state;
    if (undone.Insert) {
      const rows = s.pendingRows || [];
      for (let i = rows.length - 1; i >= 0; i--) {
        if (rows[i].table === undone.Insert.table) {
          rows.splice(i, 1);
          break;
        }
      }
    } else if (undone.Update) {
      const u = undone.Update;
      const key = keyTextOf(u.key.value);
      const edits = s.pendingEdits || [];
      const at = edits.findIndex((m) => m.table === u.table && m.key === key && m.column === u.column);
      if (at >= 0 && edits[at].replaced) edits[at] = /** @type {PendingEdit} */ (edits[at].replaced);
      else if (at >= 0) edits.splice(at, 1);
      s.pendingEdits = edits;
    } else if (undone.Delete) {
      const d = undone.Delete;
      const key = keyTextOf(d.key.value);
      s.pendingDeletes = (s.pendingDeletes || []).filter((m) => !(m.table === d.table && m.key === key));
    }
  }

  function onUndoKey(event) {
    if (!(event.ctrlKey || event.metaKey) || event.shiftKey || event.altKey) return;
    if (event.key !== "z" && event.key !== "Z") return;
    const focus = /** @type {HTMLElement | null} */ (document.activeElement);
    if (focus && (focus.matches("input, textarea, select") || focus.isContentEditable)) return;
    // A question open over the page counted what waits: nothing changes under it.
    if (modalOpen()) return;
    const s = page.state;
    // A change on its way counts: it is the last one made.
    if (!s.editing || (s.staged === 0 && s.sending === 0)) return;
    event.preventDefault();
    undoLast();
  }

  // The file's objects, read again after a write. The list is drawn, and its failure
  // said, only while it is the newest asked for and its file is still the one open:
  // another file may have opened while it was on its way.
  async function readObjects() {
    const s = page.state;
    const db = s.db;
    if (!s.id || !db) return;
    const current = objectLists.take();
    const still = () => current() && s.db === db;
    /** @type {DatabaseObject[]} */
    let objects;
    try {
      objects = await page.call("list_objects", { id: s.id });
    } catch (error) {
      if (!still() || stoppedRead(error)) return;
      throw error;
    }
    if (!still()) return;
    db.objects = objects || [];
    const find = (name) => db.objects.find((o) => o.name === name) || null;
    if (s.picked && find(s.picked.name)) s.picked = find(s.picked.name);
    for (const kept of s.kept.values()) {
      if (kept.picked && find(kept.picked.name)) kept.picked = find(kept.picked.name);
    }
    page.drawNavigator();
    page.drawProperties();
  }

  // Writes what waits once every change made before the press is staged: all of it.
  async function apply() {
    const s = page.state;
    // A second press while the first runs would only be told that nothing waits.
    if (!s.id || s.busy.length > 0 || refusedWhileOpening()) return;
    const id = s.id;
    const said = [];
    const outcome = await page.inTurn(async () => {
      // A press made while an Apply was on its way finds nothing left: it says nothing.
      if (s.staged === 0 && !s.pendingImport) return "none";
      try {
        // Changes first: the back end refuses an import while changes wait.
        if (s.staged > 0) {
          said.push(await page.call("apply_changes", { id }));
          page.resetWaitingWork("staged");
          // Said now as well: what comes next may never answer (the tab was taken over).
          if (s.pendingImport) page.say(said[0]);
          // A planned import still waits, and its sentence stays in the list.
          if (!s.pendingImport) showPreview([], []);
        }
        if (s.pendingImport) {
          said.push(await page.call("apply_import", { id }));
          page.resetWaitingWork("held");
          showPreview(s.stagedPreview, s.stagedSql);
        }
        return null;
      } catch (error) {
        return error;
      }
    });
    if (outcome === "none") return;
    if (outcome) {
      page.say(page.failText(outcome), true);
      page.paint();
      // The changes applied before the import failed are in the file all the same.
      if (said.length > 0) await readWritten(id);
      return;
    }
    page.say(said.filter(Boolean).join(" ") || "nothing to apply");
    await readWritten(id);
  }

  // After a write: the file's objects, and the rows and count of the table on screen.
  async function readWritten(id) {
    const s = page.state;
    try {
      await readObjects();
    } catch (error) {
      page.say(page.failText(error), true);
    }
    page.paint();
    if (s.object && s.id === id) {
      await page.load();
      page.recount();
    }
  }

  // Discard, or keep the changes: answers whether to throw them away.
  function askDiscard(count) {
    return root.QuilletQuestion.ask({
      title: "Discard changes?",
      text:
        count === 1
          ? "One change is waiting to be applied. Throw it away?"
          : count + " changes are waiting to be applied. Throw them all away?",
      answers: [
        { label: "Discard", value: true, className: "cv-close-guard-save" },
        { label: "Keep them", value: false, className: "cv-close-guard-cancel" },
      ],
      cancel: false,
      focus: false,
    });
  }

  // The question counts every change made before it: those on their way are answered first.
  async function discard() {
    const s = page.state;
    if (!s.id || refusedWhileOpening()) return;
    const id = s.id;
    await page.writesSettled();
    if (s.id !== id) return;
    const importing = s.pendingImport;
    const count = importing ? 1 : s.staged;
    if (count > 0 && !(await askDiscard(count))) return;
    /** @type {"import" | "changes" | null} */
    const dropped = await page.inTurn(async () => {
      try {
        if (importing) {
          await page.call("discard_import", { id });
          page.resetWaitingWork("held");
          showPreview(s.stagedPreview, s.stagedSql);
          return "import";
        }
        take(await page.call("discard_changes", { id }));
        page.resetWaitingWork("staged");
        showPreview([], []);
        return "changes";
      } catch (error) {
        page.say(page.failText(error), true);
        return null;
      }
    });
    if (!dropped) return;
    page.say("");
    page.paint();
    if (dropped === "changes" && s.object && s.id === id) await page.load();
  }

  // ---- Add Column, New Table --------------------------------------------------------

  function dialogError(id, text) {
    const line = $(id);
    line.textContent = text || "";
    line.hidden = !text;
  }

  // A change asked for in a dialog, staged in its turn; a refusal goes to the dialog's
  // error line, where the answers are. Answers whether it was staged.
  /**
   * @param {string} errorLine
   * @param {Change} change
   */
  function stageFromDialog(errorLine, change) {
    const s = page.state;
    const id = s.id;
    if (!id || refusedWhileOpening()) return Promise.resolve(false);
    return page.inTurn(async () => {
      try {
        const staging = await page.call("stage_change", { id, change });
        if (s.id !== id) return false;
        take(staging);
        return true;
      } catch (error) {
        dialogError(errorLine, page.failText(error));
        return false;
      }
    });
  }

  function addColumnNote() {
    const required = $("add-column-required").checked;
    const fallback = $("add-column-default").value.trim();
    let note = "Rows already there will be empty in this column.";
    if (required && !fallback)
      note = "Every row already in this table would have nothing in it, so this needs a default.";
    else if (required) note = "Rows already there will hold " + fallback + ".";
    $("add-column-note").textContent = note;
  }

  function addColumn() {
    const s = page.state;
    if (!s.id) return;
    if (!s.object) {
      page.say("Choose the table to add a column to first.", true);
      return;
    }
    if (!s.editing) {
      page.say("Adding a column writes to the file, so turn editing on first.", true);
      return;
    }
    $("add-column-to").textContent = "To " + s.object + ".";
    $("add-column-name").value = "";
    $("add-column-default").value = "";
    $("add-column-required").checked = false;
    dialogError("add-column-error", "");
    addColumnNote();
    $("add-column-dialog").dataset.table = s.object;
    $("add-column-dialog").showModal();
    $("add-column-name").focus();
  }

  async function submitAddColumn() {
    const s = page.state;
    if (!s.id) return;
    const dialog = $("add-column-dialog");
    const form = dialog.querySelector("form");
    if (form && !form.reportValidity()) return;
    const name = $("add-column-name").value.trim();
    if (!name) return;
    const declared = $("add-column-type").value;
    const required = $("add-column-required").checked;
    const fallbackText = $("add-column-default").value.trim();
    /** @type {Literal | null} */
    let fallback = null;
    if (fallbackText) {
      const value = V.literal(fallbackText, declared);
      if (value.error) {
        dialogError("add-column-error", value.error);
        return;
      }
      fallback = /** @type {Literal} */ (value);
    }
    // addColumn names the table before it shows the dialog.
    const change = {
      AddColumn: {
        table: /** @type {string} */ (dialog.dataset.table),
        column: name,
        declared_type: declared,
        not_null: required,
        default: fallback,
      },
    };
    if (!(await stageFromDialog("add-column-error", change))) return;
    dialog.close();
    page.say("The column is staged. It is not in the file until you apply.");
    page.paint();
  }

  const TYPES = [
    ["INTEGER", "Whole numbers"],
    ["TEXT", "Text"],
    ["REAL", "Numbers with decimals"],
    ["DATE", "Dates"],
    ["BOOLEAN", "Yes or no"],
    ["NUMERIC", "Numbers, either kind"],
    ["BLOB", "Binary data"],
    ["", "Nothing declared"],
  ];

  function newTableNote() {
    const keys = $("new-table-rows").querySelectorAll("input.key:checked").length;
    $("new-table-note").textContent =
      keys === 1
        ? "Rows in this table can be added and edited here."
        : "With " +
          (keys >= 2 ? "a key over several columns" : "no key") +
          ", rows in this table cannot be edited here, only read.";
  }

  function newTableRow(name, type, key, required) {
    const tr = document.createElement("tr");
    const nameBox = document.createElement("input");
    nameBox.className = "name";
    nameBox.value = name;
    nameBox.autocomplete = "off";
    nameBox.spellcheck = false;
    nameBox.setAttribute("aria-label", "Column name");
    const list = document.createElement("select");
    list.className = "type";
    list.setAttribute("aria-label", "What goes in the column");
    for (const [value, label] of TYPES) {
      const option = document.createElement("option");
      option.value = value;
      option.textContent = label;
      list.append(option);
    }
    list.value = type;
    const keyBox = document.createElement("input");
    keyBox.type = "checkbox";
    keyBox.className = "key";
    keyBox.checked = key;
    keyBox.setAttribute("aria-label", "Part of the key");
    keyBox.addEventListener("change", newTableNote);
    const requiredBox = document.createElement("input");
    requiredBox.type = "checkbox";
    requiredBox.className = "required";
    requiredBox.checked = required;
    requiredBox.setAttribute("aria-label", "Every row must have a value");
    const remove = document.createElement("button");
    remove.type = "button";
    remove.className = "dialog-close";
    remove.textContent = "\u00D7";
    remove.title = "Remove this column";
    remove.setAttribute("aria-label", "Remove this column");
    remove.addEventListener("click", () => {
      tr.remove();
      newTableNote();
    });
    for (const control of [nameBox, list, keyBox, requiredBox, remove]) {
      const td = document.createElement("td");
      td.append(control);
      tr.append(td);
    }
    return tr;
  }

  function newTable() {
    const s = page.state;
    if (!s.id) {
      page.say("Open a database first.", true);
      return;
    }
    if (!s.editing) {
      page.say("Making a table writes to the file, so turn editing on first.", true);
      return;
    }
    $("new-table-name").value = "";
    $("new-table-rows").replaceChildren(
      newTableRow("id", "INTEGER", true, false),
      newTableRow("name", "TEXT", false, false),
    );
    dialogError("new-table-error", "");
    newTableNote();
    $("new-table-dialog").showModal();
    $("new-table-name").focus();
  }

  async function submitNewTable() {
    const s = page.state;
    if (!s.id) return;
    const dialog = $("new-table-dialog");
    const form = dialog.querySelector("form");
    if (form && !form.reportValidity()) return;
    const columns = Array.from($("new-table-rows").children).map((tr) => ({
      name: /** @type {HTMLInputElement} */ (tr.querySelector("input.name")).value.trim(),
      declared_type: /** @type {HTMLSelectElement} */ (tr.querySelector("select.type")).value,
      primary_key: /** @type {HTMLInputElement} */ (tr.querySelector("input.key")).checked,
      not_null: /** @type {HTMLInputElement} */ (tr.querySelector("input.required")).checked,
    }));
    const change = { CreateTable: { table: $("new-table-name").value.trim(), columns } };
    if (!(await stageFromDialog("new-table-error", change))) return;
    dialog.close();
    page.say("The table is staged. It is not in the file until you apply.");
    page.paint();
  }

  // ---- Vacuum ----------------------------------------------------------------------

  async function vacuum() {
    const s = page.state;
    if (!s.id) return;
    if (!s.editing) {
      page.say("Vacuum rewrites the file, so turn editing on first.", true);
      return;
    }
    const id = s.id;
    const doing = "Vacuuming " + shownName(s.name);
    s.busy.push(doing);
    page.paint();
    try {
      await page.call("run_query", { id, sql: "VACUUM", limit: 1 });
      page.say("The file was rebuilt. Nothing in it changed; it takes less room.");
      page.readFacts(id);
    } catch (error) {
      page.say(page.failText(error), true);
    } finally {
      s.busy.splice(s.busy.indexOf(doing), 1);
      page.paint();
    }
  }

  // ---- F2 on the cell last clicked ---------------------------------------------------

  let lastCell = null;

  function onCellClick(event) {
    const td = event.target instanceof Element ? event.target.closest("#rows tbody td") : null;
    if (!td) return;
    if (lastCell) lastCell.classList.remove("cell-focus");
    lastCell = td.classList.contains("editable") ? td : null;
    if (lastCell) lastCell.classList.add("cell-focus");
  }

  function onF2(event) {
    if (event.key !== "F2" || event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return;
    const focus = /** @type {HTMLElement | null} */ (document.activeElement);
    if (focus && (focus.matches("input, textarea, select") || focus.isContentEditable)) return;
    if (!lastCell || !lastCell.isConnected || !lastCell.classList.contains("editable")) return;
    event.preventDefault();
    // The grid starts its editor on a double-click; F2 asks for the same.
    lastCell.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
  }

  // ---- Wiring ----------------------------------------------------------------------

  /** @param {Spine} controller */
  function attach(controller) {
    page = controller;
    wireDialog("add-column", submitAddColumn);
    wireDialog("new-table", submitNewTable);
    $("add-column-required").addEventListener("change", addColumnNote);
    $("add-column-default").addEventListener("input", addColumnNote);
    $("new-table-add").addEventListener("click", () => {
      const row = newTableRow("", "TEXT", false, false);
      $("new-table-rows").append(row);
      const name = row.querySelector("input.name");
      if (name) name.focus();
      newTableNote();
    });
    document.addEventListener("keydown", onUndoKey);
    document.addEventListener("keydown", onF2);
    $("rows").addEventListener("click", onCellClick);
    $("rows").addEventListener("focusin", onCellClick);
    if (root.CorvCloseGuard && typeof root.CorvCloseGuard.install === "function") {
      root.CorvCloseGuard.install({
        what: "database",
        isDirty: () =>
          Boolean(page.state.id) && (page.state.staged > 0 || page.state.pendingImport || page.state.sending > 0),
        save: () => page.applyWaiting(),
        running: () => page.runningWrite(),
      });
    }
    return {
      "cmd-edit": allowEditing,
      "cmd-add-row": addRow,
      "cmd-delete-row": deleteRow,
      "cmd-apply": apply,
      "cmd-discard": discard,
      "cmd-add-column": addColumn,
      "cmd-new-table": newTable,
      "cmd-vacuum": vacuum,
    };
  }

  root.QuilletEditing = Object.freeze({
    attach,
    cellEdited: (edit) => cellEdited(edit),
    showPreview,
    askDiscard,
    undoLast,
  });
})(window);
