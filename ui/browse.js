// Draws what is in the file and reports what the person does to it: the object
// navigator, one page of rows, integrity findings, and the marks of waiting work.
// It knows nothing of commands or of the database. Every text from the file goes
// in as text, never as markup. Publishes `QuilletBrowse`.
(function (root) {
  "use strict";

  const V = root.QuilletValues;
  const TOOLTIP_AFTER = 24;
  const NUL = "\u0000";
  const HINT = "+ New row, click a cell to type";

  function el(tag, cls, text) {
    const node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  /** @type {QuilletBrowseApi["keyText"]} */
  function keyText(value) {
    return value !== null && typeof value === "object" ? JSON.stringify(value) : String(value);
  }

  // ---- Navigator -------------------------------------------------------------

  /** @param {Layer | null | undefined} layer */
  function shapeText(layer) {
    return layer && layer.geometry_type ? String(layer.geometry_type).toLowerCase() : "layer";
  }

  function shapeGlyph(type) {
    const upper = String(type || "").toUpperCase();
    if (upper.includes("POINT")) return "dot";
    if (upper.includes("LINE")) return "line";
    return "box";
  }

  /** @type {QuilletBrowseApi["showObjects"]} */
  function showObjects(list, db, onPick, folded, current) {
    const info = db || /** @type {Partial<OpenDatabase>} */ ({});
    const objects = info.objects || [];
    const spatial = (info.layers || []).filter((layer) => V.isSpatial(layer));
    const layerOf = new Map(spatial.map((layer) => [layer.table_name, layer]));
    const format = new Set(info.format_tables || []);
    const project = new Set(info.project_tables || []);
    const shut = folded || {};

    // The back end's lists place a table, never its name.
    const sections = [
      {
        key: "tables",
        label: "Tables",
        entries: objects.filter((o) => o.kind !== "View" && !format.has(o.name) && !project.has(o.name)),
      },
      { key: "views", label: "Views", entries: objects.filter((o) => o.kind === "View") },
      { key: "layers", label: "Spatial Layers", entries: spatial },
      { key: "indexes", label: "Indexes", entries: info.indexes || [] },
      { key: "triggers", label: "Triggers", entries: info.triggers || [] },
      { key: "format", label: "GPKG info", entries: objects.filter((o) => format.has(o.name)) },
      { key: "project", label: "Quillet info", entries: objects.filter((o) => project.has(o.name)) },
    ];

    const redraw = () => showObjects(list, db, onPick, folded, current);
    // The list is drawn anew: a heading or entry that had the focus gets it back.
    const had = list.contains(document.activeElement) ? focusKey(document.activeElement) : null;
    const activate = (item, object) => {
      for (const other of list.querySelectorAll(".nav-item.active")) other.classList.remove("active");
      item.classList.add("active");
      if (onPick) onPick(object);
    };

    list.replaceChildren();
    for (const section of sections) {
      if (section.entries.length === 0) continue;
      const closed = Boolean(shut[section.key]);
      const head = el("div", "nav-section");
      head.setAttribute("role", "button");
      head.setAttribute("tabindex", "0");
      head.setAttribute("aria-expanded", String(!closed));
      head.dataset.section = section.key;
      head.append(
        el("span", "nav-fold", closed ? "\u25B6" : "\u25BC"),
        el("span", "nav-label", section.label),
        el("span", "nav-count", String(section.entries.length)),
      );
      const flip = () => {
        shut[section.key] = !closed;
        redraw();
      };
      head.addEventListener("click", flip);
      head.addEventListener("keydown", (event) => {
        if (event.key === "Enter" || event.key === " ") {
          event.preventDefault();
          flip();
        }
      });
      list.append(head);
      if (closed) continue;

      const group = el("div", "nav-entries");
      group.setAttribute("role", "group");
      group.setAttribute("aria-label", section.label);
      group.dataset.section = section.key;
      for (const entry of section.entries)
        group.append(navEntry(section.key, entry, layerOf, objects, current, activate));
      list.append(group);
    }
    if (had) {
      const again = Array.from(list.querySelectorAll(".nav-section, .nav-item")).find((node) => focusKey(node) === had);
      if (again) again.focus();
    }
  }

  // A heading or a chosen entry, named alike before and after a redraw (a layer's
  // table stands in two sections, so the section is part of the name).
  function focusKey(node) {
    if (node.classList.contains("nav-section")) return "head" + NUL + node.dataset.section;
    if (node.classList.contains("nav-item") && node.dataset.name !== undefined) {
      return node.parentElement.dataset.section + NUL + node.dataset.name;
    }
    return null;
  }

  function navEntry(key, entry, layerOf, objects, current, activate) {
    if (key === "indexes" || key === "triggers") {
      const item = el("div", "nav-item flat");
      item.append(
        el("span", "nav-name", entry.name),
        el("span", "nav-kind", (entry.unique ? "unique  " : "") + entry.table),
      );
      return item;
    }
    const item = el("div", "nav-item");
    item.setAttribute("role", "button");
    item.setAttribute("tabindex", "0");
    let object = entry;
    if (key === "layers") {
      object = objects.find((o) => o.name === entry.table_name) || null;
      item.dataset.name = entry.table_name;
      item.append(
        el("span", "nav-shape " + shapeGlyph(entry.geometry_type)),
        el("span", "nav-name", entry.identifier || entry.table_name),
        el("span", "nav-kind spatial", shapeText(entry)),
      );
      if (current === entry.table_name) item.classList.add("active");
    } else {
      item.dataset.name = entry.name;
      const layer = layerOf.get(entry.name);
      const kind = entry.unreadable
        ? "unreadable"
        : layer
          ? shapeText(layer)
          : entry.kind === "View"
            ? "view"
            : "table";
      item.append(el("span", "nav-name", entry.name), el("span", layer ? "nav-kind spatial" : "nav-kind", kind));
      if (current === entry.name) item.classList.add("active");
    }
    item.title = item.querySelector(".nav-name").textContent;
    // Chosen, its reads answer the same failure; the tooltip says it first.
    if (entry.unreadable) item.title += ": its columns could not be read: " + entry.unreadable;
    const choose = () => {
      if (object) activate(item, object);
    };
    item.addEventListener("click", choose);
    item.addEventListener("keydown", (event) => {
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        choose();
      }
    });
    return item;
  }

  // ---- Grid ------------------------------------------------------------------

  function textBlock(text) {
    return el("div", "cell-text", text);
  }

  const hasOwn = (object, key) => object != null && Object.prototype.hasOwnProperty.call(object, key);

  /**
   * @param {{ text: string, cls: string }} shown
   * @param {Value} value
   * @param {ColumnInfo} column
   * @param {ForeignKey | null} reference
   */
  function cellFor(shown, value, column, reference) {
    const td = document.createElement("td");
    let cls = shown.cls;
    if (column.primary_key) cls = cls ? cls + " pk" : "pk";
    if (cls) td.className = cls;
    td.append(textBlock(shown.text));
    if (shown.text.length > TOOLTIP_AFTER) td.title = shown.text;
    const type = value && value.type;
    if (reference && type !== "Null" && type !== "Blob") {
      td.classList.add("has-ref");
      const mark = el("span", "ref-mark");
      if (reference.composite) {
        mark.textContent = "\u22EF";
        mark.title =
          "part of a key over several columns, so following this one alone would answer a different question";
      } else {
        mark.textContent = "\u2192";
        mark.title = "go to " + reference.to_table;
        mark.classList.add("follow");
      }
      td.append(mark);
    }
    return td;
  }

  function headerRow(page) {
    const tr = document.createElement("tr");
    for (const column of page.columns) {
      const th = el("th");
      th.title = column.declared_type ? column.declared_type : "no declared type";
      th.dataset.column = column.name;
      th.append(el("span", "col-name", column.name));
      if (page.onSort) {
        th.classList.add("sortable");
        const sort = page.sort;
        let arrow = "\u21C5";
        if (sort && sort.column === column.name) {
          arrow = sort.descending ? "\u25BC" : "\u25B2";
          th.classList.add("sorted");
          th.setAttribute("aria-sort", sort.descending ? "descending" : "ascending");
        }
        th.append(" ", el("span", "sort-arrow", arrow));
      }
      tr.append(th);
    }
    return tr;
  }

  // Column widths are measured from every value before the rows are laid out, so
  // the table can use the fixed layout and rows added later never move a column.
  const MOST = 320;
  const MEASURED = 24;
  const SAME_LENGTH = 8;
  let measurer = null;

  function fontOf(style) {
    return style.fontStyle + " " + style.fontWeight + " " + style.fontSize + " " + style.fontFamily;
  }

  // Answers the columns' widths in pixels, or null when they were left to the browser.
  function fitColumns(table, columns, shown, page) {
    if (columns.length === 0) return null; // nothing to measure, and no header cell to read a font from
    if (!measurer) measurer = document.createElement("canvas").getContext("2d");
    if (!measurer) return null;
    const probe = table.tBodies[0].insertRow();
    const cell = probe.insertCell();
    const bold = probe.insertCell();
    bold.className = "pk";
    const cellStyle = getComputedStyle(cell);
    const headStyle = getComputedStyle(table.tHead.rows[0].cells[0]);
    const plainFont = fontOf(cellStyle);
    const boldFont = fontOf(getComputedStyle(bold));
    const headFont = fontOf(headStyle);
    const edges = (style) =>
      parseFloat(style.paddingLeft) + parseFloat(style.paddingRight) + parseFloat(style.borderRightWidth);
    const cellEdges = edges(cellStyle) + 3;
    const headEdges = edges(headStyle) + 3;
    probe.remove();
    const width = (font, text) => {
      if (measurer.font !== font) measurer.font = font;
      return measurer.measureText(text.length > 80 ? text.slice(0, 80) : text).width;
    };
    const arrow = page.onSort ? width(headFont, " \u21C5") : 0;
    const group = document.createElement("colgroup");
    const widths = [];
    let total = 0;
    columns.forEach((column, c) => {
      const font = column.primary_key ? boldFont : plainFont;
      let widest = Math.min(MOST, width(headFont, column.name) + arrow) + headEdges - cellEdges;
      // Measuring text is slow; the longest texts of a column decide its width.
      const lengths = Int32Array.from(shown, (row) => row[c].text.length);
      const cut = lengths.length > MEASURED ? lengths.slice().sort()[lengths.length - MEASURED] : 0;
      // Every text longer than the cut, then a few at the cut: texts of one length
      // differ little in width.
      let measured = 0;
      for (const longer of [true, false]) {
        const most = longer ? MEASURED : Math.min(MEASURED, measured + SAME_LENGTH);
        for (let r = 0; r < shown.length && measured < most && widest < MOST; r++) {
          if (longer ? lengths[r] <= cut : lengths[r] !== cut) continue;
          measured += 1;
          widest = Math.max(widest, Math.min(MOST, width(font, shown[r][c].text)));
        }
      }
      if (page.pending && page.pending.length) widest = Math.max(widest, width(plainFont, "default"));
      const marked = hasOwn(page.keys, column.name) ? 16 : 0;
      const px = Math.ceil(widest + cellEdges + marked);
      const col = document.createElement("col");
      col.style.width = px + "px";
      group.append(col);
      widths.push(px);
      total += px;
    });
    table.prepend(group);
    table.style.tableLayout = "fixed";
    table.style.width = total + "px";
    return widths;
  }

  // Cells of the rows' columns far to the right of the view are left out of the
  // layout until the grid is scrolled or widened towards them: the fixed layout
  // places every cell by its column, so the cells before them never move.
  const COLUMN_MARGIN = 240;
  let columnRule = null;
  let gridSerial = 0;

  function showColumns(table, count, all) {
    if (!columnRule) {
      columnRule = document.createElement("style");
      document.head.append(columnRule);
    }
    const grid = 'table.grid[data-grid="' + table.dataset.grid + '"]';
    columnRule.textContent =
      count >= all ? "" : grid + " > tbody > tr[data-row] > td:nth-child(n+" + (count + 1) + ") { display: none; }";
  }

  // Only the rows in view, and a margin either side, are in the table; a gap row
  // above and below stands for the rest, so a page of 500 rows costs the layout
  // of a few dozen. Rows are built once, when first needed, and rows that leave
  // the view wait, marks and all, in a hidden box until they come back.
  // The first frame of a new grid, or of a jump, gets the rows in view and
  // hardly more; the margin follows when the page is idle.
  const MARGIN_ROWS = 24;
  const EDGE_ROWS = 8;
  const FIRST_MARGIN = 2;
  const ROW_GUESS = 23;
  const views = new WeakMap();
  const watched = new WeakSet();

  function watch(host) {
    if (watched.has(host)) return;
    watched.add(host);
    const update = () => {
      const view = views.get(host);
      if (view) view.update();
    };
    host.addEventListener("scroll", update, { passive: true });
    if (typeof ResizeObserver === "function") new ResizeObserver(update).observe(host);
  }

  // Work that can wait for a quiet moment, but not for long.
  function whenIdle(next) {
    if (typeof root.requestIdleCallback === "function") root.requestIdleCallback(next, { timeout: 200 });
    else afterFrame(next);
  }

  function afterFrame(next) {
    let done = false;
    const go = () => {
      if (done) return;
      done = true;
      next();
    };
    requestAnimationFrame(() => setTimeout(go, 0));
    setTimeout(go, 100); // a hidden window draws no frames
  }

  function gapRow(span) {
    const tr = el("tr", "grid-gap");
    tr.setAttribute("aria-hidden", "true");
    const td = el("td");
    td.colSpan = Math.max(1, span);
    tr.append(td);
    return tr;
  }

  /** @type {QuilletBrowseApi["showRows"]} */
  function showRows(host, page, onEdit, onRow, draft, onFollow) {
    const columns = page.columns || [];
    const rows = page.rows || [];
    const keyIndex = page.key ? columns.findIndex((c) => c.name === page.key) : -1;
    const keyed = keyIndex >= 0;
    const deleted = page.deleted || new Set();
    const edits = page.edits || {};
    const editable = Boolean(onEdit) && keyed;
    const references = columns.map((column) => (hasOwn(page.keys, column.name) ? page.keys[column.name] : null));
    const shown = rows.map((values) => columns.map((_, c) => V.display(values[c], page.srs)));
    const rowKeys = rows.map((values) => (keyed ? values[keyIndex] : undefined));

    // Where the person was, read before the old grid goes (a redraw of the same
    // view keeps its place).
    const scrolled = host.scrollTop;
    const viewHeight = host.clientHeight;
    const viewWidth = host.clientWidth;
    const scrolledLeft = host.scrollLeft;

    const table = el("table", "grid");
    const head = el("thead");
    head.append(headerRow(page));
    const body = el("tbody");
    table.append(head, body);
    const parked = el("div", "grid-parked");
    parked.hidden = true;
    host.replaceChildren(table, parked);
    const widths = fitColumns(table, columns, shown, page);

    // How many columns, from the left, the rows lay out; it only grows.
    let laidOut = columns.length;
    function layOutColumns(left, width, first) {
      if (!widths) return;
      let reach = 0;
      let count = 0;
      while (count < widths.length && reach < left + (width || root.innerWidth) + COLUMN_MARGIN)
        reach += widths[count++];
      if (!first && count <= laidOut) return;
      laidOut = count;
      showColumns(table, laidOut, columns.length);
    }
    table.dataset.grid = String(++gridSerial);
    layOutColumns(scrolledLeft, viewWidth, true);

    function buildRow(r) {
      const values = rows[r];
      const tr = document.createElement("tr");
      tr.dataset.row = String(r);
      tr.setAttribute("aria-rowindex", String(r + 2));
      if (r % 2 === 1) tr.classList.add("alt");
      const key = keyed ? keyText(values[keyIndex]) : null;
      if (keyed) {
        tr.classList.add("keyed");
        tr.dataset.key = /** @type {string} */ (key);
      }
      // A row staged for deletion is not edited: the edit could reach another row.
      const gone = key !== null && deleted.has(key);
      if (gone) markDeleted(tr);
      // A row that its key cannot find again is not edited: the edit would find no row.
      const refusal = editable ? V.keyRefusal(/** @type {string} */ (page.key), values[keyIndex]) : null;
      if (refusal) tr.title = refusal;
      for (let c = 0; c < columns.length; c++) {
        const value = values[c];
        const td = cellFor(shown[r][c], value, columns[c], references[c]);
        td.tabIndex = -1;
        if (!stop && c === 0) takeStop(td);
        if (editable && !refusal && !gone && !(value && value.type === "Blob")) td.classList.add("editable");
        if (key !== null) {
          const typed = edits[key + NUL + columns[c].name];
          if (typed !== undefined) markEdited(td, typed);
        }
        tr.append(td);
      }
      return tr;
    }

    // The keyboard reaches the cells: one cell at a time is the grid's stop for Tab,
    // the arrows move between cells, Enter edits, and the menu key opens the menu of
    // the cell that has the focus.
    let stop = null;
    function takeStop(td) {
      if (stop === td) return;
      if (stop) stop.tabIndex = -1;
      td.tabIndex = 0;
      stop = td;
    }

    let draftRow = null;
    const tail = [];
    for (const pending of page.pending || []) {
      const tr = el("tr", "pending");
      tr.title = "Added, waiting to be applied";
      for (const column of columns) {
        const typed = hasOwn(pending, column.name) ? pending[column.name] : undefined;
        const td = typed === undefined ? el("td", "muted") : el("td");
        td.append(textBlock(typed === undefined ? "default" : String(typed)));
        tr.append(td);
      }
      tail.push(tr);
    }
    if (onEdit && keyed && draft) {
      draftRow = el("tr", "draft");
      const values = draft.values || {};
      columns.forEach((column, c) => {
        const td = el("td", "draft-cell");
        td.dataset.col = String(c);
        td.append(textBlock(hasOwn(values, column.name) ? String(values[column.name]) : ""));
        if (c === 0) td.append(el("span", "draft-hint", HINT));
        draftRow.append(td);
      });
      if (Object.keys(values).length === 0) draftRow.classList.add("empty");
      tail.push(draftRow);
    }
    table.setAttribute("aria-rowcount", String(rows.length + tail.length + 1));
    body.append(...tail);

    const built = new Array(rows.length);
    const rowAt = (r) => built[r] || (built[r] = buildRow(r));
    const topGap = gapRow(columns.length);
    const bottomGap = gapRow(columns.length);
    let rowHeight = 0;
    let lo = 0;
    let hi = 0;

    function setGap(gap, count, before) {
      if (count <= 0) {
        gap.remove();
        return;
      }
      gap.style.height = count * (rowHeight || ROW_GUESS) + "px";
      if (!gap.isConnected) body.insertBefore(gap, before);
    }

    // Puts rows [from, to) in the table, keeping the rows already there in place
    // (a row being typed in must not leave the document, or it loses its focus).
    function place(from, to) {
      const keepLo = Math.max(lo, from);
      const keepHi = Math.min(hi, to);
      const end = () => (bottomGap.isConnected ? bottomGap : tail[0] || null);
      if (keepLo >= keepHi) {
        for (let r = lo; r < hi; r++) parked.append(built[r]);
        const part = document.createDocumentFragment();
        for (let r = from; r < to; r++) part.append(rowAt(r));
        body.insertBefore(part, end());
      } else {
        for (let r = lo; r < keepLo; r++) parked.append(built[r]);
        for (let r = keepHi; r < hi; r++) parked.append(built[r]);
        const before = document.createDocumentFragment();
        for (let r = from; r < keepLo; r++) before.append(rowAt(r));
        body.insertBefore(before, built[keepLo]);
        const after = document.createDocumentFragment();
        for (let r = keepHi; r < to; r++) after.append(rowAt(r));
        body.insertBefore(after, end());
      }
      lo = from;
      hi = to;
      setGap(topGap, lo, body.firstChild);
      setGap(bottomGap, rows.length - hi, tail[0] || null);
    }

    function typingRow() {
      const editing = body.querySelector("tr[data-row] td.editing");
      return editing ? Number(editing.parentElement.dataset.row) : -1;
    }

    // The gaps stand for rows of the guessed height until one has been laid out.
    function measure() {
      if (rowHeight || hi <= lo || table.parentNode !== host) return;
      const measured = built[lo].getBoundingClientRect().height;
      if (measured > 0) {
        rowHeight = measured;
        setGap(topGap, lo, body.firstChild);
        setGap(bottomGap, rows.length - hi, tail[0] || null);
      }
    }

    function update(tight) {
      if (table.parentNode !== host) return;
      measure();
      layOutColumns(host.scrollLeft, host.clientWidth, false);
      const height = rowHeight || ROW_GUESS;
      const top = host.scrollTop - head.offsetHeight;
      const first = Math.max(0, Math.floor(top / height));
      const last = Math.min(rows.length, Math.ceil((top + host.clientHeight) / height));
      const edge = tight === true ? 0 : EDGE_ROWS;
      const near = (lo > 0 && first - lo < edge) || (hi < rows.length && hi - last < edge);
      if (!near && first >= lo && last <= hi) return;
      // A jump to rows far from those in the table shows them first and adds the
      // margin once the frame is out.
      const jump = first >= hi || last <= lo;
      const margin = tight === true || jump ? FIRST_MARGIN : MARGIN_ROWS;
      if (jump && tight !== true) whenIdle(() => update(false));
      // A gap of a few rows at either end is not worth keeping.
      let from = first - margin < EDGE_ROWS ? 0 : first - margin;
      let to = rows.length - (last + margin) < EDGE_ROWS ? rows.length : last + margin;
      const typing = typingRow();
      if (typing >= 0) {
        from = Math.min(from, typing);
        to = Math.max(to, typing + 1);
      }
      if (from !== lo || to !== hi) place(from, to);
    }

    const guessFirst = Math.max(0, Math.floor(scrolled / ROW_GUESS) - FIRST_MARGIN);
    const guessLast = Math.ceil((scrolled + (viewHeight || 900)) / ROW_GUESS) + FIRST_MARGIN;
    place(Math.min(guessFirst, rows.length), Math.min(rows.length, guessLast));
    views.set(host, { update });
    watch(host);
    // A new view lays out with the frame; a redraw in place needs the measured
    // rows now, or the place it keeps would show a gap.
    if (scrolled > 0) {
      host.scrollTop = scrolled;
      update(true);
    }
    afterFrame(measure);
    whenIdle(() => update(false));

    // One listener per kind of event for the whole grid keeps a large page cheap. A grid
    // made inert while the next view is read takes nothing, from a script's events either.
    table.addEventListener("click", (event) => {
      const target = event.target instanceof Element ? event.target : null;
      if (!target || table.inert) return;
      const th = target.closest("th.sortable");
      if (th && head.contains(th)) {
        const name = th.dataset.column;
        const sort = page.sort;
        const descending = sort && sort.column === name ? !sort.descending : false;
        if (page.onSort) page.onSort(name, descending);
        return;
      }
      const mark = target.closest(".ref-mark.follow");
      if (mark) {
        event.stopPropagation();
        const td = mark.closest("td");
        const tr = td.parentElement;
        const c = Array.prototype.indexOf.call(tr.children, td);
        const reference = references[c];
        if (onFollow && reference)
          onFollow({
            to_table: reference.to_table,
            to_column: reference.to_column,
            value: rows[Number(tr.dataset.row)][c],
          });
        return;
      }
      if (target.closest(".ref-mark")) return;
      const draftCell = target.closest("td.draft-cell");
      if (draftCell && draftRow && draftRow.contains(draftCell)) {
        startDraftEditor(draftCell, columns, draft, draftRow);
        return;
      }
      makeCurrent(target.closest("tbody tr"));
    });

    function makeCurrent(tr) {
      if (!tr || !keyed || tr.dataset.row === undefined) return;
      for (const other of host.querySelectorAll("tr.current")) other.classList.remove("current");
      tr.classList.add("current");
      // A keyed grid has a key in every row.
      if (onRow) onRow({ column: page.key, value: /** @type {Value} */ (rowKeys[Number(tr.dataset.row)]) });
    }

    // Focuses the cell at row r, column c, bringing it into the table first.
    function focusCell(r, c) {
      if (r < 0 || r >= rows.length || c < 0 || c >= columns.length) return false;
      if (c >= laidOut) {
        laidOut = columns.length;
        showColumns(table, laidOut, columns.length);
      }
      const tr = rowAt(r);
      if (!tr.isConnected) {
        host.scrollTop = Math.max(0, r * (rowHeight || ROW_GUESS) - host.clientHeight / 2);
        update(true);
      }
      if (!tr.isConnected) return false;
      tr.children[c].focus();
      return true;
    }

    // After an edit: back to the cell (0), or on to the next or previous one, row by row.
    function moveFrom(td, step) {
      const tr = td.parentElement;
      const r = Number(tr.dataset.row);
      const c = Array.prototype.indexOf.call(tr.children, td) + step;
      if (
        step === 0 ||
        !focusCell(
          c < 0 ? r - 1 : c >= columns.length ? r + 1 : r,
          c < 0 ? columns.length - 1 : c >= columns.length ? 0 : c,
        )
      ) {
        if (td.isConnected) td.focus();
      }
    }

    const cellOf = (target) =>
      target instanceof Element && target.matches("tbody tr[data-row] > td") && body.contains(target) ? target : null;

    table.addEventListener("focusin", (event) => {
      const td = cellOf(event.target);
      if (!td) return;
      takeStop(td);
      // A click makes its row current itself (and a reference mark must not); the keys do it here.
      const tr = td.parentElement;
      if (tr && td.matches(":focus-visible") && !tr.classList.contains("current")) makeCurrent(tr);
    });

    table.addEventListener("keydown", (event) => {
      const td = cellOf(event.target);
      if (!td || table.inert || event.ctrlKey || event.metaKey || event.altKey) return;
      const tr = /** @type {HTMLTableRowElement} */ (td.parentElement);
      const r = Number(tr.dataset.row);
      const c = Array.prototype.indexOf.call(tr.children, td);
      const moves = {
        ArrowUp: [r - 1, c],
        ArrowDown: [r + 1, c],
        ArrowLeft: [r, c - 1],
        ArrowRight: [r, c + 1],
        Home: [r, 0],
        End: [r, columns.length - 1],
      };
      if (!event.shiftKey && Object.prototype.hasOwnProperty.call(moves, event.key)) {
        event.preventDefault();
        const [toRow, toColumn] = moves[event.key];
        // The row the keys reach is the one every row command acts on: an engine that
        // does not count a focus moved by script as visible would leave the mark behind.
        if (focusCell(toRow, toColumn) && toRow !== r) makeCurrent(rowAt(toRow));
      } else if (event.key === "Enter" && !event.shiftKey && editable && td.classList.contains("editable")) {
        event.preventDefault();
        startCellEditor(td, rows[r][c], columns[c], { column: page.key, value: rowKeys[r] }, onEdit, moveFrom);
      }
    });

    if (editable) {
      table.addEventListener("dblclick", (event) => {
        const target = event.target instanceof Element ? event.target : null;
        const td = target && target.closest("td.editable");
        if (!td || table.inert || target.closest(".ref-mark")) return;
        const tr = td.parentElement;
        const r = Number(tr.dataset.row);
        const c = Array.prototype.indexOf.call(tr.children, td);
        startCellEditor(td, rows[r][c], columns[c], { column: page.key, value: rowKeys[r] }, onEdit, moveFrom);
      });
    }

    return table;
  }

  // ---- Editors ---------------------------------------------------------------

  function editorBox(text) {
    const input = el("input", "cell-editor");
    input.type = "text";
    input.value = text;
    input.spellcheck = false;
    input.autocomplete = "off";
    return input;
  }

  // `then(td, step)` takes the focus on once the editor has gone: 0 back to the cell,
  // 1 or -1 to the next or previous one (Tab, Shift+Tab).
  function startCellEditor(td, value, column, key, onEdit, then) {
    if (td.querySelector(".cell-editor")) return;
    const before = Array.from(td.childNodes);
    const block = td.querySelector(".cell-text");
    const start =
      td.dataset.was !== undefined || !(value && value.type === "Null") ? (block ? block.textContent : "") : "";
    const input = editorBox(start);
    const table = td.closest("table");
    td.classList.add("editing");
    if (table) table.classList.add("typing");
    td.replaceChildren(input);
    input.focus();
    input.select();
    let done = false;
    const finish = (commit) => {
      if (done) return;
      done = true;
      const text = input.value;
      td.classList.remove("editing");
      if (table) table.classList.remove("typing");
      td.replaceChildren(...before);
      const late = td.dataset.late;
      delete td.dataset.late;
      if (!commit || text === start) {
        if (late !== undefined) markEdited(td, late);
        return;
      }
      onEdit({ key, column: column.name, declared_type: column.declared_type, text, cell: td });
    };
    input.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        finish(true);
        then(td, 0);
      } else if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        finish(false);
        then(td, 0);
      } else if (event.key === "Tab") {
        event.preventDefault();
        finish(true);
        then(td, event.shiftKey ? -1 : 1);
      }
    });
    input.addEventListener("blur", () => finish(true));
  }

  function startDraftEditor(td, columns, draft, row) {
    if (td.querySelector(".cell-editor")) return;
    row.classList.remove("empty");
    const block = td.querySelector(".cell-text");
    const start = block ? block.textContent : "";
    const name = columns[Number(td.dataset.col)].name;
    const input = editorBox(start);
    const table = td.closest("table");
    td.classList.add("editing");
    if (table) table.classList.add("typing");
    block.replaceWith(input);
    input.focus();
    input.select();
    let done = false;
    const finish = (commit) => {
      if (done) return false;
      done = true;
      const text = commit ? input.value : start;
      td.classList.remove("editing");
      if (table) table.classList.remove("typing");
      input.replaceWith(textBlock(text));
      if (!commit) {
        if (Object.keys(draft.values || {}).length === 0) row.classList.add("empty");
        return false;
      }
      if (!draft.values) draft.values = {};
      if (text === "") delete draft.values[name];
      else draft.values[name] = text;
      if (Object.keys(draft.values).length === 0) row.classList.add("empty");
      if (draft.onChange) draft.onChange();
      return true;
    };
    input.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        if (finish(true) && draft.onEnter) draft.onEnter();
      } else if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        finish(false);
      } else if (event.key === "Tab" && !event.shiftKey) {
        event.preventDefault();
        finish(true);
        const next = td.nextElementSibling;
        if (next) startDraftEditor(next, columns, draft, row);
      }
    });
    input.addEventListener("blur", () => finish(true));
  }

  // ---- Marks of waiting work -------------------------------------------------

  /** @type {QuilletBrowseApi["markEdited"]} */
  function markEdited(cell, text) {
    const block = cell.querySelector(".cell-text");
    if (cell.dataset.was === undefined) cell.dataset.was = block ? block.textContent : "";
    const was = cell.dataset.was;
    cell.classList.add("edited");
    cell.replaceChildren(textBlock(String(text)));
    cell.title = "Changed from " + (was === "" ? "empty" : was) + ". Written when you apply.";
  }

  /** @type {QuilletBrowseApi["markDeleted"]} */
  function markDeleted(row) {
    row.classList.add("deleted");
    row.title = "Deleted when you apply";
    // Not edited from now on, as when the grid is drawn again: the edit could reach another row.
    for (const td of row.querySelectorAll("td.editable")) td.classList.remove("editable");
  }

  // A mark of waiting work answered after its grid was drawn, into the row of that key
  // when the row is built, shown or parked (one built later draws it from the marks its
  // grid was given): a cell's new text, or with no column the row deleted. A cell being
  // typed into keeps its editor.
  /** @type {QuilletBrowseApi["markLate"]} */
  function markLate(host, key, column, text) {
    for (const tr of host.querySelectorAll("tr[data-key]")) {
      if (/** @type {HTMLElement} */ (tr).dataset.key !== key) continue;
      if (column < 0) {
        markDeleted(/** @type {HTMLElement} */ (tr));
        continue;
      }
      const td = /** @type {HTMLElement | undefined} */ (tr.children[column]);
      if (!td) continue;
      // Drawn when its editor ends without a new value; one typed is marked as it answers.
      if (td.classList.contains("editing")) td.dataset.late = String(text);
      else markEdited(td, String(text));
    }
  }

  // ---- Findings --------------------------------------------------------------

  /** @type {QuilletBrowseApi["showFindings"]} */
  function showFindings(host, findings, unchecked) {
    const list = findings || [];
    const box = el("div", "findings");
    if (list.length === 0 && !unchecked) {
      box.append(
        el(
          "p",
          "findings-sound",
          "Nothing to report: SQLite finds the file sound and the file describes what it contains.",
        ),
      );
    }
    if (list.length > 0) {
      const ul = el("ul", "findings-list");
      for (const finding of list) ul.append(el("li", "", finding.subject + ": " + finding.problem));
      box.append(ul);
    }
    if (unchecked) box.append(el("p", "findings-unchecked", "SQLite could not check the file: " + unchecked));
    host.replaceChildren(box);
  }

  root.QuilletBrowse = Object.freeze({
    showObjects,
    showRows,
    showFindings,
    keyText,
    markEdited,
    markDeleted,
    markLate,
  });
})(window);
