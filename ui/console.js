// The query console: the Query document tab, a statement box above the results,
// the history of what ran and the queries saved in a project. It only reads: the
// back end refuses anything that would change the file, and a result has no table
// behind it, so nothing in it is editable. The controller hands its spine over with
// `attach`, which answers the tiles' actions. Publishes `QuilletConsole`.
(function (root) {
  "use strict";

  const V = root.QuilletValues;
  const B = root.QuilletBrowse;
  const { $, wireDialog, newest, stoppedRead } = root.QuilletCommon;
  const LIMIT = V.PAGE * 10;
  const RESULT = "Query result";
  const NAME_MOST = 60;

  /** @type {Spine} */
  let page = /** @type {any} */ (null); // the controller's spine, given by attach before anything runs
  let held = null; // the statement the save dialog was opened for
  // Only the newest run's result, and the newest list of saved queries, are drawn.
  const runs = newest();
  const savedLists = newest();

  const KEYWORDS = [
    "SELECT",
    "FROM",
    "WHERE",
    "GROUP BY",
    "HAVING",
    "ORDER BY",
    "LIMIT",
    "OFFSET",
    "INNER JOIN",
    "LEFT JOIN",
    "RIGHT JOIN",
    "FULL JOIN",
    "CROSS JOIN",
    "JOIN",
    "UNION ALL",
    "UNION",
    "VALUES",
    "INSERT INTO",
    "UPDATE",
    "SET",
    "DELETE FROM",
  ];
  // Longer alternatives first, so "UNION ALL" is one break and not two.
  const KEYWORD = new RegExp(
    " ?\\b(" +
      KEYWORDS.slice()
        .sort((a, b) => b.length - a.length)
        .join("|") +
      ")\\b",
    "gi",
  );

  // Not a parser: white space is evened out and each keyword starts a line.
  function formatSql(text) {
    const even = String(text).replace(/\s+/g, " ").trim();
    const out = even.replace(KEYWORD, (_, word) => "\n" + word.toUpperCase());
    return out.startsWith("\n") ? out.slice(1) : out;
  }

  const capital = (text) => (text ? text.charAt(0).toUpperCase() + text.slice(1) : text);

  function status(text, problem) {
    const line = $("sql-status");
    line.textContent = text;
    line.classList.toggle("problem", Boolean(problem));
  }

  // ---- Opening and closing -----------------------------------------------------

  function showConsole(on) {
    const s = page.state;
    s.console = Boolean(on);
    s.panels.sql = s.console;
    for (const id of ["cmd-run", "cmd-explain", "cmd-format", "cmd-clear-sql"]) page.enable(id, s.console);
    $("view-sql").setAttribute("aria-pressed", String(s.console));
    if (!s.console && s.docTab === "query") s.docTab = "table";
    page.redraw();
    if (s.console) $("sql").focus();
  }

  // New Query and SQL Editor: open with the Query tab in front, or close it.
  function toggle() {
    const s = page.state;
    if (s.console) {
      s.docTab = "table";
      showConsole(false);
      if (s.object) page.drawTabs();
      return;
    }
    s.docTab = "query";
    showConsole(true);
  }

  function front() {
    const s = page.state;
    s.docTab = "query";
    if (!s.console) showConsole(true);
    else page.drawTabs();
  }

  // ---- Running -------------------------------------------------------------------

  function resultColumns(names) {
    return (names || []).map((name) => ({ name, declared_type: "", not_null: false, primary_key: false }));
  }

  async function runQuery() {
    const s = page.state;
    const sql = $("sql").value.trim();
    if (!sql || !s.id) return;
    const id = s.id;
    const current = runs.take();
    // A table chosen after the statement was run keeps the grid.
    const gridFree = page.gridUntouched();
    status("running...", false);
    /** @type {QueryResult} */
    let result;
    try {
      result = await page.call("run_query", { id, sql, limit: LIMIT });
    } catch (error) {
      // Stopped as the file closed: nobody waits for it.
      if (s.id !== id || !current() || stoppedRead(error)) return;
      status(capital(page.failText(error)), true);
      // An earlier result never stands under a refusal; a table on screen stays.
      if (gridFree() && !s.object && $("table-title").textContent === RESULT) {
        page.takeGrid();
        $("rows").replaceChildren();
        page.setGridTitle(RESULT);
        s.shown = 0;
        s.total = null;
        page.paint();
      }
      s.history = V.remember(s.history, sql, false);
      showHistory();
      return;
    }
    if (s.id !== id || !current()) return;
    s.lastSql = sql;
    s.history = V.remember(s.history, sql, true);
    showHistory();
    if (!gridFree()) {
      status(V.thousands(result.rows.length) + " row(s) in " + result.elapsed_ms + "ms", false);
      return;
    }
    page.takeGrid();
    const columns = resultColumns(result.columns);
    s.object = null;
    s.picked = null;
    s.columns = columns;
    s.key = null;
    s.keys = Object.create(null);
    s.draft = null;
    s.currentRow = null;
    s.order = null;
    s.filter = null;
    s.followed = null;
    s.viewKey = null;
    s.shown = result.rows.length;
    s.total = result.rows.length;
    page.hideFilterBar();
    $("rows").replaceChildren();
    $("rows").scrollTop = 0;
    B.showRows(
      $("rows"),
      { columns, rows: result.rows, key: null, keys: Object.create(null), sort: null, srs: page.srsLabels() },
      null,
      null,
      null,
      null,
    );
    page.setGridTitle(RESULT);
    let line = V.thousands(result.rows.length) + " row(s) in " + result.elapsed_ms + "ms";
    if (result.truncated) line += ", and there are more: this is the first " + V.thousands(result.rows.length);
    status(line, false);
    page.redraw();
  }

  function explain() {
    const sql = $("sql").value.trim();
    if (!sql || !page.state.id) return;
    if (!/^\s*explain\b/i.test(sql)) $("sql").value = "EXPLAIN QUERY PLAN " + sql;
    $("cmd-run").click();
  }

  // ---- History and saved queries ----------------------------------------------------

  function putBack(sql) {
    front();
    $("sql").value = sql;
    $("sql").focus();
  }

  function entry(text, tooltip, failed, onClick) {
    const item = document.createElement("li");
    const button = document.createElement("button");
    button.type = "button";
    button.className = "console-entry" + (failed ? " failed" : "");
    button.textContent = text;
    button.title = tooltip;
    if (failed) button.dataset.failed = "true";
    button.addEventListener("click", onClick);
    item.append(button);
    return item;
  }

  function showHistory() {
    const history = page.state.history || [];
    const list = $("history-list");
    list.replaceChildren(...history.map((h) => entry(h.sql.replace(/\s+/g, " "), h.sql, !h.ok, () => putBack(h.sql))));
    $("history").hidden = history.length === 0;
    page.enable("cmd-history", history.length > 0);
  }

  /** @param {SavedQuery[]} queries */
  function drawSavedQueries(queries) {
    const list = $("saved-query-list");
    const all = queries || [];
    list.replaceChildren(
      ...all.map((q) => entry(q.title || String(q.sql).split("\n")[0], q.sql, false, () => putBack(q.sql))),
    );
    $("saved-queries").hidden = all.length === 0;
  }

  async function refreshSavedQueries() {
    const id = page.state.id;
    const current = savedLists.take();
    if (!id) {
      drawSavedQueries([]);
      return;
    }
    try {
      const queries = await page.call("list_queries", { id });
      if (current() && page.state.id === id) drawSavedQueries(queries);
    } catch (_) {
      if (current() && page.state.id === id) drawSavedQueries([]);
    }
  }

  function saveQuery() {
    const s = page.state;
    const sql = $("sql").value.trim();
    if (!s.id || !sql) {
      page.say("Run or write a query first, and then it can be saved.", true);
      return;
    }
    if (!s.db || !s.db.project) {
      page.say(
        "Saved queries are kept in an Quillet project, and this file is an ordinary database. New Project on the File page makes a project.",
        true,
      );
      return;
    }
    if (s.db.read_only) {
      page.say("This project is open read-only. Turn on Allow Editing, then save the query.", true);
      return;
    }
    held = sql;
    const name = $("save-query-name");
    name.value = sql.split("\n")[0].slice(0, NAME_MOST);
    $("save-query-dialog").showModal();
    name.focus();
    name.select();
  }

  async function submitSave() {
    const name = $("save-query-name").value.trim();
    if (!name) return;
    const s = page.state;
    $("save-query-dialog").close();
    if (!s.id) return;
    const id = s.id;
    // Its answer is the list as saved: drawn like any list, only while the newest asked.
    const current = savedLists.take();
    try {
      const queries = await page.call("save_query", { id, name, sql: held });
      if (current() && s.id === id) drawSavedQueries(queries);
      page.say("Saved as " + name + ". It is listed under Saved queries.");
    } catch (error) {
      page.say(page.failText(error), true);
    }
  }

  // ---- A file opens or closes ---------------------------------------------------------

  function fileChanged() {
    // The history is the open file's: with none open, History would have nothing to show it in.
    if (!page.state.id) page.state.history = [];
    showConsole(false);
    status("", false);
    showHistory();
    refreshSavedQueries();
  }

  /** @param {Spine} controller */
  function attach(controller) {
    page = controller;
    $("sql").addEventListener("keydown", (event) => {
      if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
        event.preventDefault();
        $("cmd-run").click();
      }
    });
    wireDialog("save-query", submitSave, "save-query-ok");
    $("view-sql").addEventListener("click", toggle);
    $("history").hidden = true;
    return {
      "cmd-console": toggle,
      "cmd-run": runQuery,
      "cmd-explain": explain,
      "cmd-format": () => {
        $("sql").value = formatSql($("sql").value);
      },
      "cmd-clear-sql": () => {
        $("sql").value = "";
        $("sql").focus();
      },
      "cmd-save-query": saveQuery,
      "cmd-history": () => {
        front();
        $("history").scrollIntoView({ block: "nearest" });
      },
    };
  }

  root.QuilletConsole = Object.freeze({
    attach,
    formatSql,
    showConsole,
    showHistory,
    drawSavedQueries,
    refreshSavedQueries,
    fileChanged,
  });
})(window);
