// The navigator and the grid on their own, in Chromium: the drawing script is
// loaded into a blank page with the value rules and the page's style sheet, fed
// records as the back end sends them, and read back as the person sees them.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";
import { artifactPath, launchBrowser } from "./support/browser.mjs";
import { gridIn } from "./support/page.mjs";

const ui = (name) => fileURLToPath(new URL(`../../ui/${name}`, import.meta.url));

const int = (value) => ({ type: "Integer", value });
const txt = (value) => ({ type: "Text", value });
const NULL = { type: "Null" };
const blob = (summary) => ({ type: "Blob", value: { bytes: 21, summary } });
const column = (name, declared_type, primary_key = false) => ({ name, declared_type, not_null: false, primary_key });

const COLUMNS = [
  column("id", "INTEGER", true),
  column("name", "TEXT"),
  column("owner", "INTEGER"),
  column("part", "INTEGER"),
  column("shape", "BLOB"),
  column("loose", ""),
];
const KEYS = {
  owner: { id: 0, from_column: "owner", to_table: "people", to_column: "id", composite: false },
  part: { id: 1, from_column: "part", to_table: "parts", to_column: "a", composite: true },
};
const ROWS = [
  [int(1), txt("x".repeat(24)), int(8), int(3), blob("Point, 1 vertex, srs 4326"), txt("a")],
  [int(2), txt("y".repeat(25)), NULL, NULL, NULL, { type: "Real", value: 2 }],
  [int("9007199254740993"), NULL, int(9), int(4), blob("21 bytes"), NULL],
];

describe("the navigator and the grid", () => {
  let browser;
  let page;

  before(async () => {
    browser = await launchBrowser();
    page = await browser.newPage();
    await page.setContent(
      '<div id="host" style="height:400px;overflow:auto"></div><div id="list"></div><input id="elsewhere">',
    );
    await page.addStyleTag({ path: ui("shell/theme.css") });
    await page.addStyleTag({ path: ui("quillet.css") });
    await page.addScriptTag({ path: ui("values.js") });
    await page.addScriptTag({ path: ui("browse.js") });
  });

  after(async () => {
    await browser?.close();
  });

  // Draws a page of rows; the callbacks record what they receive on window.calls.
  async function draw(options = {}) {
    await page.evaluate(
      ([columns, rows, keys, o]) => {
        window.calls = { edit: [], row: [], follow: [], sort: [], draft: 0, enter: 0 };
        const record = (kind) => (value) => {
          const copy = Object.assign({}, value);
          delete copy.cell;
          window.calls[kind].push(copy);
        };
        window.draft = o.draft
          ? { values: {}, onChange: () => window.calls.draft++, onEnter: () => window.calls.enter++ }
          : null;
        window.QuilletBrowse.showRows(
          document.getElementById("host"),
          {
            columns,
            rows,
            key: o.key === undefined ? "id" : o.key,
            keys,
            sort: o.sort || null,
            onSort: o.sortable === false ? undefined : (c, d) => window.calls.sort.push([c, d]),
            srs: { 4326: "EPSG:4326" },
            edits: o.edits,
            deleted: o.deleted ? new Set(o.deleted) : undefined,
            pending: o.pending,
          },
          o.editable === false ? null : record("edit"),
          record("row"),
          window.draft,
          record("follow"),
        );
      },
      [options.columns || COLUMNS, options.rows || ROWS, KEYS, options],
    );
  }

  const cell = (row, col) => `#host tbody tr:nth-child(${row}) td:nth-child(${col})`;
  const calls = () => page.evaluate(() => window.calls);

  test("cells show their values with their style, tooltip, reference mark and editability", async () => {
    await draw();
    const seen = await page.evaluate(() =>
      Array.from(document.querySelectorAll("#host tbody tr")).map((tr) =>
        Array.from(tr.children).map((td) => ({
          text: td.querySelector(".cell-text").textContent,
          cls: Array.from(td.classList)
            .filter((c) => ["num", "null", "blob", "pk", "editable"].includes(c))
            .join(" "),
          title: td.title,
          mark: td.querySelector(".ref-mark") ? td.querySelector(".ref-mark").textContent : null,
        })),
      ),
    );
    const expected = [
      [
        { text: "1", cls: "num pk editable", title: "", mark: null },
        { text: "x".repeat(24), cls: "editable", title: "", mark: null },
        { text: "8", cls: "num editable", title: "", mark: "→" },
        { text: "3", cls: "num editable", title: "", mark: "⋯" },
        { text: "Point, 1 vertex, EPSG:4326", cls: "blob", title: "Point, 1 vertex, EPSG:4326", mark: null },
        { text: "a", cls: "editable", title: "", mark: null },
      ],
      [
        { text: "2", cls: "num pk editable", title: "", mark: null },
        { text: "y".repeat(25), cls: "editable", title: "y".repeat(25), mark: null },
        { text: "null", cls: "null editable", title: "", mark: null },
        { text: "null", cls: "null editable", title: "", mark: null },
        { text: "null", cls: "null editable", title: "", mark: null },
        { text: "2.0", cls: "num editable", title: "", mark: null },
      ],
      [
        { text: "9007199254740993", cls: "num pk editable", title: "", mark: null },
        { text: "null", cls: "null editable", title: "", mark: null },
        { text: "9", cls: "num editable", title: "", mark: "→" },
        { text: "4", cls: "num editable", title: "", mark: "⋯" },
        { text: "21 bytes", cls: "blob", title: "", mark: null },
        { text: "null", cls: "null editable", title: "", mark: null },
      ],
    ];
    assert.deepEqual(seen, expected);
    const headers = await page.evaluate(() =>
      Array.from(document.querySelectorAll("#host th")).map((th) => [th.textContent, th.title]),
    );
    assert.deepEqual(headers, [
      ["id ⇅", "INTEGER"],
      ["name ⇅", "TEXT"],
      ["owner ⇅", "INTEGER"],
      ["part ⇅", "INTEGER"],
      ["shape ⇅", "BLOB"],
      ["loose ⇅", "no declared type"],
    ]);
    assert.equal(await page.locator(cell(1, 3) + " .ref-mark").getAttribute("title"), "go to people");
    // A long value is clipped in its block, never wrapped or widened past 320 px.
    await draw({ rows: [[int(1), txt("a long value ".repeat(60)), NULL, NULL, NULL, NULL]] });
    const box = await page.locator(cell(1, 2) + " .cell-text").boundingBox();
    assert.ok(box.width <= 320 && box.height < 30, JSON.stringify(box));
  });

  const MANY = Array.from({ length: 500 }, (_, r) => [
    int(r),
    txt(r === 450 ? "the one long value far down the page" : `v${r}`),
    NULL,
    NULL,
    NULL,
    txt(""),
  ]);
  const inTable = () =>
    page.evaluate(() =>
      Array.from(document.querySelectorAll("#host tbody tr[data-row]")).map((tr) => Number(tr.dataset.row)),
    );
  const scrollTo = (top) =>
    page.evaluate((t) => {
      document.getElementById("host").scrollTop = t;
    }, top);
  const present = (row) =>
    page.waitForFunction((r) => document.querySelector(`#host tbody tr[data-row="${r}"]`) !== null, row);

  test("a page of 500 rows holds only the rows in view; scrolling brings every row, in order, in columns sized for all", async () => {
    await draw({ rows: MANY });
    const early = await inTable();
    assert.ok(early.length > 10 && early.length < 100, `rows in the table: ${early.length}`);
    assert.deepEqual(
      early,
      early.map((_, i) => i),
      "the rows at the top, in order",
    );
    const sizes = await page.evaluate(() => {
      const host = document.getElementById("host");
      const row = host.querySelector("tbody tr[data-row]").getBoundingClientRect().height;
      return { count: host.querySelector("table").getAttribute("aria-rowcount"), tall: host.scrollHeight, row };
    });
    assert.equal(sizes.count, "501");
    assert.ok(sizes.tall >= 500 * sizes.row, `the grid is as tall as its rows: ${JSON.stringify(sizes)}`);

    const { rows } = await gridIn(page, "#host");
    assert.deepEqual(
      rows.map((row) => row[0]),
      MANY.map((_, r) => String(r)),
    );

    await scrollTo(1e6);
    await present(499);
    const bottom = await page.evaluate(() => {
      const host = document.getElementById("host").getBoundingClientRect();
      const last = document.querySelector('#host tr[data-row="499"]').getBoundingClientRect();
      const head = document.querySelector("#host thead th").getBoundingClientRect();
      const long = document.querySelector('#host tr[data-row="450"] td:nth-child(2) .cell-text');
      return {
        shown: last.bottom <= host.bottom + 1 && last.top >= host.top,
        headAtTop: Math.abs(head.top - host.top) < 1,
        clipped: long.scrollWidth > long.clientWidth,
        text: long.textContent,
      };
    });
    assert.deepEqual(bottom, {
      shown: true,
      headAtTop: true,
      clipped: false,
      text: "the one long value far down the page",
    });
    assert.ok(!(await inTable()).includes(0), "the top rows left the table");
  });

  test("a wide page lays out the cells of far columns only as the grid scrolls to them; every cell stays under its heading", async () => {
    const columns = Array.from({ length: 40 }, (_, c) => column(c ? `c${c}` : "id", c ? "TEXT" : "INTEGER", c === 0));
    const rows = Array.from({ length: 60 }, (_, r) =>
      columns.map((_, c) => (c ? txt(`row ${r} column ${c}`) : int(r))),
    );
    await scrollTo(0);
    await draw({ columns, rows, draft: true });
    // Which columns' cells row 0 and the new-row line lay out, and whether each sits under its heading.
    const look = () =>
      page.evaluate(() => {
        const heads = Array.from(document.querySelectorAll("#host thead th"));
        const placed = (selector) => {
          const cells = Array.from(document.querySelectorAll(selector));
          return {
            count: cells.filter((td) => td.getClientRects().length > 0).length,
            aligned: cells.every(
              (td, c) =>
                td.getClientRects().length === 0 ||
                Math.abs(td.getBoundingClientRect().left - heads[c].getBoundingClientRect().left) < 1,
            ),
          };
        };
        return {
          row: placed('#host tr[data-row="0"] > td'),
          draft: placed("#host tr.draft > td"),
          heads: heads.length,
        };
      });
    const first = await look();
    assert.ok(first.row.count > 3 && first.row.count < 40, `cells laid out: ${JSON.stringify(first)}`);
    assert.deepEqual([first.row.aligned, first.draft, first.heads], [true, { count: 40, aligned: true }, 40]);
    assert.equal(
      await page.evaluate(() => document.querySelector('#host tr[data-row="0"] > td:nth-child(40)').textContent),
      "row 0 column 39",
      "a cell out of the layout still holds its value",
    );

    await page.evaluate(() => {
      document.getElementById("host").scrollLeft = 1e6;
    });
    await page.waitForFunction(
      () => document.querySelector('#host tr[data-row="0"] > td:nth-child(40)').getClientRects().length > 0,
    );
    const scrolled = await look();
    assert.deepEqual(scrolled.row, { count: 40, aligned: true });
    await page.evaluate(() => {
      document.getElementById("host").scrollLeft = 0;
    });
  });

  test("a redraw of the same page keeps its place; a newer page stops the old one drawing", async () => {
    await draw({ rows: MANY });
    await scrollTo(5000);
    await page.waitForFunction(() =>
      Array.from(document.querySelectorAll("#host tbody tr[data-row]")).some((tr) => {
        const box = tr.getBoundingClientRect();
        const host = document.getElementById("host").getBoundingClientRect();
        return box.top >= host.top && box.bottom <= host.bottom;
      }),
    );
    const before = await page.evaluate(() => document.getElementById("host").scrollTop);
    const rowsBefore = await inTable();
    await draw({ rows: MANY });
    assert.equal(await page.evaluate(() => document.getElementById("host").scrollTop), before);
    const rowsAfter = await inTable();
    const middle = rowsBefore[Math.floor(rowsBefore.length / 2)];
    assert.ok(rowsAfter.includes(middle), `row ${middle} in view before and after`);

    const stale = await page.evaluateHandle(() => document.querySelector("#host table"));
    await draw();
    const replaced = await page.evaluate((old) => old.querySelectorAll("tbody tr[data-row]").length, stale);
    await scrollTo(0);
    // A frame, and the idle time after it, when a grid adds its margin.
    await page.evaluate(
      () =>
        new Promise((resolve) => requestAnimationFrame(() => requestIdleCallback(() => resolve(), { timeout: 500 }))),
    );
    const after = await page.evaluate(
      (old) => ({
        stale: old.querySelectorAll("tbody tr[data-row]").length,
        now: document.querySelectorAll("#host tbody tr").length,
      }),
      stale,
    );
    assert.equal(after.now, 3);
    assert.equal(after.stale, replaced, "the replaced page took no more rows");
  });

  test("a row scrolled out of view and back keeps its marks; the current row is found while out of view", async () => {
    await draw({ rows: MANY });
    await page.click('#host tr[data-row="1"] td:nth-child(2)');
    await page.evaluate(() =>
      window.QuilletBrowse.markEdited(document.querySelector('#host tr[data-row="2"] td:nth-child(2)'), "renamed"),
    );
    await scrollTo(1e6);
    await present(499);
    assert.ok(!(await inTable()).includes(1));
    // What Delete Row does: the current row is marked wherever it is.
    const marked = await page.evaluate(() => {
      const current = document.querySelectorAll("#host tr.current");
      if (current.length === 1) window.QuilletBrowse.markDeleted(current[0]);
      return Array.from(current).map((tr) => tr.dataset.row);
    });
    assert.deepEqual(marked, ["1"]);
    await page.click('#host tr[data-row="498"] td:nth-child(2)');
    await scrollTo(0);
    await present(1);
    const seen = await page.evaluate(() => ({
      one: document.querySelector('#host tr[data-row="1"]').className,
      two: document.querySelector('#host tr[data-row="2"] td:nth-child(2)').textContent,
      current: Array.from(document.querySelectorAll("#host tr.current")).map((tr) => tr.dataset.row),
    }));
    assert.deepEqual(seen, { one: "alt keyed deleted", two: "renamed", current: ["498"] });
    assert.deepEqual(
      (await calls()).row.map((r) => r.value),
      [int(1), int(498)],
    );
  });

  test("a cell being typed in stays in the table, with its focus, while the grid scrolls away", async () => {
    await draw({ rows: MANY });
    await page.dblclick('#host tr[data-row="3"] td:nth-child(2)');
    await page.keyboard.type("x");
    await scrollTo(1e6);
    await present(499);
    assert.equal(await page.evaluate(() => document.activeElement.closest("tr").dataset.row), "3");
    await page.keyboard.press("Enter");
    assert.deepEqual((await calls()).edit, [
      { key: { column: "id", value: int(3) }, column: "name", declared_type: "TEXT", text: "x" },
    ]);
  });

  test("a page without columns, such as a statement's empty result, draws an empty grid", async () => {
    await draw({ columns: [], rows: [], sortable: false });
    const drawn = await page.evaluate(() => ({
      tables: document.querySelectorAll("#host table.grid:not([aria-busy])").length,
      headers: document.querySelectorAll("#host th").length,
      rows: document.querySelectorAll("#host tbody tr").length,
    }));
    assert.deepEqual(drawn, { tables: 1, headers: 0, rows: 0 });
  });

  test("header clicks sort: the sorted column turns, any other starts ascending; results get no arrows", async () => {
    const cases = [
      { sort: null, click: "name", expected: ["name", false] },
      { sort: { column: "name", descending: false }, click: "name", expected: ["name", true] },
      { sort: { column: "name", descending: true }, click: "name", expected: ["name", false] },
      { sort: { column: "name", descending: true }, click: "id", expected: ["id", false] },
    ];
    for (const { sort, click, expected } of cases) {
      await draw({ sort });
      await page.locator("#host th", { hasText: click }).click();
      assert.deepEqual((await calls()).sort, [expected], JSON.stringify(sort));
    }
    await draw({ sort: { column: "owner", descending: true } });
    assert.deepEqual(await page.locator("#host th .sort-arrow").allTextContents(), ["⇅", "⇅", "▼", "⇅", "⇅", "⇅"]);
    await draw({ sortable: false });
    assert.equal(await page.locator("#host th .sort-arrow").count(), 0);
    await page.locator("#host th", { hasText: "name" }).click();
    assert.deepEqual((await calls()).sort, []);
  });

  test("a row click makes it current; a reference mark follows without it; a table without a key has no current row", async () => {
    await draw();
    await page.click(cell(2, 2));
    await page.click(cell(3, 2));
    assert.deepEqual((await calls()).row, [
      { column: "id", value: int(2) },
      { column: "id", value: int("9007199254740993") },
    ]);
    assert.equal(await page.locator("#host tr.current").count(), 1);
    await page.click(cell(1, 3) + " .ref-mark");
    await page.click(cell(1, 4) + " .ref-mark");
    const after = await calls();
    assert.deepEqual(
      after.follow,
      [{ to_table: "people", to_column: "id", value: int(8) }],
      "a composite mark does nothing",
    );
    assert.equal(after.row.length, 2, "following does not click the row");

    const keyless = COLUMNS.map((c) => ({ ...c, primary_key: false }));
    await draw({ columns: keyless, key: null });
    await page.click(cell(1, 2));
    await page.dblclick(cell(1, 2));
    assert.equal(await page.locator("#host tr.current").count(), 0);
    assert.equal(await page.locator("#host .cell-editor").count(), 0);
    assert.deepEqual((await calls()).row, []);
  });

  test("the cell editor reports a changed text once and nothing else", async () => {
    const leaves = [
      { how: "Enter", cell: [2, 3], typed: null },
      { how: "Escape", cell: [2, 3], typed: null },
      { how: "blur", cell: [2, 3], typed: null },
      { how: "Enter", cell: [1, 3], typed: null },
      { how: "Escape", cell: [1, 2], typed: "changed" },
      { how: "Enter", cell: [1, 2], typed: "changed" },
      { how: "blur", cell: [1, 6], typed: "" },
    ];
    const expected = [
      [],
      [],
      [],
      [],
      [],
      [{ key: { column: "id", value: int(1) }, column: "name", declared_type: "TEXT", text: "changed" }],
      [{ key: { column: "id", value: int(1) }, column: "loose", declared_type: "", text: "" }],
    ];
    for (const [
      i,
      {
        how,
        cell: [r, c],
        typed,
      },
    ] of leaves.entries()) {
      await draw();
      const target = cell(r, c);
      const before = await page.locator(target).innerHTML();
      await page.dblclick(target + " .cell-text");
      const editor = page.locator(target + " .cell-editor");
      const started = await editor.inputValue();
      if (r === 2) assert.equal(started, "", "a Null cell starts empty");
      if (r === 1 && c === 3) assert.equal(started, "8", "the mark is not part of the value");
      if (typed !== null) await editor.fill(typed);
      if (how === "blur") await page.click("#elsewhere");
      else await editor.press(how);
      assert.deepEqual((await calls()).edit, expected[i], `${how} on ${r},${c}`);
      assert.equal(await page.locator(target).innerHTML(), before, "the cell shows what it showed");
    }
    await draw();
    await page.dblclick(cell(1, 5));
    assert.equal(await page.locator("#host .cell-editor").count(), 0, "a blob is never edited");
    await draw({ editable: false });
    await page.dblclick(cell(1, 2));
    assert.equal(await page.locator("#host .cell-editor").count(), 0);
  });

  test("the new-row line keeps what is typed, moves on with Tab and drops emptied columns", async () => {
    await draw({ draft: true });
    const line = "#host tr.draft";
    assert.equal(await page.locator(line + " .draft-hint").isVisible(), true);
    assert.equal(await page.locator(line + " .draft-hint").textContent(), "+ New row, click a cell to type");
    await page.click(`${line} td:nth-child(2)`);
    assert.equal(await page.locator(line + " .draft-hint").isVisible(), false);
    await page.keyboard.type("Widget");
    await page.keyboard.press("Tab");
    await page.keyboard.type("7");
    await page.keyboard.press("Enter");
    assert.deepEqual(await page.evaluate(() => window.draft.values), { name: "Widget", owner: "7" });
    assert.deepEqual(await page.evaluate(() => [window.calls.draft, window.calls.enter]), [2, 1]);
    assert.deepEqual(await page.locator(`${line} .cell-text`).allTextContents(), ["", "Widget", "7", "", "", ""]);

    await page.click(`${line} td:nth-child(2)`);
    await page.keyboard.press("Control+A");
    await page.keyboard.press("Delete");
    await page.click("#elsewhere");
    await page.click(`${line} td:nth-child(3)`);
    await page.keyboard.type("changed my mind");
    await page.keyboard.press("Escape");
    assert.deepEqual(await page.evaluate(() => window.draft.values), { owner: "7" });
    assert.deepEqual(await page.locator(`${line} .cell-text`).allTextContents(), ["", "", "7", "", "", ""]);
    assert.equal(await page.locator(`${line} .editing`).count(), 0);

    await draw({ draft: true, key: null });
    assert.equal(await page.locator(line).count(), 0, "no key, no new-row line");
  });

  test("waiting work is drawn where it will land", async () => {
    await draw({
      edits: { [`${JSON.stringify(int(1))}\u0000name`]: "renamed", [`${JSON.stringify(int(2))}\u0000loose`]: "" },
      deleted: [JSON.stringify(int("9007199254740993"))],
      pending: [{ name: "new one" }],
    });
    assert.equal(await page.locator(cell(1, 2)).textContent(), "renamed");
    assert.equal(
      await page.locator(cell(1, 2)).getAttribute("title"),
      `Changed from ${"x".repeat(24)}. Written when you apply.`,
    );
    assert.equal(await page.locator(cell(2, 6)).getAttribute("title"), "Changed from 2.0. Written when you apply.");
    assert.equal(await page.locator("#host tbody tr:nth-child(3)").getAttribute("title"), "Deleted when you apply");
    assert.equal(await page.locator("#host tbody tr:nth-child(3)").getAttribute("class"), "keyed deleted");
    const pending = page.locator("#host tr.pending");
    assert.equal(await pending.getAttribute("title"), "Added, waiting to be applied");
    assert.deepEqual(await pending.locator("td").allTextContents(), [
      "default",
      "new one",
      "default",
      "default",
      "default",
      "default",
    ]);
    const marks = await page.evaluate(() => {
      const td = document.createElement("td");
      td.innerHTML = '<div class="cell-text"></div>';
      window.QuilletBrowse.markEdited(td, "first");
      window.QuilletBrowse.markEdited(td, "second");
      return [
        td.textContent,
        td.title,
        window.QuilletBrowse.keyText({ type: "Text", value: "k" }),
        window.QuilletBrowse.keyText(5),
      ];
    });
    assert.deepEqual(marks, [
      "second",
      "Changed from empty. Written when you apply.",
      '{"type":"Text","value":"k"}',
      "5",
    ]);
  });

  test("an edited cell is washed yellow in both themes", async () => {
    await draw({ edits: { [`${JSON.stringify(int(1))}\u0000name`]: "renamed" } });
    for (const theme of ["light", "dark"]) {
      const seen = await page.evaluate((t) => {
        document.documentElement.setAttribute("data-theme", t);
        const parse = (text) => (text.match(/[\d.]+/g) || []).map(Number);
        const [r, g, b, a = 1] = parse(getComputedStyle(document.querySelector("#host td.edited")).backgroundColor);
        // The grid sits on the theme's surface.
        const probe = document.createElement("div");
        probe.style.background = "var(--cv-ui-surface)";
        document.body.append(probe);
        const under = parse(getComputedStyle(probe).backgroundColor);
        probe.remove();
        const mixed = [r, g, b].map((v, i) => v * a + under[i] * (1 - a));
        const [hi, lo] = [Math.max(...mixed), Math.min(...mixed)];
        const [R, G, B] = mixed;
        let hue = 0;
        if (hi === R) hue = (60 * (G - B)) / (hi - lo);
        else if (hi === G) hue = 120 + (60 * (B - R)) / (hi - lo);
        return { hue: Math.round(hue), chroma: Math.round(hi - lo), mixed: mixed.map(Math.round) };
      }, theme);
      assert.ok(seen.hue >= 40 && seen.hue <= 60 && seen.chroma >= 30, `${theme}: ${JSON.stringify(seen)}`);
      await page.locator("#host table").screenshot({ path: artifactPath(`grid-edited-${theme}.png`) });
    }
    await page.evaluate(() => document.documentElement.removeAttribute("data-theme"));
  });

  test("the navigator places objects by the back end's lists and picks layers' tables", async () => {
    const db = {
      objects: [
        { name: "roads", kind: "Table", columns: [] },
        { name: "gpkg_my_data", kind: "Table", columns: [] },
        { name: "places", kind: "Table", columns: [] },
        { name: "gpkg_contents", kind: "Table", columns: [] },
        { name: "quillet_query", kind: "Table", columns: [] },
        { name: "long_roads", kind: "View", columns: [] },
        { name: "attrs", kind: "Table", columns: [] },
      ],
      layers: [
        { table_name: "roads", data_type: "features", identifier: "Roads", geometry_type: "MULTILINESTRING" },
        { table_name: "places", data_type: "features", identifier: "", geometry_type: "POINT" },
        { table_name: "lakes", data_type: "features", identifier: "Lakes", geometry_type: null },
        { table_name: "attrs", data_type: "attributes", identifier: "Attributes", geometry_type: null },
      ],
      format_tables: ["gpkg_contents"],
      project_tables: ["quillet_query"],
      indexes: [],
      triggers: [{ name: "t1", table: "roads", unique: false }],
    };
    const shown = await page.evaluate((d) => {
      window.picked = [];
      window.folded = { triggers: true, format: false, project: true };
      window.QuilletBrowse.showObjects(
        document.getElementById("list"),
        d,
        (o) => window.picked.push(o.name),
        window.folded,
        "places",
      );
      return Array.from(document.querySelectorAll("#list .nav-section")).map((head) => {
        const entries =
          head.nextElementSibling && head.nextElementSibling.classList.contains("nav-entries")
            ? Array.from(head.nextElementSibling.children).map((item) => [
                Array.from(item.querySelectorAll(".nav-shape"))
                  .map((s) => s.className)
                  .join(""),
                item.querySelector(".nav-name").textContent,
                item.querySelector(".nav-kind").textContent,
                item.classList.contains("active"),
              ])
            : null;
        return [head.textContent, entries];
      });
    }, db);
    assert.deepEqual(shown, [
      [
        "▼Tables4",
        [
          ["", "roads", "multilinestring", false],
          ["", "gpkg_my_data", "table", false],
          ["", "places", "point", true],
          ["", "attrs", "table", false],
        ],
      ],
      ["▼Views1", [["", "long_roads", "view", false]]],
      [
        "▼Spatial Layers3",
        [
          ["nav-shape line", "Roads", "multilinestring", false],
          ["nav-shape dot", "places", "point", true],
          ["nav-shape box", "Lakes", "layer", false],
        ],
      ],
      ["▶Triggers1", null],
      ["▼GPKG info1", [["", "gpkg_contents", "table", false]]],
      ["▶Quillet info1", null],
    ]);
    const layers = page.locator('#list .nav-entries[aria-label="Spatial Layers"] .nav-item');
    await layers.nth(0).click();
    await page.locator('#list .nav-entries[aria-label="Tables"] .nav-item').first().click();
    await layers.nth(2).click();
    assert.deepEqual(
      await page.evaluate(() => window.picked),
      ["roads", "roads"],
      "a layer picks its table; one without a table does nothing",
    );
    assert.equal(await page.locator("#list .nav-item.active").count(), 1);
    await page.locator("#list .nav-section", { hasText: "Triggers" }).click();
    assert.equal(await page.evaluate(() => window.folded.triggers), false);
    assert.deepEqual(await page.locator('#list .nav-entries[aria-label="Triggers"] .nav-item').allTextContents(), [
      "t1roads",
    ]);
  });

  test("findings read as a sound file, a list, or checks that did not run", async () => {
    const cases = [
      {
        findings: [],
        unchecked: null,
        expected: ["Nothing to report: SQLite finds the file sound and the file describes what it contains."],
      },
      {
        findings: [
          { subject: "roads", problem: "no spatial index" },
          { subject: "file", problem: "page 3 is never used" },
        ],
        unchecked: null,
        expected: ["roads: no spatial index", "file: page 3 is never used"],
      },
      {
        findings: [],
        unchecked: "the database is locked",
        expected: ["SQLite could not check the file: the database is locked"],
      },
      {
        findings: [{ subject: "<b>x</b>", problem: "<i>y</i>" }],
        unchecked: "busy",
        expected: ["<b>x</b>: <i>y</i>", "SQLite could not check the file: busy"],
      },
    ];
    for (const { findings, unchecked, expected } of cases) {
      const lines = await page.evaluate(
        ([f, u]) => {
          const host = document.getElementById("host");
          window.QuilletBrowse.showFindings(host, f, u);
          return Array.from(host.querySelectorAll("p, li")).map((n) => n.textContent);
        },
        [findings, unchecked],
      );
      assert.deepEqual(lines, expected);
    }
  });
});
