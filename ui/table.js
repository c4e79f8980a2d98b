// Browsing a table: the page of rows on screen and the reads behind it, the tabs'
// memory of each table's view, the pager, sorting, the filter and following a
// reference. Answers that arrive after the view changed are dropped, and a grid
// takes gestures only while it is the view asked for. Publishes `QuilletTable`.
(function (root) {
  "use strict";

  const V = root.QuilletValues;
  const B = root.QuilletBrowse;
  const { $, newest, stoppedRead, steadyUnderPress } = root.QuilletCommon;
  const NUL = "\u0000";
  const emptyMap = () => Object.create(null);

  /** @param {TableSpine} page */
  function attach(page) {
    const state = page.state;

    // Each read that takes the grid and each count carries a ticket and checks it on
    // return: only the newest is drawn.
    const views = newest();
    const counts = newest();
    // The grid on screen: the view it was read for ("" when none is), its object, the
    // offset of its first row and whether it is the filter's; and the view the newest
    // read that takes the grid asked for. A grid takes gestures only while the two are
    // the same: from the moment another view is asked for until it is drawn, what is
    // typed or clicked in the grid before it acts on nothing. The line under it and the
    // badge speak of the grid on screen, not of the view on its way.
    /** @typedef {{ view: string, object: string | null, offset: number, filtered: boolean }} GridShown */
    /** @returns {GridShown} */
    const noGrid = () => ({ view: "", object: null, offset: 0, filtered: false });
    let grid = noGrid();
    let wanted = "";
    // The row chosen and the new-row line of a grid held back for a read, given back to
    // it should that read fail.
    /** @type {{ currentRow: PageState["currentRow"], draft: PageState["draft"] } | null} */
    let held = null;
    // Rows of the page on screen that their key cannot find again, so not edited.
    let unidentified = 0;
    // The marks the grid on screen was drawn with, which its rows built later draw too:
    // a change answered after the grid was drawn is added to them (markWaiting).
    /** @type {{ object: string, edits: Record<string, string>, deleted: Set<string> } | null} */
    let marked = null;
    // Set while the file on screen is replaced or closed: its grid takes no gesture.
    let fileHeld = false;
    // What was typed into each table's new-row line and not added yet, for the file
    // `draftsOf`: it stays with its table, so the line has it again whenever a grid of
    // that table is drawn (another page or order, the page read again, its tab back).
    /** @type {Map<string, Record<string, string>>} */
    let drafts = new Map();
    // The lines whose row is on its way to be added: a grid of the table drawn meanwhile
    // shows the same text, and a second press would add it twice.
    /** @type {WeakSet<Record<string, string>>} */
    const sending = new WeakSet();
    /** @type {string | null} */
    let draftsOf = null;

    /**
     * @param {string} id @param {string} object @param {number} offset @param {number} size
     * @param {SortOrder | null} order
     */
    const viewOf = (id, object, offset, size, order) =>
      [id, object, offset, size, order ? order.column + (order.descending ? "-" : "+") : ""].join(NUL);

    // Whether the grid drawn for `view` is still on screen and still the view wanted.
    /** @param {string} view */
    const takesGestures = (view) => view !== "" && wanted === view && grid.view === view;

    // What was typed into a grid that has since given way to another view.
    const notStaged = () => page.say("Nothing was staged: the rows it was typed into are no longer on screen.", true);

    // From the moment another view is asked for until it is drawn, the grid on screen
    // takes no gesture. A grid of another object gives way at once to a line saying what
    // is read, as the title already names it (`titled`); the rows of the same object (or
    // of a reference being followed, whose title changes with its rows) stay until their
    // successor is drawn, inert. A view read again keeps its grid as it is.
    /** @param {string} view @param {string} object @param {boolean} titled */
    function holdGrid(view, object, titled) {
      // Typed before the view changed, in the grid still wanted: it counts.
      if (grid.view !== view) commitTyping();
      const drawnWanted = grid.view !== "" && wanted === grid.view;
      wanted = view;
      if (grid.view === view) return;
      if (drawnWanted) held = { currentRow: state.currentRow, draft: state.draft };
      state.currentRow = null;
      state.draft = null;
      const host = $("rows");
      const table = host.querySelector("table.grid");
      if (titled && grid.object !== object) {
        const note = document.createElement("p");
        note.className = "rows-note rows-reading";
        note.textContent = "Reading " + object + "\u2026";
        host.replaceChildren(note);
        grid = noGrid();
        marked = null;
        state.columns = [];
        state.key = null;
        state.shown = undefined;
        unidentified = 0;
      } else if (table) {
        table.inert = true;
        table.setAttribute("aria-busy", "true");
      }
      page.paint();
    }

    // A read that failed leaves the grid it held back as it was.
    /** @param {string} view */
    function release(view) {
      if (wanted !== view) return;
      wanted = grid.view;
      const table = $("rows").querySelector("table.grid[inert]");
      if (table && grid.view) {
        setHeld(table, fileHeld);
        if (held) ({ currentRow: state.currentRow, draft: state.draft } = held);
      } else if (!grid.view) {
        $("rows").replaceChildren();
      }
      page.paint();
    }

    // The editor of a cell or of the new-row line being typed into in the grid, if any.
    function editorOpen() {
      const typing = document.activeElement;
      return typing instanceof HTMLElement && typing.matches(".cell-editor") && $("rows").contains(typing)
        ? typing
        : null;
    }

    // What is typed into a grid about to give way is committed while it is still the
    // view wanted: a cell's text is staged, the new-row line's kept, as when the person
    // leaves it.
    function commitTyping() {
      const typing = editorOpen();
      if (typing) typing.blur();
    }

    // Answers once the editor open now has ended and its end has been taken in, or null
    // when none is open.
    function typingEnds() {
      const typing = editorOpen();
      if (!typing) return null;
      return new Promise((resolve) => typing.addEventListener("blur", () => setTimeout(resolve), { once: true }));
    }

    /** @param {HTMLElement} table @param {boolean} on */
    function setHeld(table, on) {
      table.inert = on;
      if (on) table.setAttribute("aria-busy", "true");
      else table.removeAttribute("aria-busy");
    }

    // While the file on screen is replaced or closed its grid is held as one being read;
    // let go, it takes gestures again unless another view is on its way to it.
    /** @param {boolean} on */
    function holdFile(on) {
      fileHeld = on;
      const table = $("rows").querySelector("table.grid");
      if (table) setHeld(table, on || wanted !== grid.view);
    }

    /** @param {string} id @param {string} object */
    function draftValues(id, object) {
      if (draftsOf !== id) {
        drafts = new Map();
        draftsOf = id;
      }
      let values = drafts.get(object);
      if (!values) {
        values = {};
        drafts.set(object, values);
      }
      return values;
    }

    // A change answered after the grid on screen was drawn: its mark is drawn into it.
    function markWaiting() {
      if (!marked || grid.object !== marked.object) return;
      const now = waitingFor(marked.object);
      const host = $("rows");
      for (const [at, text] of Object.entries(now.edits)) {
        if (marked.edits[at] === text) continue;
        marked.edits[at] = text;
        const [key, name] = at.split(NUL);
        const column = state.columns.findIndex((c) => c.name === name);
        if (column >= 0) B.markLate(host, key, column, text);
      }
      for (const key of now.deleted) {
        if (marked.deleted.has(key)) continue;
        marked.deleted.add(key);
        B.markLate(host, key, -1, null);
      }
    }

    // The columns of the object chosen: its description, or the grid's while the grid is its.
    function chosenColumns() {
      const described = state.object ? page.findObject(state.object) : null;
      if (described && described.columns && described.columns.length > 0) return described.columns;
      return grid.object === state.object ? state.columns || [] : [];
    }

    // How many of the rows read their key cannot find again (keyRefusal).
    /** @param {Pick<RowsPage, "columns" | "rows">} answer */
    function countUnidentified(answer) {
      const key = state.key;
      const at = answer.columns.findIndex((c) => c.name === key);
      return key && at >= 0 ? answer.rows.filter((row) => V.keyRefusal(key, row[at])).length : 0;
    }

    // Whatever takes the grid from the rows drops the reads on their way to it.
    function dropView() {
      views.drop();
      letGo();
    }

    // The grid on screen gives way to something that is not rows: its row chosen and
    // its new-row line go with it.
    function letGo() {
      wanted = "";
      grid = noGrid();
      marked = null;
      held = null;
      state.currentRow = null;
      state.draft = null;
    }

    function dropReads() {
      dropView();
      counts.drop();
    }

    // Something other than a table's rows takes the grid (the integrity check): answers
    // whether it still has it.
    function claimGrid() {
      commitTyping();
      letGo();
      page.paint();
      return views.take();
    }

    // Whether the grid shows, or waits for, a reference followed from the table: its tab
    // brings the table back.
    const following = () => wanted.startsWith("follow" + NUL) && !state.filter;

    // Whether no read has been asked for the grid since: for the console, whose result
    // takes the grid only when nothing was chosen after it was run.
    const gridUntouched = () => views.since();

    /** @param {boolean} empty */
    function hideFilterBar(empty) {
      $("filter-bar").hidden = true;
      if (empty) $("filter-value").value = "";
    }

    // ---- The status line, the grid bar and the pager ------------------------------

    // The line under the grid: where the rows on screen are, and what waits.
    function drawStatusLine() {
      // While the chosen object is read, the line says nothing of rows not drawn yet.
      const table = Boolean(state.object) && grid.object === state.object;
      /** @type {string[]} */
      const parts = [];
      if (state.opening) parts.push(state.opening);
      if (state.followed) parts.push(state.followed);
      else if (table) parts.push(V.rowSummary(grid.offset, state.shown || 0, state.total));
      if (state.staged > 0) parts.push(state.staged + " change(s) waiting");
      if (state.editing && table && !state.key) {
        parts.push("this table has no single-column key, so a row cannot be identified and it stays read-only");
      } else if (state.editing && table && !state.followed && unidentified > 0) {
        parts.push(
          (unidentified === 1 ? "1 row here" : unidentified + " rows here") +
            " cannot be identified by " +
            state.key +
            " (empty, binary, not a finite number or not valid UTF-8), so " +
            (unidentified === 1 ? "it stays" : "they stay") +
            " read-only",
        );
      }
      $("status").textContent = parts.filter(Boolean).join("  |  ");
    }

    const fullPageShown = () => (state.shown || 0) >= state.pageSize;
    const totalKnown = () => state.total !== null && state.total !== undefined;
    const lastPage = () => Math.max(1, Math.ceil(Number(state.total) / state.pageSize));
    const currentPage = () => Math.floor(state.offset / state.pageSize) + 1;
    const onLastPage = () => totalKnown() && currentPage() >= lastPage();
    const rowsWord = (n) => V.thousands(n) + (n === 1 ? " row" : " rows");

    function drawGridBar() {
      $("grid-bar").hidden = !state.id;
      // A tab that stopped has no table to work on.
      const table = Boolean(state.object) && !state.stopped;
      let count = "";
      if (grid.filtered && state.followed) {
        const shown = state.shown || 0;
        count = (shown >= V.PAGE ? "first " : "") + rowsWord(shown) + " (filtered)";
      } else if (table && totalKnown()) {
        count = rowsWord(state.total);
      }
      $("row-badge").textContent = count;
      $("row-badge").hidden = !count;
      $("cmd-refresh").disabled = !table;
      page.enable("cmd-filter", table);
      page.enable("cmd-sort", table);
      page.enable("cmd-columns", table);
      page.enable("cmd-triggers", table);
      page.enable("cmd-clear-filter", Boolean(state.filter));
      $("cmd-add-row-bar").hidden = !table;
      $("cmd-delete-row-bar").hidden = !table;
    }

    // The page numbers are drawn anew whole: a press on one holds them still until it has
    // made its click, whatever the editor it ends (the new-row line's) redraws meanwhile.
    const drawPager = steadyUnderPress($("page-numbers"), drawPagerNow, () => state.id);

    function drawPagerNow() {
      const table = Boolean(state.object);
      page.enable("cmd-prev", table && !state.followed && state.offset > 0);
      page.enable("cmd-next", table && !state.followed && fullPageShown() && !onLastPage());
      const pager = $("pager");
      // A tab that stopped shows no rows, only why.
      if (!state.id || !state.object || state.stopped) {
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
        pages.forEach((number, i) => {
          if (i > 0 && number !== pages[i - 1] + 1) {
            const gap = document.createElement("span");
            gap.className = "page-gap";
            gap.textContent = "\u2026";
            numbers.append(gap);
          }
          const button = document.createElement("button");
          button.type = "button";
          button.className = "page-btn page-number";
          button.textContent = String(number);
          button.dataset.page = String(number);
          if (number === current) {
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
        picked: state.picked || null,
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

    /** @param {DatabaseObject} object */
    async function pick(object) {
      const id = state.id;
      // A tab that stopped keeps what it shows: nothing new could be read.
      if (!id || state.stopped) return;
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
      counts.drop();
      state.offset = 0;
      state.total = null;
      state.countFailed = null;
      // The keys are asked for with the rows, and the rows wait for them, so a
      // reference mark never arrives after the values it marks.
      const keys = page.call("foreign_keys", { id, table: name }).then(
        (list) => {
          const map = emptyMap();
          for (const key of list || []) map[key.from_column] = key;
          return map;
        },
        () => emptyMap(),
      );
      const drawn = load(keys);
      page.setGridTitle(name);
      page.drawNavigator();
      page.drawChrome();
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
      if (!state.picked) state.picked = typeof object === "string" ? page.findObject(name) : object;
      if (state.filter) {
        fillFilterColumns(state.picked && state.picked.columns, state.filter.column);
        $("filter-value").value = state.filter.value;
        $("filter-bar").hidden = false;
      } else {
        hideFilterBar(true);
      }
      counts.drop();
      page.setGridTitle(name);
      state.docTab = "table";
      page.drawNavigator();
      page.drawChrome();
      // A count dropped while another table was on screen, or forgotten after a write,
      // would otherwise never come.
      const uncounted = state.total === null && state.countFailed !== name;
      load().then((drawn) => {
        if (drawn && uncounted && state.object === name) recount();
      });
    }

    function closeTab(name) {
      const index = state.open.indexOf(name);
      if (index < 0) return;
      state.open.splice(index, 1);
      state.kept.delete(name);
      if (name !== state.object) {
        page.drawTabs();
        return;
      }
      const neighbour = state.open[index] !== undefined ? state.open[index] : state.open[index - 1];
      state.object = null;
      if (neighbour !== undefined) {
        const kept = state.kept.get(neighbour);
        show((kept && kept.picked) || page.findObject(neighbour) || neighbour);
        return;
      }
      dropReads();
      state.picked = null;
      state.columns = [];
      state.filter = null;
      state.followed = null;
      state.order = null;
      state.total = null;
      state.shown = undefined;
      state.currentRow = null;
      state.draft = null;
      page.setGridTitle("Choose a table");
      $("rows").replaceChildren();
      hideFilterBar(true);
      page.drawNavigator();
      page.redraw();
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
        const value = filterLiteral(state.filter, chosenColumns());
        if (value.error) return false;
        return follow({ to_table: state.object, to_column: state.filter.column, value }, true);
      }
      const id = state.id;
      const object = state.object;
      const order = state.order;
      const offset = state.offset;
      const view = viewOf(id, object, offset, state.pageSize, order);
      const current = views.take();
      holdGrid(view, object, true);
      try {
        const [answer, references] = await Promise.all([
          page.call("read_rows", {
            id,
            object,
            offset,
            limit: state.pageSize,
            order: order ? order.column : null,
            descending: order ? Boolean(order.descending) : false,
          }),
          keys,
        ]);
        if (!current()) return false;
        // The page read again while a cell of it is typed into is drawn once the typing
        // ends: the editor would go with the grid, and what was typed half with it.
        for (let typing = typingEnds(); typing; typing = typingEnds()) {
          await typing;
          if (!current()) return false;
        }
        if (references) state.keys = references;
        state.followed = null;
        state.shown = answer.rows.length;
        state.columns = answer.columns;
        state.key = V.keyColumn(answer.columns);
        unidentified = countUnidentified(answer);
        state.currentRow = null;
        const live = () => takesGestures(view);
        const values = draftValues(id, object);
        /** @type {PageState["draft"]} */
        const draft = state.editing
          ? {
              table: object,
              values,
              onChange: () => page.paint(),
              onEnter: () => (live() && state.draft === draft ? $("cmd-add-row").click() : notStaged()),
              get sending() {
                return sending.has(values);
              },
              set sending(on) {
                if (on) sending.add(values);
                else sending.delete(values);
              },
            }
          : null;
        state.draft = draft;
        const waiting = waitingFor(object);
        // A new view starts at the top. The old grid goes first, so moving the
        // scroll position does not lay out a page of rows that is about to go.
        if (view !== state.viewKey) {
          $("rows").replaceChildren();
          $("rows").scrollTop = 0;
          state.viewKey = view;
          page.clearStandingProblem();
        }
        page.setGridTitle(object);
        const cellEdited = page.cellEdited;
        // Every gesture names the table of the grid it was made in, and a grid that
        // has given way to another view takes none.
        B.showRows(
          $("rows"),
          {
            columns: answer.columns,
            rows: answer.rows,
            key: state.editing ? state.key : null,
            keys: state.keys,
            sort: order,
            onSort: (column, descending) => {
              if (live()) sortBy(column, descending);
            },
            srs: srsLabels(),
            edits: waiting.edits,
            deleted: waiting.deleted,
            pending: waiting.pending,
          },
          state.editing && cellEdited
            ? (edit) => (live() ? cellEdited(Object.assign({}, edit, { table: object })) : notStaged())
            : null,
          (row) => {
            if (!live()) return;
            state.currentRow = { column: row.column, value: row.value, table: object };
            page.paint();
          },
          draft,
          (to) => {
            if (live()) follow(to);
          },
        );
        grid = { view, object, offset, filtered: false };
        marked = { object, edits: waiting.edits, deleted: waiting.deleted };
        held = null;
        const table = $("rows").querySelector("table.grid");
        if (fileHeld && table) setHeld(table, true);
        page.redraw();
        // A remembered count the rows just read contradict (more rows than it, or a
        // page short of full before the last it names) was made before another
        // program changed the table: it is counted again rather than shown.
        if (totalKnown()) {
          const end = state.offset + state.shown;
          const total = Number(state.total);
          if (end > total || (state.shown < state.pageSize && end < total)) {
            state.total = null;
            page.redraw();
            recount();
          } else {
            pastTheEnd();
          }
        }
        return true;
      } catch (error) {
        if (!current()) return false;
        // Stopped for a call sent before it that reached the program after it: the
        // page still waits for these rows.
        if (stoppedRead(error)) return load(keys);
        $("rows").replaceChildren();
        letGo();
        state.shown = 0;
        page.say(page.failText(error), true);
        page.paint();
        return false;
      }
    }

    async function recount() {
      if (!state.id || !state.object) return;
      // A count of the table would stop the reference on its way from it to another
      // table (the back end keeps one object's reads); the table is counted when it is
      // next on screen.
      if (wanted.startsWith("follow" + NUL) && wanted.split(NUL)[2] !== state.object) return;
      const id = state.id;
      const object = state.object;
      const current = counts.take();
      state.countFailed = null;
      const mine = () => current() && state.id === id;
      const same = () => mine() && state.object === object && !(state.followed && !state.filter);
      try {
        const total = await page.call("count_rows", { id, object });
        if (!mine()) return;
        // The count is the table's whatever view is on screen: a reference followed from
        // it meanwhile leaves its tab keeping it, and the panel showing it.
        const kept = state.kept.get(object);
        if (kept) kept.total = total;
        if (same()) state.total = total;
        page.redraw();
        if (same()) pastTheEnd();
      } catch (error) {
        // A count stopped by a later read is no failure of the table's, and one stopped
        // by the reference followed counts again when the table is back.
        if (stoppedRead(error) || !same()) return;
        state.total = null;
        state.countFailed = object;
        page.drawProperties();
      }
    }

    // A page past the last, once another program deleted rows, gives way to the last
    // page there is.
    function pastTheEnd() {
      if (state.filter || state.followed || !totalKnown() || state.offset === 0) return;
      if (state.offset >= Number(state.total)) goTo((lastPage() - 1) * state.pageSize);
    }

    // A write to the file may have changed any of its tables: every count remembered of
    // them is forgotten, so each is counted again when it is next on screen. The table
    // on screen now is counted again by the flow that wrote, once its rows are read.
    /** @param {string} id */
    function forgetCounts(id) {
      if (state.id !== id) return;
      counts.drop();
      for (const kept of state.kept.values()) kept.total = null;
      // A query's result is what the query answered, whatever was written since.
      if (state.object) state.total = null;
      state.countFailed = null;
    }

    // Refresh: another program may have changed the rows, and their number with them.
    async function refresh() {
      if (!state.object) return;
      const id = state.id;
      const name = state.object;
      const uncounted = counts.since();
      const drawn = await load();
      // The rows read may already have shown the count stale and asked again.
      if (drawn && state.id === id && state.object === name && uncounted()) recount();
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

    // The tiles and menus sort and filter the object chosen, whatever grid is still on
    // screen while it is read.
    function sortTile() {
      const columns = chosenColumns();
      if (columns.length === 0) return;
      const column = state.order ? state.order.column : columns[0].name;
      sortBy(column, state.order ? !state.order.descending : false);
    }

    function showFilter(column) {
      fillFilterColumns(chosenColumns(), column);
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
      const described = chosenColumns().find((c) => c.name === column);
      const value = V.literal(text, described ? described.declared_type : "");
      if (value.error) {
        page.say(
          'Column "' +
            column +
            '" ' +
            value.error.replace(/^that column /, "") +
            ', so "' +
            text +
            '" matches no row. Type a value of that kind, or pick another column.',
          true,
        );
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
      else page.paint();
    }

    const asLiteral = (value) => (value && value.type === "Blob" ? { type: "Null" } : value);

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
      const view = ["follow", id, to.to_table, to.to_column, B.keyText(value)].join(NUL);
      const current = views.take();
      // The filter's read is the table on screen, under its title already; a reference
      // followed is titled once its rows come.
      holdGrid(view, to.to_table, Boolean(filtering));
      try {
        const answer = await page.call("follow_key", {
          id,
          table: to.to_table,
          column: to.to_column,
          value,
          limit: V.PAGE,
        });
        if (!current()) return false;
        state.object = to.to_table;
        state.columns = answer.columns;
        state.offset = 0;
        state.total = filtering ? state.total : null;
        state.shown = answer.rows.length;
        state.key = V.keyColumn(answer.columns);
        unidentified = countUnidentified(answer);
        state.currentRow = null;
        state.draft = null;
        // A filter keeps the table's reference list for when it is lifted.
        if (!filtering) state.keys = emptyMap();
        $("rows").replaceChildren();
        $("rows").scrollTop = 0;
        B.showRows(
          $("rows"),
          { columns: answer.columns, rows: answer.rows, key: null, keys: emptyMap(), sort: null, srs: srsLabels() },
          null,
          null,
          null,
          null,
        );
        grid = { view, object: to.to_table, offset: 0, filtered: Boolean(filtering) };
        marked = null;
        held = null;
        const table = $("rows").querySelector("table.grid");
        if (fileHeld && table) setHeld(table, true);
        state.viewKey = null;
        page.setGridTitle(to.to_table);
        const valueText = value && value.type !== "Null" ? V.display(value).text : "";
        // A full page may not be all of them: say so rather than give a count.
        const count =
          answer.rows.length >= V.PAGE ? "The first " + answer.rows.length + " rows" : answer.rows.length + " row(s)";
        state.followed =
          count +
          " where " +
          to.to_column +
          " is " +
          valueText +
          ". This is a filtered view: choose the table again for all of it.";
        page.clearStandingProblem();
        page.redraw();
        page.drawNavigator();
        return true;
      } catch (error) {
        if (!current()) return false;
        if (stoppedRead(error)) return follow(to, filtering);
        release(view);
        // The table's count may have been stopped by the reference's read.
        if (!filtering && !totalKnown() && state.countFailed !== state.object) recount();
        page.say(page.failText(error), true);
        return false;
      }
    }

    function wire() {
      /**
       * @param {string} id
       * @param {string} event
       * @param {(event: Event) => void} handler
       */
      const on = (id, event, handler) => {
        const element = $(id);
        if (element) element.addEventListener(event, handler);
      };
      on("cmd-refresh", "click", refresh);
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
      return {
        "cmd-filter": filterTile,
        "cmd-sort": sortTile,
        "cmd-clear-filter": showAll,
        "cmd-prev": previousPage,
        "cmd-next": nextPage,
      };
    }

    return Object.freeze({
      drawStatusLine,
      drawGridBar,
      drawPager,
      totalKnown,
      rowsWord,
      pick,
      show,
      closeTab,
      srsLabels,
      load,
      recount,
      forgetCounts,
      sortBy,
      showFilter,
      showAll,
      follow,
      hideFilterBar,
      dropView,
      dropReads,
      takesGestures: () => takesGestures(grid.view),
      claimGrid,
      gridUntouched,
      following,
      chosenColumns,
      markWaiting,
      holdFile,
      wire,
    });
  }

  root.QuilletTable = Object.freeze({ attach });
})(window);
