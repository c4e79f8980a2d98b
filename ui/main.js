// The page controller. It runs last, when every other script has set itself up:
// it holds the page's whole memory (`state`), its only road to the back end
// (`call`), its only banner (`say`), opens and closes files, and wires the flows
// together: the tiles (tiles.js), what surrounds the grid (navigator.js) and browsing
// a table (table.js) are handed the spine they need. The page never holds a path of
// an open file, only the id it was given.

/**
 * A row the draft line or a staged edit marks in the grid.
 * @typedef {{ table: string, values: Record<string, string> }} PendingRow
 * @typedef {{ table: string, key: string, column: string, text: string, replaced?: PendingEdit }} PendingEdit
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
 * @property {CurrentRow | null} currentRow the row picked in the grid on screen, by its key
 * @property {boolean} console
 * @property {DraftRow | null} draft the new-row line of the grid on screen
 * @property {KeysByColumn} keys
 * @property {string | null} lastSql
 * @property {HistoryEntry[]} history
 * @property {boolean} pendingImport
 * @property {string[]} busy what long work runs, the newest last, for the status bar
 * @property {string[]} reading what slow read runs, the newest last, for the status bar
 * @property {number} sending the file's writes queued or on their way (inTurn), which count as waiting
 * @property {string | null} opening what replaces or closes the file on screen, while it does ("Opening …"):
 *   the file takes no change meanwhile
 * @property {{ sentence: string, status: string } | null} stopped set once the tab can do nothing more: taken
 *   over by a newer tab, or its program has ended
 * @property {string | null} sessionless why the tab changes nothing, when it could not begin a session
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
  const { $, failText, shownName, quoteIdent, newest, inTurn, steadyUnderPress, modalOpen, stoppedRead } =
    window.QuilletCommon;
  const NOTICE_MS = 10000;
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
    busy: [], // what long work is running, the newest last (LONG_WORK)
    reading: [], // what slow read is running, the newest last (slowRead)
    sending: 0,
    opening: null,
    stopped: null,
    sessionless: null,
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

  // Only the newest answer of each read is drawn (the table's reads keep tickets of
  // their own): an open overtaken by a later one, the file's facts, the Recent list.
  // An open takes its ticket as it begins; the file flows (files.js) share it, from the
  // shape of the file chosen on.
  const opens = newest();
  const facts = newest();
  const recent = newest();
  // Of two Recent entries clicked before the first answered, the one clicked last opens.
  const recentPicks = newest();
  // The file's writes, one at a time in the order made. What is on its way counts as
  // waiting for the tiles, Take back and the questions.
  const writes = inTurn(() => {
    state.sending = writes.pending();
    paint();
  });
  // A press on an entry of the Recent list holds it still until it has made its click.
  const drawRecent = steadyUnderPress($("recent-list"), drawRecentNow);

  // ---- The spine -------------------------------------------------------------

  // What the flows that live in scripts of their own are handed: the controller's own
  // functions, and each script's as it attaches. A flow looks a function up when it
  // needs it, so the scripts may call one another whatever their order here.
  /** @type {Spine} */
  const spine = /** @type {Spine} */ (
    /** @type {unknown} */ ({
      state,
      call,
      say,
      failText,
      quoteIdent,
      paint,
      drawChrome,
      redraw,
      applyWaiting,
      inTurn: queueWrite,
      writesSettled: () => writes.idle(),
      runningWrite,
      resetWaitingWork,
      readFacts,
      clearStandingProblem,
      setPanel,
      mapView: () => mapView,
      cellEdited: E ? E.cellEdited : null,
    })
  );
  const tiles = window.QuilletTiles.attach(spine);
  spine.enable = tiles.enable;
  const view = window.QuilletNavigator.attach(spine);
  const table = window.QuilletTable.attach(spine);
  Object.assign(spine, {
    drawNavigator: view.drawNavigator,
    drawTabs: view.drawTabs,
    drawProperties: view.drawProperties,
    drawStatusBar: view.drawStatusBar,
    setGridTitle: view.setGridTitle,
    showProp: view.showProp,
    mapLayers: view.mapLayers,
    docTabIs: view.docTabIs,
    findObject: view.findObject,
    pick: table.pick,
    show: table.show,
    closeTab: table.closeTab,
    totalKnown: table.totalKnown,
    rowsWord: table.rowsWord,
    load: table.load,
    recount: table.recount,
    srsLabels: table.srsLabels,
    sortBy: table.sortBy,
    showFilter: table.showFilter,
    showAll: table.showAll,
    hideFilterBar: () => table.hideFilterBar(true),
    takeGrid: table.dropReads,
    markWaiting: table.markWaiting,
    chosenColumns: table.chosenColumns,
    gridUntouched: table.gridUntouched,
    following: table.following,
  });

  // ---- Bridge and notices ----------------------------------------------------

  // The staged changes, counted as a sentence counts them.
  const stagedChanges = () => (state.staged === 1 ? "1 change" : state.staged + " changes");

  // Work that takes a while. While it runs, the status bar's last item says what it is
  // doing, and the tiles that would start it again or change what it works on wait for
  // it (BUSY_TILES), so one press gives one result.
  /** @type {Partial<Record<CommandName, () => string>>} */
  const LONG_WORK = {
    apply_changes: () => "Applying " + stagedChanges(),
    apply_import: () => "Importing into " + shownName(state.name),
    plan_import: () => "Reading the CSV file",
    plan_import_new: () => "Reading the CSV file",
    plan_import_matched: () => "Planning the import",
    plan_import_held_new: () => "Planning the import",
    export_csv: () => "Exporting to CSV",
    save_as_sqlite: () => "Saving a copy of " + shownName(state.name),
    save_workspace: () => "Saving the workspace",
    check_integrity: () => "Checking the file",
  };

  // A command that asks for a file first shows its work only once a file is chosen:
  // each waits here for the window's word that its dialog was answered.
  /** @type {Array<() => void>} */
  const waitingForChoice = [];
  // The calls sent and not answered yet, and what waits for them all to be answered.
  let inFlight = 0;
  /** @type {Array<() => void>} */
  const whenIdle = [];
  window.addEventListener("desktop-dialog-answered", () => {
    const next = waitingForChoice.shift();
    if (next) next();
  });

  // Work that writes to the file: what it is, for the close question (closing ends the
  // program, and the write's transaction with it); once it has written, the counts
  // remembered of the file's tables are forgotten; once it ends, the file's size and
  // facts are read again.
  const STOPPED = ". Closing now stops it, and nothing of it is written.";
  /** @type {Partial<Record<CommandName, () => string>>} */
  const WRITES = {
    apply_changes: () => "Quillet is still applying " + stagedChanges() + " to " + shownName(state.name) + STOPPED,
    apply_import: () => "Quillet is still importing into " + shownName(state.name) + STOPPED,
  };
  /** @type {RunningWrite[]} */
  const writing = [];

  /**
   * @template {CommandName} K
   * @param {K} name
   * @param {CommandArgs[K]} [args]
   * @returns {Promise<CommandResults[K]>}
   */
  function call(name, args) {
    const desktop = window.__DESKTOP__;
    if (!desktop || typeof desktop.invoke !== "function") {
      return Promise.reject(new Error("this page is not running inside Quillet"));
    }
    // A tab that can do nothing more asks nothing, and a failure it meets after that
    // is not drawn: no flow then shows a state (no rows, no count) that is not the tab's.
    // What it asked before goes on and answers as it truly went.
    const never = () => /** @type {Promise<CommandResults[K]>} */ (new Promise(() => {}));
    if (state.stopped) return never();
    try {
      // The back end's answer to this command, as its table says.
      const raw = /** @type {Promise<CommandResults[K]>} */ (
        Promise.resolve(desktop.invoke(name, args === undefined ? {} : args))
      );
      const dialogs = window.QuilletFileDialog;
      const asks = Boolean(dialogs && dialogs.ASKS_FOR_FILE.includes(name));
      const write = WRITES[name];
      if (write) watchWrite(write(), raw, /** @type {{ id: string }} */ (args).id);
      const long = LONG_WORK[name];
      const text = long ? long() : slowRead(name, args);
      let settled = false;
      let shown = false;
      const show = () => {
        if (settled || shown || !text) return;
        shown = true;
        const list = long ? state.busy : state.reading;
        list.push(text);
        drawHolds();
      };
      inFlight += 1;
      const done = () => {
        inFlight -= 1;
        settled = true;
        const at = waitingForChoice.indexOf(show);
        if (at >= 0) waitingForChoice.splice(at, 1);
        if (shown) {
          const list = long ? state.busy : state.reading;
          list.splice(list.indexOf(text), 1);
          drawHolds();
        }
        if (inFlight === 0) for (const idle of whenIdle.splice(0)) idle();
      };
      // A command that asks for a file shows its work once a file is chosen.
      if (desktop.loopback && dialogs && asks) dialogs.serve(raw, show);
      else if (asks) waitingForChoice.push(show);
      else show();
      raw.then(done, done);
      return raw.catch((error) => {
        if (state.stopped) return never();
        throw error;
      });
    } catch (error) {
      return Promise.reject(error);
    }
  }

  // `done` settles a turn after the answer, once the caller has taken it into `state`,
  // so whoever waits for it sees what still waits after the write.
  function watchWrite(text, answer, id) {
    // Before its caller takes the answer, so a count the caller asks for then is kept.
    answer.then(
      () => table.forgetCounts(id),
      () => {},
    );
    const afterTurn = () => new Promise((resolve) => setTimeout(resolve, 0));
    const work = { text, done: answer.then(afterTurn, afterTurn) };
    writing.push(work);
    work.done.then(() => {
      writing.splice(writing.indexOf(work), 1);
      if (id) readFacts(id);
    });
  }

  function runningWrite() {
    return writing[0] || null;
  }

  /**
   * A turn of the file's writes: sent once every write made before it has answered.
   * @template T
   * @param {() => Promise<T>} turn
   * @returns {Promise<T>}
   */
  function queueWrite(turn) {
    const answer = writes.run(turn);
    state.sending = writes.pending();
    paint();
    return answer;
  }

  // A sorted page of a large table can take a while: the status bar says so, and holds
  // nothing back.
  const slowRead = (name, args) => {
    const order = args && /** @type {{ order?: string | null, object?: string }} */ (args);
    return name === "read_rows" && order && order.order ? "Sorting " + order.object + " by " + order.order : "";
  };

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
      bannerTimer = setTimeout(
        () => {
          bannerTimer = null;
          banner.hidden = true;
        },
        ms === undefined ? NOTICE_MS : ms,
      );
    }
  }

  // A problem stays until closed or replaced; a new view on screen replaces it,
  // so an old failure never sits over the grid for good.
  function clearStandingProblem() {
    if (!$("banner").hidden && $("banner").classList.contains("problem")) say("");
  }

  // The page's memory of the waiting work: the staged edits with their marks and
  // their sentences, and the held import. Called once the back end no longer holds
  // that part (applied, discarded, or dropped with its file); it draws nothing.
  /** @param {WaitingWorkPart} part */
  function resetWaitingWork(part) {
    if (part !== "held") {
      state.pendingRows = [];
      state.pendingEdits = [];
      state.pendingDeletes = [];
      state.staged = 0;
      state.stagedPreview = [];
      state.stagedSql = [];
    }
    if (part !== "staged") state.pendingImport = false;
  }

  // In its turn: after every change made before it, so it writes them all.
  async function applyWaiting() {
    const id = state.id;
    // Waiting work is always an open file's.
    if (!id) return true;
    try {
      await queueWrite(async () => {
        if (state.staged > 0) {
          await call("apply_changes", { id });
          resetWaitingWork("staged");
        }
        if (state.pendingImport) {
          await call("apply_import", { id });
          resetWaitingWork("held");
        }
      });
      // Written: what comes next may leave this file on screen (a dialog cancelled),
      // so the list goes and the rows and count are read again.
      drawPreview();
      paint();
      if (state.object && state.id === id) {
        table.load().then((drawn) => {
          if (drawn && !table.totalKnown()) table.recount();
        });
      }
      return true;
    } catch (error) {
      say(failText(error), true);
      // A held import's sentence is drawn by its plan, not kept with the staged ones:
      // redrawing the staged list would take it off while the import still waits.
      if (!state.pendingImport) drawPreview();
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
    // Every change made before the question is counted in it: the writes on their way
    // are answered first, and a write still running settles.
    await writes.idle();
    while (writing.length > 0) await writing[0].done;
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
    return () =>
      queueWrite(async () => {
        try {
          if (hadImport) await call("discard_import", { id });
          if (hadStaged) await call("discard_changes", { id });
        } catch (error) {
          say(failText(error), true);
        }
      });
  }

  async function saveBeforeUpdate() {
    // Held from the question until what it asked about is written or dropped: a change
    // made meanwhile would be counted in neither.
    const followUp = await holdFile("Installing the update\u2026", async () => {
      const asked = await replaceGuard("installing the update");
      if (asked === false) return false;
      await asked();
      resetWaitingWork("all");
      return true;
    });
    if (followUp === false) {
      if (guardRefused) throw new Error("the changes waiting in this window could not be saved");
      throw Object.assign(new Error("the update was put off, so the changes waiting in this window are kept"), {
        kept: true,
      });
    }
    drawPreview();
    paint();
    if (state.object && (await table.load()) && !table.totalKnown()) table.recount();
  }

  window.Quillet = Object.freeze({
    toast: (message, kind, ms) => say(message, kind === "error", ms),
    noticeMs: NOTICE_MS,
    saveBeforeUpdate,
  });

  const files = window.QuilletFiles
    ? window.QuilletFiles.connect({
        call,
        say,
        failText,
        replaceGuard,
        holdFile,
        openDatabase,
        opens,
        leaveFilePage: () => {
          closeBackstage(false);
          showRibbonTab("home");
        },
        fileId: () => state.id,
        fileName: () => state.name,
        waiting: () => ({ staged: state.staged, held: state.pendingImport }),
        setHistory: (statements) => {
          state.history = statements;
        },
      })
    : null;

  // ---- Redrawing after a change ----------------------------------------------

  // The status line, the tiles, the grid bar and the pager: what the rows on screen and
  // the waiting work decide. Cheap enough for every key typed into the draft row.
  function paint() {
    table.drawStatusLine();
    tiles.drawTiles();
    table.drawGridBar();
    table.drawPager();
    drawHolds();
  }

  // What surrounds the grid: the document tabs, the properties and the status bar.
  function drawChrome() {
    view.drawTabs();
    view.drawProperties();
    view.drawStatusBar();
  }

  // Everything drawn from the state but the navigator (drawn where the file's list,
  // the search or the table on screen changes) and the grid itself.
  function redraw() {
    paint();
    drawChrome();
  }

  // Long work holds its tiles and shows in the status bar; nothing else is redrawn, as a
  // read may be on its way to the grid.
  function drawHolds() {
    tiles.holdForBusy();
    view.drawBusy();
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

  // ---- Opening a file --------------------------------------------------------

  // What replaces or closes the file on screen, while it does.
  /** @type {string[]} */
  const holding = [];

  // From the moment another file is asked for, or this one is to close, until that is
  // done or failed, the file on screen takes no change: its changing tiles wait and say
  // why, its grid is held, and a change that reaches it anyway is refused. The question
  // asked before the file goes therefore counts every change there is.
  /**
   * @template T
   * @param {string} doing what the status bar says meanwhile
   * @param {() => Promise<T>} work
   * @returns {Promise<T>}
   */
  async function holdFile(doing, work) {
    holding.push(doing);
    state.busy.push(doing);
    state.opening = doing;
    table.holdFile(true);
    paint();
    try {
      return await work();
    } finally {
      holding.splice(holding.indexOf(doing), 1);
      const at = state.busy.indexOf(doing);
      if (at >= 0) state.busy.splice(at, 1);
      state.opening = holding.length > 0 ? holding[holding.length - 1] : null;
      table.holdFile(holding.length > 0);
      paint();
    }
  }

  // Asks before the file on screen gives way to `chosen`, and opens it: answers the
  // guard's follow-up once the new file is on screen, else null.
  /** @param {ChosenFile} chosen */
  function replaceWith(chosen) {
    return holdFile("Opening " + shownName(chosen.name) + "\u2026", async () => {
      const followUp = await replaceGuard("opening another database");
      if (followUp === false) return null;
      return (await openById(chosen.id, false)) ? followUp : null;
    });
  }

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
    const followUp = await replaceWith(chosen);
    if (followUp) await followUp();
  }

  // The window moves to the file the back end just opened.
  function enterFile(info, editing) {
    closeBackstage(false);
    showRibbonTab("home");
    state.id = info.id;
    state.db = info;
    state.editing = Boolean(editing) && !info.read_only;
    resetWaitingWork("all");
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
    table.hideFilterBar(true);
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
    if (window.CorvTitlebar) window.CorvTitlebar.setTitle(shownName(info.name));
    $("db-name").textContent = shownName(info.name);
    $("db-head").hidden = false;
    $("db-head").classList.toggle("read-only", Boolean(info.read_only));
    $("no-db").hidden = true;
    document.body.classList.add("has-db");
    view.setGridTitle("Choose a table");
    $("rows").replaceChildren();
    $("status").textContent = "";
    table.dropView();
    view.drawNavigator();
    drawChrome();
    if (C) C.fileChanged();
  }

  function readFacts(id) {
    const current = facts.take();
    call("file_facts", { id }).then(
      (answer) => {
        if (!current() || state.id !== id || !answer || !state.db) return;
        state.facts = answer;
        state.db.indexes = answer.indexes || [];
        state.db.triggers = answer.triggers || [];
        view.drawNavigator();
        drawChrome();
      },
      () => {},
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
      notes.push(
        unreadable === 1
          ? "1 object could not be read; it is listed without columns."
          : unreadable + " objects could not be read; they are listed without columns.",
      );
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
    const current = opens.take();
    let moved = false;
    // The file on screen stays, and its reads are drawn, until the new one is open.
    try {
      const info = await call("open_database", { id, editing: Boolean(editing) });
      if (!current()) return false;
      moved = true;
      enterFile(info, editing);
      readFacts(info.id);
      openingNotice(info);
      for (const tile of [
        "cmd-close",
        "cmd-checks",
        "cmd-console",
        "cmd-export",
        "cmd-vacuum",
        "cmd-add-column",
        "cmd-new-table",
        "cmd-indexes",
      ]) {
        tiles.enable(tile, true);
      }
      tiles.enable("cmd-layers", Boolean(info.geopackage));
      $("find-anything").disabled = false;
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
    const id = state.id;
    /** @type {"kept" | "failed" | (() => Promise<void>)} */
    const closed = await holdFile("Closing " + shownName(state.name) + "\u2026", async () => {
      const followUp = await replaceGuard("closing it");
      if (followUp === false) return "kept";
      // Closing stops the file's reads in flight; their answers are not wanted.
      table.dropReads();
      try {
        await call("close_database", { id });
      } catch (error) {
        say(failText(error), true);
        return "failed";
      }
      state.id = null;
      return followUp;
    });
    if (closed === "kept") return;
    if (closed === "failed") {
      // The file stays: what it showed is read again, as the reads were stopped.
      if (state.id === id && state.object && (await table.load()) && !table.totalKnown()) table.recount();
      return;
    }
    await closed();
    resetWaitingWork("all");
    if (revealControl) revealControl.refresh();
    table.dropReads();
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
    table.hideFilterBar(true);
    if (mapView) mapView.clear();
    view.drawNavigator();
    $("object-list").replaceChildren();
    $("rows").replaceChildren();
    $("status").textContent = "";
    $("db-name").textContent = "";
    $("db-head").hidden = true;
    $("no-db").hidden = false;
    document.body.classList.remove("has-db");
    view.setGridTitle("Open a database to begin");
    say("");
    tiles.enable("cmd-close", false);
    tiles.enable("cmd-checks", false);
    tiles.enable("cmd-layers", false);
    $("find-anything").value = "";
    $("find-anything").disabled = true;
    if (window.CorvTitlebar) window.CorvTitlebar.setTitle("Quillet");
    drawPreview();
    if (C) C.fileChanged();
    redraw();
  }

  // ---- Integrity -------------------------------------------------------------

  async function integrity() {
    if (!state.id) return;
    const id = state.id;
    const current = table.claimGrid();
    view.setGridTitle("Integrity");
    $("rows").replaceChildren();
    $("status").textContent = "Checking the file...";
    let found = [];
    let unchecked = null;
    try {
      found = await call("check_integrity", { id });
    } catch (error) {
      // Stopped as the file closed or a newer tab took over: nobody waits for it.
      if (stoppedRead(error)) return;
      unchecked = failText(error);
    }
    // A table, a query or another check took the grid meanwhile.
    if (!current() || state.id !== id) return;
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
    for (const panel of document.querySelectorAll(".ribbon-panel"))
      panel.classList.toggle("active", panel.dataset.tab === name);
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
    for (const item of document.querySelectorAll(".backstage-item"))
      item.classList.toggle("active", item.dataset.page === name);
    for (const page of document.querySelectorAll(".backstage-page")) page.hidden = page.dataset.page !== name;
    if (name === "about" && window.CorvAbout && typeof window.CorvAbout.fill === "function")
      window.CorvAbout.fill($("about-body"));
  }

  function openedText(opened) {
    const when = new Date(opened);
    if (!opened || Number.isNaN(when.getTime())) return "";
    return when.toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
  }

  async function readRecent() {
    const current = recent.take();
    /** @type {RecentDatabase[]} */
    let entries;
    try {
      entries = (await call("recent_databases")) || [];
    } catch (_) {
      entries = [];
    }
    if (current()) drawRecent(entries);
  }

  /** @param {RecentDatabase[]} entries */
  function drawRecentNow(entries) {
    const list = $("recent-list");
    list.replaceChildren();
    if (entries.length === 0) {
      list.append(view.para("Databases you open appear here.", "recent-empty"));
      return;
    }
    for (const entry of entries) {
      const button = document.createElement("button");
      button.type = "button";
      button.className = "recent-entry";
      const name = document.createElement("span");
      name.className = "recent-name";
      name.textContent = shownName(entry.name);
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
        place.textContent = shownName(entry.place);
        button.append(place);
      }
      button.addEventListener("click", () => openRecent(entry.key));
      list.append(button);
    }
  }

  async function openRecent(key) {
    const current = recentPicks.take();
    /** @type {ChosenFile} */
    let chosen;
    try {
      chosen = await call("open_recent_database", { key });
    } catch (error) {
      if (!current()) return;
      say(failText(error), true);
      // An entry refused is no longer listed: the list shows what a click can open.
      readRecent();
      return;
    }
    if (!current()) return;
    const followUp = await replaceWith(chosen);
    if (followUp) await followUp();
  }

  // Every element carrying an icon name gets the drawing before its words.
  function applyIcons() {
    const icons = window.ShellIcons || window.Icons;
    if (!icons) return;
    for (const element of document.querySelectorAll("[data-icon]")) {
      const markup = icons.ICONS[element.dataset.icon || ""];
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
    Object.assign(
      tiles.actions,
      {
        "cmd-close": closeFile,
        "cmd-checks": integrity,
        "cmd-indexes": () => view.showProp("indexes"),
        "cmd-columns": () => view.showProp("columns"),
        "cmd-triggers": () => view.showProp("indexes"),
        "cmd-layers": () => {
          state.folded.layers = false;
          view.drawNavigator();
          view.showProp("spatial");
        },
      },
      table.wire(),
    );
    if (files) Object.assign(tiles.actions, { "cmd-new": files.newProject, "cmd-save-sqlite": files.saveAsSqlite });
    if (mapView) Object.assign(tiles.actions, mapView.actions);
    tiles.wire();

    on("cmd-open", "click", open);
    on("no-db-open", "click", open);
    on("no-db-new", "click", () => $("cmd-new").click());
    on("banner-close", "click", () => say(""));

    for (const button of document.querySelectorAll(".prop-tabs [data-prop]")) {
      button.addEventListener("click", () => view.showProp(button.dataset.prop || "columns"));
    }
    on("view-navigator", "click", () => setPanel("navigator", !state.panels.navigator));
    on("view-properties", "click", () => {
      setPanel("properties", !state.panels.properties);
      if (state.panels.properties) view.drawProperties();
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
      if (state.db) view.drawNavigator();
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
      if (event.key === "Escape" && backstageUp() && !event.defaultPrevented && !modalOpen()) {
        event.preventDefault();
        closeBackstage(true);
      }
    });

    if (window.Panes) {
      window.Panes.resizable({
        handle: $("objects-handle"),
        variable: "--pane-objects",
        key: "quillet.objects",
        min: 180,
        max: 560,
        initial: 268,
      });
      window.Panes.resizable({
        handle: $("properties-handle"),
        variable: "--pane-properties",
        key: "quillet.properties",
        min: 220,
        max: 600,
        initial: 280,
        edge: "end",
      });
    }
  }

  // ---- Start -----------------------------------------------------------------

  setTheme(false);
  applyIcons();
  // The flows that live in scripts of their own get the controller's spine.
  for (const flow of [E, C]) if (flow) Object.assign(tiles.actions, flow.attach(spine));
  if (window.QuilletPageMenu) window.QuilletPageMenu.attach(spine);
  if (window.QuilletMapView && window.CorvMap) {
    mapView = window.QuilletMapView.attach({
      state,
      call,
      enable: tiles.enable,
      mapLayers: view.mapLayers,
      drawProperties: view.drawProperties,
      pick: table.pick,
      follow: table.follow,
      drawGridBar: table.drawGridBar,
      findObject: view.findObject,
      setPanel,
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
    Object.assign(tiles.actions, window.QuilletTransfer.attach(spine));
  }
  wire();
  setPanel("navigator", true);
  setPanel("properties", true);
  if (window.__DESKTOP__ && window.__DESKTOP__.loopback) openingUntilBegun(window.__DESKTOP__);
  redraw();
  tiles.enable("cmd-new", true);
  $("no-db-new").disabled = $("cmd-new").disabled;
  tiles.sayWhyEverywhere();
  if (window.CorvReveal && typeof window.CorvReveal.mount === "function") {
    revealControl = window.CorvReveal.mount({
      nav: document.querySelector(".backstage-side"),
      panel: $("backstage"),
      enabled: () => Boolean(state.id),
      reveal: () =>
        state.id ? call("reveal_in_folder", { id: state.id }) : Promise.reject(new Error("no file is open")),
      say: (text) => say(text, true),
    });
  }
  if (window.CorvRibbonCollapse && typeof window.CorvRibbonCollapse.init === "function") {
    window.CorvRibbonCollapse.init({ storageKey: "quillet.ribbonCollapsed" });
  }
  // Nothing under way can be answered any more.
  window.addEventListener("desktop-gone", (event) => {
    stop(String(/** @type {CustomEvent} */ (event).detail), "Quillet is not running", false);
  });
  if (window.__DESKTOP__ && window.__DESKTOP__.loopback) guardTheTab();
  else if (files) files.openLaunchFile();

  // The tab can do nothing more: from now on it asks nothing. What it had asked before
  // goes on and is answered as it went; then the tab says why it stopped, once, where
  // the rows were, on the banner and on every tile that needs the back end, and shows
  // no waiting work (the back end dropped it, or can no longer be asked).
  /**
   * @param {string} sentence
   * @param {string} status
   * @param {boolean} answered whether what was asked before will still be answered
   * @returns {Promise<string>} what it said, once it is said
   */
  function stop(sentence, status, answered) {
    if (state.stopped) return new Promise(() => {});
    state.stopped = { sentence, status };
    const finish = () => {
      const dropped = answered ? droppedHere() : "";
      const said = dropped ? sentence + " " + dropped : sentence;
      state.stopped = { sentence: said, status };
      state.busy = [];
      state.reading = [];
      resetWaitingWork("all");
      drawPreview();
      redraw();
      tiles.holdAll();
      $("rows").replaceChildren(view.para(said, "rows-note"));
      say(said, true);
      return said;
    };
    if (!answered || inFlight === 0) return Promise.resolve(finish());
    // Once the flows that waited for those answers have drawn them.
    return new Promise((resolve) => whenIdle.push(() => setTimeout(() => resolve(finish()))));
  }

  // What still waited in a tab taken over: the newer tab's start dropped it.
  function droppedHere() {
    const changes = state.staged > 0;
    if (!changes && !state.pendingImport) return "";
    if (!state.pendingImport) return "The changes waiting in this tab were dropped; nothing of them was applied.";
    if (!changes) return "The import waiting in this tab was dropped; nothing of it was applied.";
    return "The changes and the import waiting in this tab were dropped; nothing of them was applied.";
  }

  // Over the loopback nothing a tab asks runs before its session is begun, and the begin
  // waits for what the tab before it still does: until it is answered the tab says it
  // is opening, never "Ready".
  /** @param {DesktopApi} desktop */
  function openingUntilBegun(desktop) {
    const opening = "Opening…";
    state.busy.push(opening);
    const begun = () => {
      const at = state.busy.indexOf(opening);
      if (at >= 0) state.busy.splice(at, 1);
      drawHolds();
    };
    (desktop.dropped || Promise.resolve()).then(begun, begun);
  }

  // A browser tab can be reloaded or closed under waiting work: the browser asks
  // first, and a page that loads anew drops what the page before it left waiting
  // (it cannot show it) and says so, after the launch file opened so that its notice
  // stays. The page before it learns within moments that it was taken over, and does
  // nothing more.
  function guardTheTab() {
    const desktop = /** @type {DesktopApi} */ (window.__DESKTOP__);
    window.addEventListener("beforeunload", (event) => {
      if (state.stopped || !(state.staged > 0 || state.pendingImport || state.sending > 0)) return;
      event.preventDefault();
      event.returnValue = "";
    });
    window.addEventListener("desktop-taken-over", async (event) => {
      const text = await stop(String(/** @type {CustomEvent} */ (event).detail), "Opened in another tab", true);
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
    (desktop.sessionless || Promise.resolve(null)).then((why) => {
      if (!why) return;
      state.sessionless = why;
      tiles.holdAll();
      say(why, true);
    });
    const dropped = desktop.dropped || Promise.resolve([]);
    const launched = files ? files.openLaunchFile() : Promise.resolve(false);
    Promise.all([dropped, launched.catch(() => false)])
      .then(([names]) => {
        if (!Array.isArray(names) || names.length === 0) return;
        say(
          "The page was loaded again, so the work waiting in " +
            names.map(shownName).join(", ") +
            " was dropped. Nothing of it was applied.",
        );
      })
      .catch(() => {});
  }
})();
