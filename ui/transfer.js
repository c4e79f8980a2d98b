// CSV in and out of the open file: importing into the table on screen (with the
// match dialog when the file's headings are not all the table's), importing as a
// new table, and exporting a table or the console's last statement. An import is
// planned, shown as one sentence waiting to be applied, and written only by Apply.
(function (root) {
  "use strict";

  const { $, shownName, quoteIdent } = root.QuilletCommon;

  /** @type {TransferSpine} */
  let page = /** @type {any} */ (null); // the controller's spine, given by attach
  let matching = null; // { id } while the match dialog is up

  // A plan, and the letting go of a held file, are turns of the file's writes: a plan
  // that overtook the letting go before it would be dropped with it, and an Apply or a
  // change made after it must find it planned. A plan that asks no question is taken in
  // within its turn; one that does is answered by the match dialog.
  /**
   * @template {"plan_import" | "plan_import_new" | "plan_import_matched" | "plan_import_held_new"} K
   * @param {K} name
   * @param {CommandArgs[K]} args
   * @param {boolean} newTable
   * @returns {Promise<ImportPlan | null>}
   */
  const planInTurn = (name, args, newTable) =>
    page.inTurn(async () => {
      const plan = /** @type {ImportPlan | null} */ (await page.call(name, args));
      if (plan !== null && plan !== undefined && !questionOf(plan)) planned(plan, newTable);
      return plan;
    });

  // The sentence stands alone in "Waiting to be applied"; it is not a staged edit,
  // so the staged list is left as it is and redraws of it clear the sentence.
  /**
   * @param {ImportPlan} plan
   * @param {boolean} newTable
   */
  function planned(plan, newTable) {
    const s = page.state;
    s.pendingImport = true;
    const item = document.createElement("li");
    item.textContent = plan.sentence;
    $("preview-list").replaceChildren(item);
    $("preview").hidden = false;
    page.say(
      newTable
        ? "Nothing has been written. Apply to make the table, or Discard to drop it."
        : "Nothing has been written. Apply to import, or Discard to drop it.",
    );
    page.paint();
  }

  // Both wire forms of "no question": the key left out, or null.
  const questionOf = (/** @type {ImportPlan | null} */ plan) => (plan && plan.matching ? plan.matching : null);

  async function importIntoTable() {
    const s = page.state;
    if (!s.id) return;
    const table = tableOnScreen();
    if (!table) {
      await importAsNewTable();
      return;
    }
    /** @type {ImportPlan | null} */
    let plan;
    try {
      plan = await planInTurn("plan_import", { id: s.id, table }, false);
    } catch (error) {
      page.say(page.failText(error), true);
      return;
    }
    const question = questionOf(plan);
    if (question && s.id) showMatch(s.id, question);
  }

  async function importAsNewTable() {
    const s = page.state;
    if (!s.id) return;
    if (!s.editing) {
      page.say("Making a table writes to the file, so turn editing on first.", true);
      return;
    }
    try {
      await planInTurn("plan_import_new", { id: s.id }, true);
    } catch (error) {
      page.say(page.failText(error), true);
    }
  }

  // ---- The match dialog -------------------------------------------------------

  function showMatch(id, question) {
    matching = { id };
    $("match-note").textContent =
      shownName(question.file) +
      " has columns " +
      question.table +
      " does not. Say where each one goes, or leave it out.";
    const problem = $("match-problem");
    problem.hidden = true;
    problem.textContent = "";
    const rows = $("match-rows");
    rows.replaceChildren();
    question.csv.forEach((name, i) => {
      const row = document.createElement("tr");
      const cell = document.createElement("td");
      cell.textContent = name;
      const choice = document.createElement("td");
      const select = document.createElement("select");
      select.setAttribute("aria-label", "Where " + name + " goes");
      const leave = document.createElement("option");
      leave.value = "";
      leave.textContent = "Leave out";
      select.append(leave);
      for (const column of question.columns) {
        const option = document.createElement("option");
        option.value = "=" + column; // never empty, so a column named "" differs from Leave out
        option.textContent = column;
        select.append(option);
      }
      const suggested = question.suggested ? question.suggested[i] : null;
      select.value = suggested === null || suggested === undefined ? "" : "=" + suggested;
      choice.append(select);
      row.append(cell, choice);
      rows.append(row);
    });
    const dialog = $("match-dialog");
    if (!dialog.open) dialog.showModal();
  }

  function matchProblem(error) {
    const problem = $("match-problem");
    problem.textContent = page.failText(error);
    problem.hidden = false;
  }

  function closeMatch() {
    const dialog = $("match-dialog");
    matching = null;
    if (dialog.open) dialog.close();
  }

  async function answerMatch() {
    if (!matching) return;
    const { id } = matching;
    const matched = Array.from($("match-rows").querySelectorAll("select"), (select) =>
      select.value === "" ? null : select.value.slice(1),
    );
    try {
      await planInTurn("plan_import_matched", { id, matched }, false);
      closeMatch();
    } catch (error) {
      matchProblem(error);
    }
  }

  async function matchAsNewTable() {
    if (!matching) return;
    const { id } = matching;
    try {
      await planInTurn("plan_import_held_new", { id }, true);
      closeMatch();
    } catch (error) {
      matchProblem(error);
    }
  }

  // Closing lets the held file go in the back end; a failure of that changes nothing here.
  function dismissMatch() {
    if (!matching) return;
    const { id } = matching;
    closeMatch();
    page.inTurn(() => page.call("discard_import", { id })).catch(() => {});
  }

  // ---- Export ------------------------------------------------------------------

  function tableOnScreen() {
    const s = page.state;
    if (!s.object) return null;
    return $("table-title").textContent === "Query result" ? null : s.object;
  }

  // "wkt", "descriptions" or "cancel".
  function askShapes() {
    return root.QuilletQuestion.ask({
      title: "Export the shapes?",
      text:
        "This table is a map layer. Its geometry can be written as WKT, which QGIS and other GIS " +
        'tools read back as shapes, or as a short description such as "Polygon, 143 vertices", which keeps the ' +
        "file small for a spreadsheet.",
      answers: [
        { label: "Write WKT", value: "wkt", className: "cv-close-guard-save" },
        { label: "Descriptions", value: "descriptions" },
        { label: "Cancel", value: "cancel", className: "cv-close-guard-cancel" },
      ],
      cancel: "cancel",
      focus: "wkt",
      className: "transfer-shapes",
    });
  }

  async function exportCsv() {
    const s = page.state;
    if (!s.id) return;
    const id = s.id;
    const table = tableOnScreen();
    const sql = table ? "SELECT * FROM " + quoteIdent(table) : s.lastSql;
    if (!sql) {
      page.say("Choose a table, or run a query, and then export what it holds.", true);
      return;
    }
    let wkt = true;
    if (table && page.mapLayers().some((layer) => layer.table_name === table)) {
      const answer = await askShapes();
      if (answer === "cancel") return;
      wkt = answer === "wkt";
    }
    try {
      const summary = await page.call("export_csv", { id, sql, suggested: (table || "query") + ".csv", wkt });
      if (summary === null || summary === undefined) return;
      const notes = [];
      if (summary.wkt_geometries > 0) {
        notes.push(
          summary.wkt_geometries +
            " geometr" +
            (summary.wkt_geometries === 1 ? "y was" : "ies were") +
            " written as WKT.",
        );
      }
      if (summary.described_blobs > 0) {
        notes.push(
          summary.described_blobs + " field(s) held data that does not fit in a CSV and were written as descriptions.",
        );
      }
      page.say(
        summary.rows + " row(s) written to " + shownName(summary.path) + (notes.length ? ". " + notes.join(" ") : ""),
      );
    } catch (error) {
      page.say(page.failText(error), true);
    }
  }

  // ---- Wiring ------------------------------------------------------------------

  // Takes the controller's spine and answers the tiles' actions.
  /** @param {TransferSpine} spine */
  function attach(spine) {
    page = spine;
    const on = (id, handler) => {
      const element = $(id);
      if (element) element.addEventListener("click", handler);
    };
    on("match-ok", answerMatch);
    on("match-new", matchAsNewTable);
    on("match-cancel", dismissMatch);
    on("match-close", dismissMatch);
    // Escape closes the dialog itself; whatever closed it while a file was held
    // lets that file go.
    const dialog = $("match-dialog");
    if (dialog) dialog.addEventListener("close", dismissMatch);
    return {
      "cmd-import": importIntoTable,
      "cmd-import-new": importAsNewTable,
      "cmd-export": exportCsv,
    };
  }

  root.QuilletTransfer = Object.freeze({ attach });
})(window);
