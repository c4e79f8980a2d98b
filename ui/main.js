// The page controller. It runs last, when every other script has set itself up:
// it holds the page's whole memory (`state`), its only road to the back end
// (`call`), its only banner (`say`), and drives opening a file and browsing its
// tables. The page never holds a path of an open file, only the id it was given.

/**
 * A row the draft line or a staged edit marks in the grid.
 * @typedef {{ table: string, values: Record<string, string> }} PendingRow
 * @typedef {{ table: string, key: string, column: string, text: string }} PendingEdit
 * @typedef {{ table: string, key: string }} PendingDelete
 * @typedef {{ column: string, descending: boolean }} SortOrder
 * @typedef {{ column: string, value: string }} RowFilter
 * @typedef {Record<string, ForeignKey>} KeysByColumn
 */
/**
 * An open file as the page keeps it: what opening answered, with the indexes and
 * triggers of its facts once they arrive.
 * @typedef {DatabaseInfo & { indexes?: SchemaItem[], triggers?: SchemaItem[] }} OpenDatabase
 */
/**
 * What a table's tab remembers while another is on screen.
 * @typedef {object} KeptView
 * @property {number} offset
 * @property {WireInteger | null} total
 * @property {SortOrder | null} order
 * @property {RowFilter | null} filter
 * @property {KeysByColumn} keys
 * @property {DatabaseObject | null} picked
 * @property {string} prop
 */
/**
 * A layer whose read stopped at its cap: read again for the area on screen.
 * @typedef {{ name: string, area: MapBox | null, busy: boolean, again: boolean, truncated: boolean }} PartialLayer
 */
/**
 * The page's whole memory. The map glue adds the last three fields when it attaches.
 * @typedef {object} PageState
 * @property {string | null} id the open file's id
 * @property {string | null} name the open file's name
 * @property {string | null} object the table or view on screen
 * @property {number} offset
 * @property {WireInteger | null} total the rows counted, or the rows a query answered
 * @property {Finding[]} findings
 * @property {ColumnInfo[]} columns
 * @property {string | null} key the name of the column that identifies a row, when one does
 * @property {boolean} editing
 * @property {number} staged
 * @property {RowPick | null} currentRow the row picked in the grid, by its key
 * @property {boolean} console
 * @property {{ values: Record<string, string>, onChange: () => void, onEnter: () => void } | null} draft
 * @property {KeysByColumn} keys
 * @property {string | null} lastSql
 * @property {HistoryEntry[]} history
 * @property {boolean} pendingImport
 * @property {string[]} busy what long work runs, the newest last, for the status bar
 * @property {string[]} reading what slow read runs, the newest last, for the status bar
 * @property {string[]} stagedPreview
 * @property {string[] | undefined} stagedSql
 * @property {PendingRow[] | undefined} pendingRows
 * @property {PendingEdit[] | undefined} pendingEdits
 * @property {PendingDelete[] | undefined} pendingDeletes
 * @property {OpenDatabase | null} db
 * @property {FileFacts | null} facts
 * @property {Record<string, boolean>} folded which groups of the navigator are folded
 * @property {SortOrder | null} order
 * @property {RowFilter | null} filter
 * @property {number} pageSize
 * @property {string | null} countFailed
 * @property {string | null} viewKey
 * @property {string} prop
 * @property {Record<"navigator" | "properties" | "sql", boolean>} panels
 * @property {string[]} open
 * @property {Map<string, KeptView>} kept
 * @property {DatabaseObject | null | undefined} picked
 * @property {number | undefined} shown
 * @property {string | undefined} docTab
 * @property {string | null} followed the sentence of a filtered or followed read while it is on screen
 * @property {MapCanvas | null} map
 * @property {string | null} mapFor
 * @property {string | null} mapLayer
 * @property {{ name: string | null, id: number | null, units: string | null } | null} mapCrs
 * @property {Record<string, unknown>} mapLabels
 * @property {Record<string, unknown>} mapClasses
 * @property {Basemap | null} mapBasemap
 * @property {PartialLayer[]} [mapPartial]
 * @property {object | null} [identified]
 * @property {boolean} [identifyOutline]
 */
(function () {
  "use strict";

  const V = window.QuilletValues;
  const B = window.QuilletBrowse;
  const E = window.QuilletEditing;
  const C = window.QuilletConsole;
  const NOTICE_MS = 10000;
  const NUL = "\u0000";
  const $ = /** @type {PageLookup} */ ((id) => document.getElementById(id));
  const emptyMap = () => Object.create(null);

  /** @type {PageState} */
  const state = {
    id: null,
    name: null,
    object: null,
    offset: 0,
    total: null,
    findings: [],
    columns: [],
    key: null,
    editing: false,
    staged: 0,
    currentRow: null,
    console: false,
    draft: null,
    keys: emptyMap(),
    lastSql: null,
    history: [],
    pendingImport: false,
    busy: [],  // what long work is running, the newest last (LONG_WORK)
    reading: [],  // what slow read is running, the newest last (slowRead)
    stagedPreview: [],
    stagedSql: undefined,
    pendingRows: undefined,
    pendingEdits: undefined,
    pendingDeletes: undefined,
    db: null,
    facts: null,
    folded: { indexes: true, triggers: true, format: true, project: true },
    order: null,
    filter: null,
    pageSize: 100,
    countFailed: null,
    viewKey: null,
    prop: "columns",
    panels: { navigator: true, properties: true, sql: false },
    open: [],
    kept: new Map(),
    picked: undefined,
    shown: undefined,
    docTab: undefined,
    // The sentence of a filtered or followed read while it is on screen.
    followed: null,
    map: null,
    mapFor: null,
    mapLayer: null,
    mapCrs: null,
    mapLabels: emptyMap(),
    mapClasses: emptyMap(),
    mapBasemap: null,
  };

  let bannerTimer = null;
  let guardRefused = false;
  let backstageReturn = null;
  let revealControl = null;
  // The map view's glue (mapview.js), when the page has it.
  let mapView = null;

  // Answers that arrive after the view changed are dropped: each read that takes
  // the grid, each count and each open carries a ticket and checks it on return.
  let viewSeq = 0;
  let countSeq = 0;
  let openSeq = 0;

  // ---- Bridge and notices ----------------------------------------------------

  // The commands that ask for a file; over the loopback the page draws their dialog.
  const ASKS_FOR_FILE = new Set(["pick_database", "new_project", "open_workspace", "save_workspace",
    "save_as_sqlite", "plan_import", "plan_import_new", "export_csv"]);

  // Work that takes a while. While it runs, the status bar's last item says what it is
  // doing, and the tiles that would start it again or change what it works on wait for
  // it (BUSY_TILES), so one press gives one result.
  /** @type {Partial<Record<CommandName, () => string>>} */
  const LONG_WORK = {
    apply_changes: () => "Applying " + (state.staged === 1 ? "1 change" : state.staged + " changes"),
    apply_import: () => "Importing into " + state.name,
    plan_import: () => "Reading the CSV file",
    plan_import_new: () => "Reading the CSV file",
    plan_import_matched: () => "Planning the import",
    plan_import_held_new: () => "Planning the import",
    export_csv: () => "Exporting to CSV",
    save_as_sqlite: () => "Saving a copy of " + state.name,
    save_workspace: () => "Saving the workspace",
    check_integrity: () => "Checking the file",
  };

  /**
   * @template {CommandName} K
   * @param {K} name
   * @param {object} [args]
   * @returns {Promise<CommandResults[K]>}
   */
  function call(name, args) {
    const desktop = window.__DESKTOP__;
    if (!desktop || typeof desktop.invoke !== "function") {
      return Promise.reject(new Error("this page is not running inside Quillet"));
    }
    try {
      // The back end's answer to this command, as its table says.
      let answer = /** @type {Promise<CommandResults[K]>} */ (Promise.resolve(desktop.invoke(name, args === undefined ? {} : args)));
      if (desktop.loopback && ASKS_FOR_FILE.has(name) && window.QuilletFileDialog) {
        answer = window.QuilletFileDialog.serve(answer);
      }
      const long = LONG_WORK[name];
      const text = long ? long() : slowRead(name, args);
      if (!text) return answer;
      const list = long ? state.busy : state.reading;
      list.push(text);
      drawHolds();
      const done = () => {
        list.splice(list.indexOf(text), 1);
        drawHolds();
      };
      answer.then(done, done);
      return answer;
    } catch (error) {
      return Promise.reject(error);
    }
  }

  // A sorted page of a large table can take a while: the status bar says so, and holds
  // nothing back.
  const slowRead = (name, args) => {
    const order = args && /** @type {{ order?: string | null, object?: string }} */ (args);
    return name === "read_rows" && order && order.order ? "Sorting " + order.object + " by " + order.order : "";
  };

  // The back end's sentence unchanged; an error of the page itself reads "Error: …".
  const failText = (error) => String(error);

  function say(message, problem, ms) {
    clearTimeout(bannerTimer);
    bannerTimer = null;
    const banner = $("banner");
    if (!message) {
      banner.hidden = true;
      $("banner-text").textContent = "";
      banner.classList.remove("problem");
      return;
    }
    $("banner-text").textContent = String(message);
    banner.classList.toggle("problem", Boolean(problem));
    banner.hidden = false;
    if (!problem) {
      bannerTimer = setTimeout(() => {
        bannerTimer = null;
        banner.hidden = true;
      }, ms === undefined ? NOTICE_MS : ms);
    }
  }

  // A problem stays until closed or replaced; a new view on screen replaces it,
  // so an old failure never sits over the grid for good.
  function clearStandingProblem() {
    if (!$("banner").hidden && $("banner").classList.contains("problem")) say("");
  }

  function forgetWaiting() {
    state.pendingImport = false;
    state.pendingRows = [];
    state.pendingEdits = [];
    state.pendingDeletes = [];
    state.staged = 0;
    state.stagedPreview = [];
  }

  async function applyWaiting() {
    const id = state.id;
    try {
      if (state.staged > 0) {
        await call("apply_changes", { id });
        state.pendingRows = [];
        state.pendingEdits = [];
        state.pendingDeletes = [];
        state.staged = 0;
        state.stagedPreview = [];
      }
      if (state.pendingImport) {
        await call("apply_import", { id });
        state.pendingImport = false;
      }
      return true;
    } catch (error) {
      say(failText(error), true);
      drawPreview();
      paint();
      return false;
    }
  }

  // Asked before anything drops the open file's waiting work. Answers false when
  // the caller must stop, else a follow-up to run once the new state is on screen.
  async function replaceGuard(action) {
    guardRefused = false;
    const nothing = async () => {};
    const guard = window.CorvCloseGuard;
    const waiting = state.staged > 0 || state.pendingImport;
    if (!state.id || !waiting || !guard || typeof guard.ask !== "function") return nothing;
    const answer = await guard.ask("database", action);
    if (answer === "cancel") return false;
    if (answer === "save") {
      if (await applyWaiting()) return nothing;
      guardRefused = true;
      return false;
    }
    const id = state.id;
    const hadImport = state.pendingImport;
    const hadStaged = state.staged > 0;
    return async () => {
      try {
        if (hadImport) await call("discard_import", { id });
        if (hadStaged) await call("discard_changes", { id });
      } catch (error) {
        say(failText(error), true);
      }
    };
  }

  async function saveBeforeUpdate() {
    const followUp = await replaceGuard("installing the update");
    if (followUp === false) {
      if (guardRefused) throw new Error("the changes waiting in this window could not be saved");
      throw Object.assign(new Error("the update was put off, so the changes waiting in this window are kept"), { kept: true });
    }
    await followUp();
    forgetWaiting();
    drawPreview();
    paint();
    if (state.object) await load();
  }

  window.Quillet = Object.freeze({
    toast: (message, kind, ms) => say(message, kind === "error", ms),
    noticeMs: NOTICE_MS,
    saveBeforeUpdate,
  });

  const files = window.QuilletFiles ? window.QuilletFiles.connect({
    call,
    say,
    failText,
    replaceGuard,
    openDatabase,
    leaveFilePage: () => {
      closeBackstage(false);
      showRibbonTab("home");
    },
    fileId: () => state.id,
    fileName: () => state.name,
    setHistory: (statements) => {
      state.history = statements;
    },
  }) : null;

  // ---- Tiles -----------------------------------------------------------------

  // A copy stands on a second tab or a bar: it presses its main tile and wears
  // the main tile's enabled state.
  const COPIES = {
    "cmd-console": ["cmd-console-2"],
    "cmd-run": ["cmd-run-2", "cmd-run-bar"],
    "cmd-save-query": ["cmd-save-query-2"],
    "cmd-import": ["cmd-import-2", "cmd-import-3"],
    "cmd-import-new": ["cmd-import-new-2"],
    "cmd-export": ["cmd-export-2", "cmd-export-3"],
    "cmd-save-sqlite": ["cmd-save-sqlite-2"],
    "cmd-checks": ["cmd-checks-2"],
    "cmd-layers": ["cmd-layers-2"],
    "cmd-indexes": ["cmd-indexes-2"],
    "cmd-vacuum": ["cmd-vacuum-2"],
    "cmd-add-column": ["cmd-add-column-2"],
    "cmd-new-table": ["cmd-new-table-2"],
    "cmd-filter": ["cmd-filter-2", "cmd-filter-bar"],
    "cmd-sort": ["cmd-sort-2", "cmd-sort-bar"],
    "cmd-add-row": ["cmd-add-row-bar"],
    "cmd-delete-row": ["cmd-delete-row-bar"],
    "cmd-prev": ["cmd-prev-bar"],
    "cmd-next": ["cmd-next-bar"],
    "cmd-explain": ["cmd-explain-bar"],
    "cmd-format": ["cmd-format-bar"],
    "cmd-clear-sql": ["cmd-clear-bar"],
  };

  // What each main tile does. A tile whose flow this page does not have yet
  // stays disabled whatever its rule says, so nothing enabled is ever inert.
  const actions = Object.create(null);

  // What each tile's own rule last asked for, so that long work can hold it and let go.
  const wanted = Object.create(null);

  function enable(id, on) {
    const main = $(id);
    if (!main) return;
    wanted[id] = on;
    main.disabled = !(on && actions[id]) || (BUSY_TILES.has(id) && state.busy.length > 0);
    sayWhy(main, id);
    for (const copy of COPIES[id] || []) {
      const element = $(copy);
      if (!element) continue;
      element.disabled = main.disabled;
      sayWhy(element, id);
    }
  }

  // ---- Why a tile is not available ---------------------------------------------

  const OPEN_FILE = "Open a file first.";
  const OPEN_TABLE = "Open a table first.";
  const OPEN_CONSOLE = "Open the SQL console first: New Query.";
  const SHOW_MAP = "Show a GeoPackage's map first: its Map tab.";
  const WHY = {
    "cmd-edit": () => (state.id ? "Editing is already on." : OPEN_FILE),
    "cmd-add-row": () => (!state.editing ? "Editing is off. Turn it on to add rows." :
      "Open a table with a single-column key to add rows."),
    "cmd-delete-row": () => (!state.editing ? "Editing is off. Turn it on to delete rows." : "Click the row to delete first."),
    "cmd-apply": () => "No changes or import are waiting.",
    "cmd-discard": () => "No changes or import are waiting.",
    "cmd-import": () => (state.id ? "Editing is off. Turn it on to import." : OPEN_FILE),
    "cmd-import-new": () => (state.id ? "Editing is off. Turn it on to import." : OPEN_FILE),
    "cmd-save-query": () => (state.id ? OPEN_CONSOLE : OPEN_FILE),
    "cmd-prev": () => (state.object ? "This is the first page." : OPEN_TABLE),
    "cmd-next": () => (state.object ? "This is the last page." : OPEN_TABLE),
    "cmd-filter": () => OPEN_TABLE,
    "cmd-sort": () => OPEN_TABLE,
    "cmd-columns": () => OPEN_TABLE,
    "cmd-triggers": () => OPEN_TABLE,
    "cmd-clear-filter": () => "No filter is set.",
    "cmd-run": () => OPEN_CONSOLE,
    "cmd-explain": () => OPEN_CONSOLE,
    "cmd-format": () => OPEN_CONSOLE,
    "cmd-clear-sql": () => OPEN_CONSOLE,
    "cmd-history": () => "Nothing has run in the console yet.",
    "cmd-layers": () => (state.id ? "The open file is not a GeoPackage." : OPEN_FILE),
    "map-layer-up": () => (docTabIs("map") ? "Choose a layer in Map Layers that has one above it." : SHOW_MAP),
    "map-layer-down": () => (docTabIs("map") ? "Choose a layer in Map Layers that has one below it." : SHOW_MAP),
    "map-clear-selection": () => (docTabIs("map") ? "Nothing is selected." : SHOW_MAP),
  };

  // The tiles long work holds back, and why.
  const BUSY_TILES = new Set(["cmd-edit", "cmd-add-row", "cmd-delete-row", "cmd-apply", "cmd-discard",
    "cmd-import", "cmd-import-new", "cmd-save-sqlite", "cmd-checks", "cmd-export", "cmd-vacuum", "cmd-add-column",
    "cmd-new-table", "cmd-close"]);
  const busyWhy = (id) =>
    BUSY_TILES.has(id) && state.busy.length > 0 ? state.busy[state.busy.length - 1] + ": wait until it is done." : "";

  // A disabled tile says why in its tooltip, under its own title, and to assistive
  // technology as its description; an enabled one has its own title back.
  function sayWhy(element, id) {
    if (!element.dataset.ownTitle) element.dataset.ownTitle = element.getAttribute("title") || "";
    const own = element.dataset.ownTitle;
    const why = !element.disabled ? "" : busyWhy(id) || (WHY[id] ? WHY[id]() : id.startsWith("map-") ? SHOW_MAP : OPEN_FILE);
    // An open More menu keeps its tiles' titles aside (ribbon-fit).
    const tip = element.closest("details.group-more[open]") ? "data-more-title" : "title";
    const text = why ? (own ? own + "\n" + why : why) : own;
    if (text) element.setAttribute(tip, text);
    else element.removeAttribute(tip);
    if (why) element.setAttribute("aria-description", why);
    else element.removeAttribute("aria-description");
  }

  // The tiles nothing has enabled yet say why from the start.
  function sayWhyEverywhere() {
    const copies = new Map();
    for (const [main, list] of Object.entries(COPIES)) for (const copy of list) copies.set(copy, main);
    for (const tile of document.querySelectorAll("button.tile[id]")) sayWhy(tile, copies.get(tile.id) || tile.id);
  }

  // ---- Status line, grid bar and pager ---------------------------------------

  function paint() {
    const file = Boolean(state.id);
    const table = Boolean(state.object);
    let line = "";
    if (state.followed) line = state.followed;
    else if (table) line = V.rowSummary(state.offset, state.shown || 0, state.total);
    if (state.staged > 0) line += "  |  " + state.staged + " change(s) waiting";
    if (state.editing && table && !state.key) {
      line += "  |  this table has no single-column key, so a row cannot be identified and it stays read-only";
    }
    $("status").textContent = line;

    const waiting = state.staged > 0 || state.pendingImport;
    enable("cmd-edit", file && !state.editing);
    enable("cmd-add-row", state.editing && Boolean(state.draft));
    enable("cmd-delete-row", state.editing && Boolean(state.currentRow));
    enable("cmd-apply", waiting);
    enable("cmd-discard", waiting);
    enable("cmd-import", state.editing);
    enable("cmd-import-new", state.editing);
    enable("cmd-save-sqlite", file);
    enable("cmd-save-query", file && state.console);
    enable("cmd-prev", table && !state.followed && state.offset > 0);
    enable("cmd-next", table && !state.followed && fullPageShown() && !onLastPage());
    drawGridBar();
    drawPager();
    drawHolds();
  }

  // Long work holds its tiles and shows in the status bar; nothing else is redrawn, as a
  // read may be on its way to the grid.
  function drawHolds() {
    for (const id of BUSY_TILES) if (id in wanted) enable(id, wanted[id]);
    drawBusy();
  }

  const fullPageShown = () => (state.shown || 0) >= state.pageSize;
  const totalKnown = () => state.total !== null && state.total !== undefined;
  const lastPage = () => Math.max(1, Math.ceil(Number(state.total) / state.pageSize));
  const currentPage = () => Math.floor(state.offset / state.pageSize) + 1;
  const onLastPage = () => totalKnown() && currentPage() >= lastPage();
  const rowsWord = (n) => V.thousands(n) + (n === 1 ? " row" : " rows");

  function drawGridBar() {
    $("grid-bar").hidden = !state.id;
    const table = Boolean(state.object);
    let count = "";
    if (state.filter && state.followed) {
      const shown = state.shown || 0;
      count = (shown >= V.PAGE ? "first " : "") + rowsWord(shown) + " (filtered)";
    } else if (table && totalKnown()) {
      count = rowsWord(state.total);
    }
    $("row-badge").textContent = count;
    $("row-badge").hidden = !count;
    $("cmd-refresh").disabled = !table;
    enable("cmd-filter", table);
    enable("cmd-sort", table);
    enable("cmd-columns", table);
    enable("cmd-triggers", table);
    enable("cmd-clear-filter", Boolean(state.filter));
    $("cmd-add-row-bar").hidden = !table;
    $("cmd-delete-row-bar").hidden = !table;
  }

  function drawPager() {
    const pager = $("pager");
    if (!state.id || !state.object) {
      pager.hidden = true;
      return;
    }
    pager.hidden = false;
    const numbers = $("page-numbers");
    numbers.replaceChildren();
    const filtered = Boolean(state.filter) || Boolean(state.followed);
    const current = currentPage();
    if (!filtered) {
      let pages = [current];
      if (totalKnown()) {
        const last = lastPage();
        pages = [1, 2, last, current - 1, current, current + 1].filter((p) => p >= 1 && p <= last);
      }
      pages = Array.from(new Set(pages)).sort((a, b) => a - b);
      pages.forEach((page, i) => {
        if (i > 0 && page !== pages[i - 1] + 1) {
          const gap = document.createElement("span");
          gap.className = "page-gap";
          gap.textContent = "\u2026";
          numbers.append(gap);
        }
        const button = document.createElement("button");
        button.type = "button";
        button.className = "page-btn page-number";
        button.textContent = String(page);
        button.dataset.page = String(page);
        if (page === current) {
          button.classList.add("active");
          button.setAttribute("aria-current", "page");
        }
        numbers.append(button);
      });
    }
    $("page-first").disabled = filtered || state.offset === 0;
    $("cmd-prev-bar").disabled = filtered || state.offset === 0;
    $("cmd-next-bar").disabled = filtered || !fullPageShown() || onLastPage();
    $("page-size").value = String(state.pageSize);
  }

  function drawPreview() {
    if (E) {
      E.showPreview(state.stagedPreview, state.stagedSql);
      return;
    }
    const list = $("preview-list");
    list.replaceChildren();
    for (const sentence of state.stagedPreview || []) {
      const item = document.createElement("li");
      item.textContent = sentence;
      list.append(item);
    }
    $("preview").hidden = list.children.length === 0;
  }

  // ---- Navigator, tabs, properties, status bar ------------------------------

  function searchText() {
    return $("find-anything").value.trim().toLowerCase();
  }

  function drawNavigator() {
    const list = $("object-list");
    if (!state.db) {
      list.replaceChildren();
      return;
    }
    const text = searchText();
    let db = state.db;
    if (text) {
      const has = (name) => String(name).toLowerCase().includes(text);
      db = Object.assign({}, state.db, {
        objects: (state.db.objects || []).filter((o) => has(o.name) || (o.columns || []).some((c) => has(c.name))),
        layers: (state.db.layers || []).filter((l) => has(l.table_name)),
        indexes: (state.db.indexes || []).filter((i) => has(i.name)),
        triggers: (state.db.triggers || []).filter((t) => has(t.name)),
      });
    }
    B.showObjects(list, db, (object) => pick(object), state.folded, state.object);
  }

  // The map's drawable layers; none while the map is not part of the page.
  function mapLayers() {
    if (!state.db || !state.db.geopackage || !window.CorvMap) return [];
    return (state.db.layers || []).filter((layer) => layer.geometry_column);
  }

  function docTabIs(which) {
    if (which === "map") return state.docTab === "map" && mapLayers().length > 0;
    return state.docTab === which;
  }

  function tabElement(label, icon, active, onClick, onClose) {
    const tab = document.createElement("div");
    tab.className = "doc-tab" + (active ? " active" : "");
    tab.setAttribute("role", "tab");
    tab.setAttribute("tabindex", "0");
    tab.setAttribute("aria-selected", String(active));
    const markup = window.ShellIcons && window.ShellIcons.ICONS[icon];
    if (markup) {
      const glyph = document.createElement("span");
      glyph.className = "doc-tab-icon";
      glyph.innerHTML = markup;
      tab.append(glyph);
    }
    const name = document.createElement("span");
    name.className = "doc-tab-name";
    name.textContent = label;
    tab.title = label;
    tab.append(name);
    if (onClose) {
      const close = document.createElement("button");
      close.type = "button";
      close.className = "doc-tab-close";
      close.textContent = "\u00D7";
      close.title = "Close " + label;
      close.setAttribute("aria-label", "Close " + label);
      close.addEventListener("click", (event) => {
        event.stopPropagation();
        onClose();
      });
      tab.append(close);
    }
    tab.addEventListener("click", onClick);
    tab.addEventListener("keydown", (event) => {
      // A key pressed on the close control is that control's own.
      if (event.target !== tab) return;
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        onClick();
      }
    });
    return tab;
  }

  function drawTabs() {
    const host = $("doc-tabs");
    // The strip is drawn anew: a focus inside it goes to the tab in front.
    const hadFocus = host.contains(document.activeElement);
    host.replaceChildren();
    host.hidden = !state.id;
    if (mapView) mapView.showingMap(docTabIs("map"));
    if (!state.id) return;
    const other = !docTabIs("query") && !docTabIs("map");
    if (state.open.length === 0) {
      host.append(tabElement("No table chosen", "table", other, () => {
        state.docTab = "table";
        drawTabs();
      }));
    }
    for (const name of state.open) {
      host.append(tabElement(name, "table", other && name === state.object, () => {
        state.docTab = "table";
        // A followed reference or the integrity findings are not the table's own
        // view: its tab brings that back.
        const elsewhere = (state.followed && !state.filter) || $("table-title").textContent !== name;
        if (name !== state.object || elsewhere) {
          const kept = state.kept.get(name);
          show((kept && kept.picked) || findObject(name) || name);
        } else {
          drawTabs();
        }
      }, () => closeTab(name)));
    }
    if (mapLayers().length > 0) {
      host.append(tabElement("Map", "map", docTabIs("map"), () => {
        state.docTab = "map";
        drawTabs();
        if (mapView) mapView.openMap();
      }));
    }
    if (state.console) {
      host.append(tabElement("Query", "codeBlock", docTabIs("query"), () => {
        state.docTab = "query";
        drawTabs();
      }));
    }
    $("console").hidden = !(state.console && docTabIs("query"));
    document.body.classList.toggle("query-empty", docTabIs("query") && Boolean(state.object));
    const front = host.querySelector(".doc-tab.active");
    if (hadFocus && front) front.focus();
  }

  function findObject(name) {
    return ((state.db && state.db.objects) || []).find((o) => o.name === name) || null;
  }

  function layerOf(name) {
    return ((state.db && state.db.layers) || []).find((l) => l.table_name === name && V.isSpatial(l)) || null;
  }

  function fact(list, name, value, cls) {
    const dt = document.createElement("dt");
    dt.textContent = name;
    const dd = document.createElement("dd");
    dd.textContent = value;
    if (cls) dd.className = cls;
    list.append(dt, dd);
  }

  function para(text, cls) {
    const p = document.createElement("p");
    p.className = cls || "prop-note";
    p.textContent = text;
    return p;
  }

  function drawProperties() {
    $("prop-title").textContent = "Table Properties";
    $("map-basemap").hidden = true;
    const facts = $("prop-facts");
    const body = $("prop-body");
    const tabs = document.querySelector(".prop-tabs");
    facts.replaceChildren();
    body.replaceChildren();
    for (const button of tabs.querySelectorAll("[data-prop]")) {
      const on = button.dataset.prop === state.prop;
      button.classList.toggle("active", on);
      button.setAttribute("aria-selected", String(on));
    }
    if (mapView && state.map && docTabIs("map")) {
      $("prop-title").textContent = "Map Properties";
      tabs.hidden = true;
      $("map-basemap").hidden = false;
      if (state.id) mapView.drawMapProperties(facts);
      return;
    }
    if (!state.id) {
      tabs.hidden = true;
      return;
    }
    const picked = state.picked;
    if (!picked) {
      tabs.hidden = true;
      fact(facts, "Name", state.name || "");
      fact(facts, "Type", state.db.geopackage ? "GeoPackage" : state.db.project ? "Quillet project" : "SQLite database");
      if (state.facts) fact(facts, "Size", V.fileSize(state.facts.bytes));
      body.append(para("Choose a table to see what it holds."));
      return;
    }
    tabs.hidden = false;
    const layer = layerOf(picked.name);
    fact(facts, "Name", picked.name);
    fact(facts, "Type", picked.kind === "View" ? "View" : layer ? "Spatial layer" : "Table");
    let rows = "counting";
    if (state.countFailed === picked.name) rows = "could not be counted";
    else if (totalKnown() && state.object === picked.name) rows = V.thousands(state.total);
    fact(facts, "Rows", rows, "num");
    fact(facts, "Columns", String((picked.columns || []).length), "num");
    if (layer && layer.srs_id !== null && layer.srs_id !== undefined) fact(facts, "SRS", V.srsLabel(layer));

    if (state.prop === "indexes") body.append(indexesBody(picked.name));
    else if (state.prop === "spatial") body.append(spatialBody(picked.name, layer));
    else body.append(columnsBody(picked, layer));
  }

  // Text with a break opportunity between its words, so a narrow panel wraps
  // "happened_at" after its "_" and "NVARCHAR(200)" before its "(", never inside a word.
  function breakable(text) {
    const parts = String(text).split(/(?<=[_.,-])|(?=\()/);
    return parts.flatMap((part, i) => (i < parts.length - 1 ? [part, document.createElement("wbr")] : [part]));
  }

  function columnsBody(picked, layer) {
    const table = document.createElement("table");
    table.className = "prop-columns";
    const head = table.createTHead().insertRow();
    for (const title of ["Name", "Type", "Null"]) {
      const th = document.createElement("th");
      th.textContent = title;
      head.append(th);
    }
    const body = table.createTBody();
    for (const column of picked.columns || []) {
      const row = body.insertRow();
      const name = row.insertCell();
      name.append(...breakable(column.name));
      if (column.primary_key) {
        const mark = document.createElement("span");
        mark.className = "key-mark";
        mark.title = "primary key";
        mark.textContent = "\u26BF";
        name.append(" ", mark);
      }
      if (layer && layer.geometry_column === column.name) {
        const mark = document.createElement("span");
        mark.className = "geometry-mark";
        mark.title = "geometry";
        mark.textContent = "\u25C6";
        name.append(" ", mark);
      }
      const type = row.insertCell();
      type.append(...breakable(column.declared_type || "none declared"));
      if (!column.declared_type) type.className = "muted";
      row.insertCell().textContent = column.not_null ? "No" : "Yes";
    }
    return table;
  }

  function indexesBody(name) {
    const box = document.createElement("div");
    const indexes = state.facts ? (state.facts.indexes || []).filter((i) => i.table === name) : [];
    const triggers = state.facts ? (state.facts.triggers || []).filter((t) => t.table === name) : [];
    if (indexes.length === 0 && triggers.length === 0) {
      box.append(para(state.facts ? "No indexes or triggers on this table." : "Reading the file."));
      return box;
    }
    const section = (title, items, line) => {
      if (items.length === 0) return;
      const heading = document.createElement("h3");
      heading.textContent = title;
      const list = document.createElement("ul");
      list.className = "prop-list";
      for (const item of items) {
        const entry = document.createElement("li");
        entry.textContent = line(item);
        list.append(entry);
      }
      box.append(heading, list);
    };
    section("Indexes", indexes, (i) => i.name + (i.unique ? "  unique" : ""));
    section("Triggers", triggers, (t) => t.name);
    return box;
  }

  function spatialBody(name, layer) {
    if (!layer) return para("This table is not a spatial layer.");
    const list = document.createElement("dl");
    list.className = "prop-facts";
    const label = V.srsLabel(layer);
    fact(list, "Geometry", layer.geometry_type || "not registered");
    fact(list, "Column", layer.geometry_column || "not registered");
    fact(list, "SRS", layer.srs_name && layer.srs_name !== label ? label + ", " + layer.srs_name : label);
    fact(list, "Identifier", layer.identifier || name);
    if (layer.description) fact(list, "Description", layer.description);
    return list;
  }

  function showProp(which) {
    state.prop = which;
    setPanel("properties", true);
    drawProperties();
  }

  function drawStatusBar() {
    const item = (id, text) => {
      $(id).textContent = text || "";
      $(id).hidden = !text;
    };
    const dot = $("sb-dot");
    dot.className = "";
    if (!state.id) {
      $("sb-connected").textContent = "No database open";
      for (const id of ["sb-sqlite", "sb-gpkg", "sb-rows", "sb-srs", "sb-size"]) item(id, "");
    } else {
      const readOnly = Boolean(state.db && state.db.read_only);
      dot.className = readOnly ? "read-only" : "connected";
      $("sb-connected").textContent = (readOnly ? "Read-only: " : "Connected: ") + state.name;
      const facts = state.facts;
      item("sb-sqlite", facts && facts.sqlite ? "SQLite " + facts.sqlite : "");
      item("sb-gpkg", facts && facts.geopackage ? "GeoPackage " + facts.geopackage : "");
      item("sb-size", facts ? V.fileSize(facts.bytes) : "");
      const counted = state.object && !state.followed && totalKnown();
      item("sb-rows", counted ? rowsWord(state.total) : "");
      const layer = state.object ? layerOf(state.object) : null;
      item("sb-srs", layer && layer.srs_id !== null && layer.srs_id !== undefined ? V.srsLabel(layer) : "");
    }
    drawBusy();
  }

  // The status bar's last item: what long work runs, else what slow read, else "Ready".
  function drawBusy() {
    const doing = state.busy.length > 0 ? state.busy : state.reading;
    $("status-text").textContent = doing.length > 0 ? doing[doing.length - 1] : "Ready";
  }

  // The findings and a query result are not a table: their title says what they
  // are, and the controls that work on a table step aside.
  function setGridTitle(text) {
    $("table-title").textContent = text;
    const view = text === "Integrity" ? "integrity" : text === "Query result" ? "query" : "table";
    $("grid-bar").dataset.view = view;
    $("table-kind").hidden = view !== "table" || !state.object;
  }

  // ---- Opening a file --------------------------------------------------------

  async function open() {
    /** @type {ChosenFile | null} */
    let chosen;
    try {
      chosen = await call("pick_database");
    } catch (error) {
      say(failText(error), true);
      return;
    }
    if (!chosen) return;
    const followUp = await replaceGuard("opening another database");
    if (followUp === false) return;
    if (await openById(chosen.id, false)) await followUp();
  }

  function hideFilterBar(empty) {
    $("filter-bar").hidden = true;
    if (empty) $("filter-value").value = "";
  }

  // The window moves to the file the back end just opened.
  function enterFile(info, editing) {
    closeBackstage(false);
    showRibbonTab("home");
    state.id = info.id;
    state.db = info;
    state.editing = Boolean(editing) && !info.read_only;
    forgetWaiting();
    if (revealControl) revealControl.refresh();
    state.name = info.name;
    state.object = null;
    state.picked = null;
    state.offset = 0;
    state.total = null;
    state.shown = undefined;
    state.columns = [];
    state.key = null;
    state.currentRow = null;
    state.draft = null;
    state.keys = emptyMap();
    state.findings = info.findings || [];
    state.facts = null;
    state.order = null;
    state.filter = null;
    state.followed = null;
    state.countFailed = null;
    state.viewKey = null;
    hideFilterBar(true);
    state.open = [];
    state.kept = new Map();
    state.history = [];
    state.lastSql = null;
    $("sql").value = "";
    $("sql-status").textContent = "";
    if (state.docTab === "query" || state.docTab === "map") state.docTab = "table";
    state.console = false;
    state.mapFor = null;
    state.mapLabels = emptyMap();
    state.mapClasses = emptyMap();
    $("find-anything").value = "";
    if (window.CorvTitlebar) window.CorvTitlebar.setTitle(info.name);
    $("db-name").textContent = info.name;
    $("db-head").hidden = false;
    $("db-head").classList.toggle("read-only", Boolean(info.read_only));
    $("no-db").hidden = true;
    document.body.classList.add("has-db");
    setGridTitle("Choose a table");
    $("rows").replaceChildren();
    $("status").textContent = "";
    viewSeq += 1;
    drawNavigator();
    drawTabs();
    drawStatusBar();
    drawProperties();
    if (C) C.fileChanged();
  }

  function readFacts(id) {
    call("file_facts", { id }).then(
      (facts) => {
        if (state.id !== id || !facts) return;
        state.facts = facts;
        state.db.indexes = facts.indexes || [];
        state.db.triggers = facts.triggers || [];
        drawNavigator();
        drawStatusBar();
        drawProperties();
      },
      () => {}
    );
  }

  function openingNotice(info) {
    const notes = [];
    if (info.recovered) notes.push(info.recovered);
    if (info.read_only) notes.push("Read-only: " + info.read_only + ".");
    if (info.geopackage) {
      const layers = (info.layers || []).filter((layer) => V.isSpatial(layer)).length;
      notes.push("GeoPackage, " + layers + (layers === 1 ? " layer." : " layers."));
    }
    const findings = (info.findings || []).length;
    if (findings > 0) notes.push(findings + " thing(s) to look at in Data, Integrity.");
    const unreadable = (info.objects || []).filter((object) => object.unreadable).length;
    if (unreadable > 0) {
      notes.push(unreadable === 1 ? "1 object could not be read; it is listed without columns."
        : unreadable + " objects could not be read; they are listed without columns.");
    }
    if (notes.length === 0) say("");
    else say(notes.join(" "), findings > 0 || unreadable > 0);
  }

  // A chosen file is asked for its shape first: a workspace opens its first database.
  function openById(id, editing) {
    return files ? files.openChosen(id, editing) : openDatabase(id, editing);
  }

  // Answers true once the window is on the new file, false when it did not open
  // and the screen is untouched.
  async function openDatabase(id, editing) {
    const ticket = ++openSeq;
    let moved = false;
    // The back end stops the reads of the file on screen when another opens.
    viewSeq += 1;
    countSeq += 1;
    try {
      const info = await call("open_database", { id, editing: Boolean(editing) });
      if (ticket !== openSeq) return false;
      moved = true;
      enterFile(info, editing);
      readFacts(info.id);
      openingNotice(info);
      for (const tile of ["cmd-close", "cmd-checks", "cmd-console", "cmd-export", "cmd-vacuum", "cmd-add-column", "cmd-new-table", "cmd-indexes"]) {
        enable(tile, true);
      }
      enable("cmd-layers", Boolean(info.geopackage));
      $("find-anything").disabled = false;
      state.pendingImport = false;
      state.staged = 0;
      state.stagedPreview = [];
      drawPreview();
      paint();
      return true;
    } catch (error) {
      say(failText(error), true);
      if (!moved) return false;
      try {
        paint();
      } catch (_) {
        /* the window is on the new file either way */
      }
      return true;
    }
  }

  async function closeFile() {
    if (!state.id) return;
    const followUp = await replaceGuard("closing it");
    if (followUp === false) return;
    // Closing stops the file's reads in flight; their answers are not wanted.
    viewSeq += 1;
    countSeq += 1;
    try {
      await call("close_database", { id: state.id });
    } catch (error) {
      say(failText(error), true);
      return;
    }
    state.id = null;
    await followUp();
    forgetWaiting();
    if (revealControl) revealControl.refresh();
    viewSeq += 1;
    countSeq += 1;
    state.object = null;
    state.picked = null;
    state.open = [];
    state.kept = new Map();
    state.mapFor = null;
    state.db = null;
    state.facts = null;
    state.lastSql = null;
    state.name = null;
    state.columns = [];
    state.shown = undefined;
    state.total = null;
    state.filter = null;
    state.followed = null;
    state.order = null;
    state.docTab = "table";
    state.console = false;
    hideFilterBar(true);
    if (mapView) mapView.clear();
    drawTabs();
    drawNavigator();
    drawProperties();
    $("object-list").replaceChildren();
    $("rows").replaceChildren();
    $("status").textContent = "";
    $("db-name").textContent = "";
    $("db-head").hidden = true;
    $("no-db").hidden = false;
    document.body.classList.remove("has-db");
    setGridTitle("Open a database to begin");
    say("");
    enable("cmd-close", false);
    enable("cmd-checks", false);
    enable("cmd-layers", false);
    $("find-anything").value = "";
    $("find-anything").disabled = true;
    if (window.CorvTitlebar) window.CorvTitlebar.setTitle("Quillet");
    drawStatusBar();
    drawPreview();
    if (C) C.fileChanged();
    paint();
  }

  // ---- Tables, tabs and the page on screen ------------------------------------

  function keep() {
    if (!state.object || !state.open.includes(state.object)) return;
    // A followed reference is a view of its own, not the table's.
    if (state.followed && !state.filter) return;
    state.kept.set(state.object, {
      offset: state.offset,
      total: state.total,
      order: state.order,
      filter: state.filter,
      keys: state.keys,
      picked: state.picked,
      prop: state.prop,
    });
  }

  function restore(name) {
    const kept = state.kept.get(name);
    state.offset = kept ? kept.offset : 0;
    state.total = kept ? kept.total : null;
    state.order = kept ? kept.order : null;
    state.filter = kept ? kept.filter : null;
    state.keys = kept ? kept.keys : emptyMap();
    state.picked = kept ? kept.picked : null;
    state.prop = kept ? kept.prop : "columns";
  }

  function fillFilterColumns(columns, chosen) {
    const select = $("filter-column");
    select.replaceChildren();
    for (const column of columns || []) {
      const option = document.createElement("option");
      option.value = column.name;
      option.textContent = column.name;
      select.append(option);
    }
    const names = (columns || []).map((c) => c.name);
    if (chosen !== undefined && names.includes(chosen)) select.value = chosen;
    else if (state.filter && names.includes(state.filter.column)) select.value = state.filter.column;
    else if (names.length > 0) select.value = names[0];
  }

  async function pick(object) {
    const name = object.name;
    if (state.open.includes(name) && name !== state.object) {
      show(object);
      return;
    }
    keep();
    if (!state.open.includes(name)) state.open.push(name);
    state.docTab = "table";
    state.object = name;
    state.picked = object;
    state.filter = null;
    state.order = null;
    state.followed = null;
    hideFilterBar(true);
    state.keys = emptyMap();
    const id = state.id;
    countSeq += 1;
    state.offset = 0;
    state.total = null;
    state.countFailed = null;
    // The keys are asked for with the rows, and the rows wait for them, so a
    // reference mark never arrives after the values it marks.
    const keys = call("foreign_keys", { id, table: name }).then((list) => {
      const map = emptyMap();
      for (const key of list || []) map[key.from_column] = key;
      return map;
    }, () => emptyMap());
    const drawn = load(keys);
    setGridTitle(name);
    drawNavigator();
    drawTabs();
    drawProperties();
    drawStatusBar();
    await drawn;
    // The count comes after the rows: it is a full scan of a large table.
    if (state.id === id && state.object === name) recount();
  }

  function show(object) {
    const name = typeof object === "string" ? object : object.name;
    keep();
    state.object = name;
    state.followed = null;
    restore(name);
    if (!state.picked) state.picked = typeof object === "string" ? findObject(name) : object;
    if (state.filter) {
      fillFilterColumns(state.picked && state.picked.columns, state.filter.column);
      $("filter-value").value = state.filter.value;
      $("filter-bar").hidden = false;
    } else {
      hideFilterBar(true);
    }
    countSeq += 1;
    setGridTitle(name);
    state.docTab = "table";
    drawNavigator();
    drawTabs();
    drawProperties();
    // A count dropped while another table was on screen would otherwise never come.
    const uncounted = state.total === null && !state.filter && state.countFailed !== name;
    load().then((drawn) => {
      if (drawn && uncounted && state.object === name && !state.filter) recount();
    });
    drawStatusBar();
  }

  function closeTab(name) {
    const index = state.open.indexOf(name);
    if (index < 0) return;
    state.open.splice(index, 1);
    state.kept.delete(name);
    if (name !== state.object) {
      drawTabs();
      return;
    }
    const neighbour = state.open[index] !== undefined ? state.open[index] : state.open[index - 1];
    state.object = null;
    if (neighbour !== undefined) {
      const kept = state.kept.get(neighbour);
      show((kept && kept.picked) || findObject(neighbour) || neighbour);
      return;
    }
    viewSeq += 1;
    countSeq += 1;
    state.picked = null;
    state.columns = [];
    state.filter = null;
    state.followed = null;
    state.order = null;
    state.total = null;
    state.shown = undefined;
    state.currentRow = null;
    state.draft = null;
    setGridTitle("Choose a table");
    $("rows").replaceChildren();
    hideFilterBar(true);
    drawNavigator();
    drawTabs();
    drawGridBar();
    drawPager();
    drawProperties();
    drawStatusBar();
    paint();
  }

  // Coordinate-system labels for geometry cells: the first layer of each srs number.
  function srsLabels() {
    const labels = emptyMap();
    for (const layer of (state.db && state.db.layers) || []) {
      if (layer.srs_id === null || layer.srs_id === undefined) continue;
      const number = String(layer.srs_id);
      if (!(number in labels)) labels[number] = V.srsLabel(layer);
    }
    return labels;
  }

  // The waiting work of one table, drawn where it will land.
  function waitingFor(object) {
    const edits = emptyMap();
    for (const edit of state.pendingEdits || []) {
      if (edit.table === object) edits[edit.key + NUL + edit.column] = edit.text;
    }
    const deleted = new Set((state.pendingDeletes || []).filter((d) => d.table === object).map((d) => d.key));
    const pending = (state.pendingRows || []).filter((r) => r.table === object).map((r) => r.values);
    return { edits, deleted, pending };
  }

  function onRow(row) {
    state.currentRow = row;
    paint();
  }

  function filterLiteral(filter, columns) {
    const column = (columns || []).find((c) => c.name === filter.column);
    return V.literal(filter.value, column ? column.declared_type : "");
  }

  // Reads and draws the page on screen; `keys`, when given, is the promise of a
  // newly chosen table's references. Answers whether it was drawn.
  async function load(keys) {
    if (!state.id || !state.object) return false;
    if (state.filter) {
      // The columns on screen may still be another table's when a tab brings this one back.
      const described = findObject(state.object);
      const columns = described && described.columns ? described.columns : state.columns;
      const value = filterLiteral(state.filter, columns);
      if (value.error) return false;
      return follow({ to_table: state.object, to_column: state.filter.column, value }, true);
    }
    const id = state.id;
    const object = state.object;
    const ticket = ++viewSeq;
    const order = state.order;
    try {
      const [page, references] = await Promise.all([call("read_rows", {
        id,
        object,
        offset: state.offset,
        limit: state.pageSize,
        order: order ? order.column : null,
        descending: order ? Boolean(order.descending) : false,
      }), keys]);
      if (ticket !== viewSeq) return false;
      if (references) state.keys = references;
      state.followed = null;
      state.shown = page.rows.length;
      state.columns = page.columns;
      state.key = V.keyColumn(page.columns);
      state.currentRow = null;
      state.draft = state.editing ? { values: {}, onChange: paint, onEnter: () => $("cmd-add-row").click() } : null;
      const waiting = waitingFor(object);
      const viewKey = [id, object, state.offset, state.pageSize, order ? order.column + (order.descending ? "-" : "+") : ""].join(NUL);
      // A new view starts at the top. The old grid goes first, so moving the
      // scroll position does not lay out a page of rows that is about to go.
      if (viewKey !== state.viewKey) {
        $("rows").replaceChildren();
        $("rows").scrollTop = 0;
        state.viewKey = viewKey;
        clearStandingProblem();
      }
      setGridTitle(object);
      B.showRows($("rows"), {
        columns: page.columns,
        rows: page.rows,
        key: state.editing ? state.key : null,
        keys: state.keys,
        sort: order,
        // A heading sorts the table it was drawn for, never one chosen since.
        onSort: (column, descending) => {
          if (state.id === id && state.object === object) sortBy(column, descending);
        },
        srs: srsLabels(),
        edits: waiting.edits,
        deleted: waiting.deleted,
        pending: waiting.pending,
      }, state.editing && E ? E.cellEdited : null, onRow, state.draft, follow);
      paint();
      drawStatusBar();
      return true;
    } catch (error) {
      if (ticket !== viewSeq) return false;
      $("rows").replaceChildren();
      state.shown = 0;
      say(failText(error), true);
      paint();
      return false;
    }
  }

  async function recount() {
    if (!state.id || !state.object) return;
    const id = state.id;
    const object = state.object;
    const ticket = ++countSeq;
    state.countFailed = null;
    const same = () => ticket === countSeq && state.id === id && state.object === object && !(state.followed && !state.filter);
    try {
      const total = await call("count_rows", { id, object });
      if (!same()) return;
      state.total = total;
      paint();
      drawProperties();
      drawStatusBar();
    } catch (_) {
      if (!same()) return;
      state.total = null;
      state.countFailed = object;
      drawProperties();
    }
  }

  // ---- Paging, sorting, filtering, following ---------------------------------

  function goTo(offset) {
    if (!state.object) return;
    state.offset = Math.max(0, offset);
    load();
  }

  function previousPage() {
    if (!state.object || state.followed || state.offset - state.pageSize < 0) return;
    goTo(state.offset - state.pageSize);
  }

  function nextPage() {
    if (!state.object || state.followed) return;
    goTo(state.offset + state.pageSize);
  }

  function sortBy(column, descending) {
    state.order = { column, descending: Boolean(descending) };
    state.offset = 0;
    load();
  }

  function sortTile() {
    const columns = state.columns || [];
    if (columns.length === 0) return;
    const column = state.order ? state.order.column : columns[0].name;
    sortBy(column, state.order ? !state.order.descending : false);
  }

  function showFilter(column) {
    fillFilterColumns(state.columns, column);
    $("filter-bar").hidden = false;
    $("filter-value").focus();
  }

  function filterTile() {
    if (!$("filter-bar").hidden) $("filter-bar").hidden = true;
    else showFilter();
  }

  async function applyFilter() {
    if (!state.object) return;
    const column = $("filter-column").value;
    const text = $("filter-value").value;
    const value = V.literal(text, ((state.columns || []).find((c) => c.name === column) || {}).declared_type);
    if (value.error) {
      say("Column \"" + column + "\" " + value.error.replace(/^that column /, "") + ", so \"" + text +
        "\" matches no row. Type a value of that kind, or pick another column.", true);
      return;
    }
    state.filter = { column, value: text };
    await follow({ to_table: state.object, to_column: column, value }, true);
    drawGridBar();
  }

  function showAll() {
    hideFilterBar(false);
    state.filter = null;
    if (state.object) load();
    else paint();
  }

  const asLiteral = (value) => (value && value.type === "Blob" ? { type: "Null" } : value);

  // The only way a table or column name enters SQL text the page writes.
  const quoteIdent = (name) => '"' + String(name).replaceAll('"', '""') + '"';

  // The filtered read: the rows of one table where one column holds one value.
  // It follows a reference, and it is the filter's read of the table on screen.
  async function follow(to, filtering) {
    if (!state.id) return false;
    const id = state.id;
    const value = asLiteral(to.value);
    if (!filtering) {
      keep();
      state.filter = null;
      hideFilterBar(true);
    }
    const ticket = ++viewSeq;
    try {
      const page = await call("follow_key", { id, table: to.to_table, column: to.to_column, value, limit: V.PAGE });
      if (ticket !== viewSeq) return false;
      state.object = to.to_table;
      state.columns = page.columns;
      state.offset = 0;
      state.total = filtering ? state.total : null;
      state.shown = page.rows.length;
      state.key = V.keyColumn(page.columns);
      state.currentRow = null;
      state.draft = null;
      // A filter keeps the table's reference list for when it is lifted.
      if (!filtering) state.keys = emptyMap();
      $("rows").replaceChildren();
      $("rows").scrollTop = 0;
      B.showRows($("rows"), { columns: page.columns, rows: page.rows, key: null, keys: emptyMap(), sort: null, srs: srsLabels() },
        null, null, null, null);
      state.viewKey = null;
      setGridTitle(to.to_table);
      const valueText = value && value.type !== "Null" ? V.display(value).text : "";
      // A full page may not be all of them: say so rather than give a count.
      const count = page.rows.length >= V.PAGE ? "The first " + page.rows.length + " rows" : page.rows.length + " row(s)";
      state.followed = count + " where " + to.to_column + " is " + valueText +
        ". This is a filtered view: choose the table again for all of it.";
      clearStandingProblem();
      paint();
      drawTabs();
      drawNavigator();
      drawStatusBar();
      return true;
    } catch (error) {
      if (ticket !== viewSeq) return false;
      say(failText(error), true);
      return false;
    }
  }

  // ---- Integrity -------------------------------------------------------------

  async function integrity() {
    if (!state.id) return;
    const id = state.id;
    viewSeq += 1;
    setGridTitle("Integrity");
    $("rows").replaceChildren();
    $("status").textContent = "Checking the file...";
    let found = [];
    let unchecked = null;
    try {
      found = await call("check_integrity", { id });
    } catch (error) {
      unchecked = failText(error);
    }
    if (state.id !== id || $("table-title").textContent !== "Integrity") return;
    B.showFindings($("rows"), state.findings.concat(found || []), unchecked);
    $("status").textContent = "";
  }

  // ---- Panels, ribbon and File page ------------------------------------------

  function setPanel(which, on) {
    state.panels[which] = on;
    const pane = which === "navigator" ? "objects" : "properties";
    $(pane).hidden = !on;
    $(pane + "-handle").hidden = !on;
    $(which === "navigator" ? "view-navigator" : "view-properties").setAttribute("aria-pressed", String(on));
    if (mapView) mapView.fitMap();
  }

  // The choice lasts for this run only: nothing of it is stored, so each start is light.
  function setTheme(dark) {
    document.documentElement.setAttribute("data-theme", dark ? "dark" : "light");
    $("view-theme").setAttribute("aria-pressed", String(dark));
  }

  function showRibbonTab(name) {
    for (const tab of document.querySelectorAll(".ribbon-tab")) {
      const on = tab.dataset.tab === name;
      tab.classList.toggle("active", on);
      tab.setAttribute("aria-selected", String(on));
    }
    for (const panel of document.querySelectorAll(".ribbon-panel")) panel.classList.toggle("active", panel.dataset.tab === name);
  }

  function activeRibbonTab() {
    const active = document.querySelector(".ribbon-tab.active");
    return active ? active.dataset.tab : "home";
  }

  function backstageUp() {
    return !$("backstage").classList.contains("hidden");
  }

  function openBackstage() {
    if (!backstageUp()) backstageReturn = activeRibbonTab();
    for (const tab of document.querySelectorAll(".ribbon-tab")) {
      tab.classList.remove("active");
      tab.setAttribute("aria-selected", "false");
    }
    $("backstage").classList.remove("hidden");
    document.body.classList.add("backstage-up");
    showBackstagePage("open");
    readRecent();
    if (revealControl) revealControl.refresh();
  }

  function closeBackstage(bringBack) {
    if (!backstageUp()) return;
    $("backstage").classList.add("hidden");
    document.body.classList.remove("backstage-up");
    if (bringBack) showRibbonTab(backstageReturn || "home");
    backstageReturn = null;
    if (revealControl) revealControl.refresh();
  }

  function showBackstagePage(name) {
    for (const item of document.querySelectorAll(".backstage-item")) item.classList.toggle("active", item.dataset.page === name);
    for (const page of document.querySelectorAll(".backstage-page")) page.hidden = page.dataset.page !== name;
    if (name === "about" && window.CorvAbout && typeof window.CorvAbout.fill === "function") window.CorvAbout.fill($("about-body"));
  }

  function openedText(opened) {
    const when = new Date(opened);
    if (!opened || Number.isNaN(when.getTime())) return "";
    return when.toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
  }

  async function readRecent() {
    /** @type {RecentDatabase[]} */
    let entries;
    try {
      entries = (await call("recent_databases")) || [];
    } catch (_) {
      entries = [];
    }
    const list = $("recent-list");
    list.replaceChildren();
    if (entries.length === 0) {
      list.append(para("Databases you open appear here.", "recent-empty"));
      return;
    }
    for (const entry of entries) {
      const button = document.createElement("button");
      button.type = "button";
      button.className = "recent-entry";
      const name = document.createElement("span");
      name.className = "recent-name";
      name.textContent = entry.name;
      button.append(name);
      const when = openedText(entry.opened);
      if (when) {
        const time = document.createElement("span");
        time.className = "recent-when";
        time.textContent = when;
        button.append(time);
      }
      if (entry.place) {
        const place = document.createElement("span");
        place.className = "recent-place";
        place.textContent = entry.place;
        button.append(place);
      }
      button.addEventListener("click", () => openRecent(entry.key));
      list.append(button);
    }
  }

  async function openRecent(key) {
    /** @type {ChosenFile} */
    let chosen;
    try {
      chosen = await call("open_recent_database", { key });
    } catch (error) {
      say(failText(error), true);
      return;
    }
    const followUp = await replaceGuard("opening another database");
    if (followUp === false) return;
    if (await openById(chosen.id, false)) await followUp();
  }

  // Every element carrying an icon name gets the drawing before its words.
  function applyIcons() {
    const icons = window.ShellIcons || window.Icons;
    if (!icons) return;
    for (const element of document.querySelectorAll("[data-icon]")) {
      const markup = icons.ICONS[element.dataset.icon];
      if (!markup) continue;
      if (element.tagName === "SPAN") {
        element.innerHTML = markup;
        continue;
      }
      if (!element.hasAttribute("title")) {
        const words = /** @type {HTMLElement} */ (element.cloneNode(true));
        for (const br of words.querySelectorAll("br")) br.replaceWith(" ");
        const title = words.textContent.replace(/\s+/g, " ").trim();
        if (title) element.setAttribute("title", title);
      }
      const span = document.createElement("span");
      span.className = "tile-label";
      span.append(...element.childNodes);
      element.replaceChildren(span);
      element.insertAdjacentHTML("afterbegin", markup);
    }
  }

  // ---- Wiring ----------------------------------------------------------------

  function on(id, event, handler) {
    const element = $(id);
    if (element) element.addEventListener(event, handler);
  }

  function wire() {
    Object.assign(actions, {
      "cmd-close": closeFile,
      "cmd-checks": integrity,
      "cmd-indexes": () => showProp("indexes"),
      "cmd-columns": () => showProp("columns"),
      "cmd-triggers": () => showProp("indexes"),
      "cmd-layers": () => {
        state.folded.layers = false;
        drawNavigator();
        showProp("spatial");
      },
      "cmd-filter": filterTile,
      "cmd-sort": sortTile,
      "cmd-clear-filter": showAll,
      "cmd-prev": previousPage,
      "cmd-next": nextPage,
    });
    if (files) Object.assign(actions, { "cmd-new": files.newProject, "cmd-save-sqlite": files.saveAsSqlite });
    if (mapView) Object.assign(actions, mapView.actions);
    for (const id of Object.keys(actions)) on(id, "click", () => actions[id]());
    for (const [main, copies] of Object.entries(COPIES)) {
      for (const copy of copies) on(copy, "click", () => $(main).click());
    }

    on("cmd-open", "click", open);
    on("no-db-open", "click", open);
    on("no-db-new", "click", () => $("cmd-new").click());
    on("cmd-refresh", "click", () => {
      if (state.object) load();
    });
    on("page-first", "click", () => goTo(0));
    on("page-numbers", "click", (event) => {
      const button = event.target instanceof Element ? event.target.closest("[data-page]") : null;
      if (button) goTo((Number(button.dataset.page) - 1) * state.pageSize);
    });
    on("page-size", "change", () => {
      const size = Number($("page-size").value);
      state.pageSize = Number.isFinite(size) && size > 0 ? size : 100;
      goTo(0);
    });
    on("filter-bar", "submit", (event) => {
      event.preventDefault();
      applyFilter();
    });
    on("filter-off", "click", showAll);
    on("banner-close", "click", () => say(""));

    for (const button of document.querySelectorAll(".prop-tabs [data-prop]")) {
      button.addEventListener("click", () => showProp(button.dataset.prop));
    }
    on("view-navigator", "click", () => setPanel("navigator", !state.panels.navigator));
    on("view-properties", "click", () => {
      setPanel("properties", !state.panels.properties);
      if (state.panels.properties) drawProperties();
    });
    on("view-theme", "click", () => setTheme(document.documentElement.getAttribute("data-theme") !== "dark"));

    for (const tab of document.querySelectorAll(".ribbon-tab")) {
      tab.addEventListener("click", () => {
        if (tab.dataset.tab === "file") {
          openBackstage();
          return;
        }
        closeBackstage(false);
        showRibbonTab(tab.dataset.tab);
      });
    }
    on("backstage-back", "click", () => closeBackstage(true));
    for (const item of document.querySelectorAll(".backstage-item")) {
      item.addEventListener("click", () => showBackstagePage(item.dataset.page));
    }

    on("find-anything", "input", () => {
      if (state.db) drawNavigator();
    });

    document.addEventListener("keydown", (event) => {
      const search = $("find-anything");
      if ((event.ctrlKey || event.metaKey) && !event.altKey && (event.key === "k" || event.key === "K")) {
        if (search.disabled) return;
        event.preventDefault();
        search.focus();
        search.select();
        return;
      }
      if (event.key === "Escape" && backstageUp() && !event.defaultPrevented) {
        event.preventDefault();
        closeBackstage(true);
      }
    });

    if (window.Panes) {
      window.Panes.resizable({ handle: $("objects-handle"), variable: "--pane-objects", key: "quillet.objects", min: 180, max: 560, initial: 268 });
      window.Panes.resizable({ handle: $("properties-handle"), variable: "--pane-properties", key: "quillet.properties", min: 220, max: 600, initial: 280, edge: "end" });
    }
  }

  // ---- Start -----------------------------------------------------------------

  setTheme(false);
  applyIcons();
  // The flows that live in scripts of their own get the controller's spine.
  const flows = {
    state, call, say, failText, paint, load, recount, enable, applyWaiting, readFacts, quoteIdent,
    drawTabs, drawNavigator, drawProperties, drawStatusBar, setGridTitle, srsLabels, sortBy, showFilter, showAll,
    showProp, hideFilterBar: () => hideFilterBar(true),
    takeGrid: () => {
      viewSeq += 1;
      countSeq += 1;
    },
  };
  for (const flow of [E, C]) if (flow) Object.assign(actions, flow.attach(flows));
  if (window.QuilletPageMenu) window.QuilletPageMenu.attach(flows);
  if (window.QuilletMapView && window.CorvMap) {
    mapView = window.QuilletMapView.attach({
      state, call, enable, mapLayers, drawProperties, pick, follow, drawGridBar, findObject, setPanel,
      keyColumn: V.keyColumn,
      display: V.display,
    });
    const fit = () => mapView.fitMap();
    if (window.ResizeObserver) {
      const watch = new ResizeObserver(fit);
      watch.observe($("workspace"));
      watch.observe($("properties"));
    }
    window.addEventListener("resize", fit);
  }
  // CSV import and export live in a script of their own.
  if (window.QuilletTransfer) {
    Object.assign(actions, window.QuilletTransfer.attach({ state, call, say, failText, paint, mapLayers }));
  }
  wire();
  setPanel("navigator", true);
  setPanel("properties", true);
  drawTabs();
  drawStatusBar();
  drawProperties();
  drawGridBar();
  paint();
  enable("cmd-new", true);
  $("no-db-new").disabled = $("cmd-new").disabled;
  sayWhyEverywhere();
  if (window.CorvReveal && typeof window.CorvReveal.mount === "function") {
    revealControl = window.CorvReveal.mount({
      nav: document.querySelector(".backstage-side"),
      panel: $("backstage"),
      enabled: () => Boolean(state.id),
      reveal: () => window.__DESKTOP__.invoke("reveal_in_folder", { id: state.id }),
      say: (text) => say(text, true),
    });
  }
  if (window.CorvRibbonCollapse && typeof window.CorvRibbonCollapse.init === "function") {
    window.CorvRibbonCollapse.init({ storageKey: "quillet.ribbonCollapsed" });
  }
  if (window.__DESKTOP__ && window.__DESKTOP__.loopback) guardTheTab();
  else if (files) files.openLaunchFile();

  // A browser tab can be reloaded or closed under waiting work: the browser asks
  // first, and a page that loads anew drops what the page before it left waiting
  // (it cannot show it) and says so, after the launch file opened so that its notice
  // stays. The page before it is told it was taken over, and does nothing more.
  function guardTheTab() {
    window.addEventListener("beforeunload", (event) => {
      if (!(state.staged > 0 || state.pendingImport)) return;
      event.preventDefault();
      event.returnValue = "";
    });
    window.addEventListener("desktop-taken-over", (event) => {
      const text = String(/** @type {CustomEvent} */ (event).detail);
      // The page that took over dropped this one's waiting work: none is shown as waiting,
      // and the sentence stands where the rows were.
      forgetWaiting();
      drawPreview();
      paint();
      $("rows").replaceChildren(para(text));
      say(text, true);
      if (!window.QuilletQuestion) return;
      window.QuilletQuestion.ask({
        title: "Opened in another tab",
        text,
        answers: [{ label: "Load again", value: "load", className: "cv-close-guard-save" }],
        cancel: "stay",
        focus: "load",
        className: "taken-over",
      }).then((answer) => {
        if (answer === "load") window.location.reload();
      });
    });
    const dropped = window.__DESKTOP__.dropped || Promise.resolve([]);
    const launched = files ? files.openLaunchFile() : Promise.resolve(false);
    Promise.all([dropped, launched.catch(() => false)])
      .then(([names]) => {
        if (!Array.isArray(names) || names.length === 0) return;
        say("The page was loaded again, so the work waiting in " + names.join(", ") + " was dropped. Nothing of it was applied.");
      })
      .catch(() => {});
  }
})();
