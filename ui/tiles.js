// The ribbon's tiles: what each one does, whether it can be pressed now, and why not
// when it cannot, in its tooltip and to assistive technology. A copy of a tile on a
// second tab or a bar presses its main tile and wears its state. Long work holds the
// tiles that would start it again. Publishes `QuilletTiles`.
(function (root) {
  "use strict";

  const { $ } = root.QuilletCommon;

  // A copy stands on a second tab or a bar: it presses its main tile and wears
  // the main tile's enabled state.
  /** @type {Record<string, string[]>} */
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

  // The tiles that change the open file.
  const CHANGING_TILES = [
    "cmd-edit",
    "cmd-add-row",
    "cmd-delete-row",
    "cmd-apply",
    "cmd-discard",
    "cmd-import",
    "cmd-import-new",
    "cmd-vacuum",
    "cmd-add-column",
    "cmd-new-table",
  ];

  // The tiles long work holds back.
  const BUSY_TILES = new Set([...CHANGING_TILES, "cmd-save-sqlite", "cmd-checks", "cmd-export", "cmd-close"]);

  // The tiles that change a file or start work that does: a tab that could not begin
  // a session holds them, as a newer tab could not take over from it.
  const WRITING_TILES = new Set([...CHANGING_TILES, "cmd-new", "cmd-save-query"]);

  const OPEN_FILE = "Open a file first.";
  const OPEN_TABLE = "Open a table first.";
  const OPEN_CONSOLE = "Open the SQL console first: New Query.";
  const SHOW_MAP = "Show a GeoPackage's map first: its Map tab.";

  /** @param {TilesSpine} page */
  function attach(page) {
    const state = page.state;

    // What each main tile does. A tile whose flow this page does not have yet
    // stays disabled whatever its rule says, so nothing enabled is ever inert.
    /** @type {Record<string, () => unknown>} */
    const actions = Object.create(null);

    // What each tile's own rule last asked for, so that long work can hold it and let go.
    /** @type {Record<string, boolean>} */
    const wanted = Object.create(null);

    /** @type {Record<string, () => string>} */
    const WHY = {
      "cmd-edit": () => (state.id ? "Editing is already on." : OPEN_FILE),
      "cmd-add-row": () =>
        !state.editing
          ? "Editing is off. Turn it on to add rows."
          : state.draft && state.draft.sending
            ? "The row typed is on its way to be added."
            : "Open a table with a single-column key to add rows.",
      "cmd-delete-row": () =>
        !state.editing ? "Editing is off. Turn it on to delete rows." : "Click the row to delete first.",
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
      "map-layer-up": () => (page.docTabIs("map") ? "Choose a layer in Map Layers that has one above it." : SHOW_MAP),
      "map-layer-down": () => (page.docTabIs("map") ? "Choose a layer in Map Layers that has one below it." : SHOW_MAP),
      "map-clear-selection": () => (page.docTabIs("map") ? "Nothing is selected." : SHOW_MAP),
    };

    // Why a tile is held whatever its own rule says: the tab can do nothing more, it
    // changes nothing, or long work runs.
    /** @param {string} id */
    const heldWhy = (id) =>
      state.stopped
        ? state.stopped.sentence
        : state.sessionless && WRITING_TILES.has(id)
          ? state.sessionless
          : BUSY_TILES.has(id) && state.busy.length > 0
            ? state.busy[state.busy.length - 1] + ": wait until it is done."
            : "";

    // A disabled tile says why in its tooltip, under its own title, and to assistive
    // technology as its description; an enabled one has its own title back.
    /**
     * @param {HTMLButtonElement} element
     * @param {string} id
     */
    function sayWhy(element, id) {
      if (!element.dataset.ownTitle) element.dataset.ownTitle = element.getAttribute("title") || "";
      const own = element.dataset.ownTitle;
      const why = !element.disabled
        ? ""
        : heldWhy(id) || (WHY[id] ? WHY[id]() : id.startsWith("map-") ? SHOW_MAP : OPEN_FILE);
      // An open More menu keeps its tiles' titles aside (ribbon-fit).
      const tip = element.closest("details.group-more[open]") ? "data-more-title" : "title";
      const text = why ? (own ? own + "\n" + why : why) : own;
      if (text) element.setAttribute(tip, text);
      else element.removeAttribute(tip);
      if (why) element.setAttribute("aria-description", why);
      else element.removeAttribute("aria-description");
    }

    /**
     * @param {string} id
     * @param {boolean} on
     */
    function enable(id, on) {
      const main = /** @type {HTMLButtonElement | null} */ ($(id));
      if (!main) return;
      wanted[id] = on;
      main.disabled = !(on && actions[id]) || heldWhy(id) !== "";
      sayWhy(main, id);
      for (const copy of COPIES[id] || []) {
        const element = /** @type {HTMLButtonElement | null} */ ($(copy));
        if (!element) continue;
        element.disabled = main.disabled;
        sayWhy(element, id);
      }
    }

    // The tiles whose rule is the file's and the waiting work's.
    function drawTiles() {
      const file = Boolean(state.id);
      // A change on its way to be staged waits as well: Apply and Discard take it in.
      const waiting = state.staged > 0 || state.pendingImport || state.sending > 0;
      enable("cmd-edit", file && !state.editing);
      enable("cmd-add-row", state.editing && Boolean(state.draft) && !(state.draft && state.draft.sending));
      enable("cmd-delete-row", state.editing && Boolean(state.currentRow));
      enable("cmd-apply", waiting);
      enable("cmd-discard", waiting);
      enable("cmd-import", state.editing);
      enable("cmd-import-new", state.editing);
      enable("cmd-save-sqlite", file);
      enable("cmd-save-query", file && state.console);
    }

    // Long work holds its tiles, and lets them go when it ends.
    function holdForBusy() {
      for (const id of BUSY_TILES) if (id in wanted) enable(id, wanted[id]);
    }

    // A tab that stopped, or changes nothing, holds every tile that needs it, and says why.
    function holdAll() {
      for (const id of Object.keys(wanted)) enable(id, wanted[id]);
      if (state.stopped) {
        for (const tile of document.querySelectorAll("button.tile[id^='cmd-']")) {
          /** @type {HTMLButtonElement} */ (tile).disabled = true;
        }
      }
      sayWhyEverywhere();
    }

    // The tiles nothing has enabled yet say why from the start.
    function sayWhyEverywhere() {
      const copies = new Map();
      for (const [main, list] of Object.entries(COPIES)) for (const copy of list) copies.set(copy, main);
      for (const tile of document.querySelectorAll("button.tile[id]")) {
        sayWhy(/** @type {HTMLButtonElement} */ (tile), copies.get(tile.id) || tile.id);
      }
    }

    // Each tile presses its action, each copy its main tile.
    function wire() {
      for (const id of Object.keys(actions)) {
        const element = $(id);
        if (element) element.addEventListener("click", () => actions[id]());
      }
      for (const [main, copies] of Object.entries(COPIES)) {
        for (const copy of copies) {
          const element = $(copy);
          if (element) element.addEventListener("click", () => $(main).click());
        }
      }
    }

    return Object.freeze({ actions, enable, drawTiles, holdForBusy, holdAll, sayWhyEverywhere, wire });
  }

  root.QuilletTiles = Object.freeze({ attach });
})(window);
