// What a newcomer found loose in the page: the console after a workspace, notices
// over the File page, a table chosen while another loads, a workspace that
// named a file twice, the keyboard in the grid, the map's pick against its picture,
// why a tile is disabled, the properties panel at 720 pixels, and window calls the
// loopback mode never answers.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { answered, holdAnswers, trackAnswers, waitForAnswers } from "./support/answers.mjs";
import { makeDatabase, makeWorkspace, SHOP_SQL } from "./support/fixtures.mjs";
import {
  banner,
  openThroughEmptyView,
  openThroughFilePage,
  pickTable,
  queueDialog,
  screenshot,
  setTheme,
  startPage,
  text,
  waitForBanner,
  waitForFile,
  waitForTable,
} from "./support/page.mjs";

const CATEGORY = ["#2f8f5b", "#d9622b"];
const rgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
const near = (actual, expected, tolerance = 3) =>
  expected.every((value, i) => Math.abs(actual[i] - value) <= tolerance);

// Three squares of two kinds, the third over the second: grouped by colour, the
// second is painted last although it comes before the third.
function writePlots(dir) {
  const file = join(dir, "plots.gpkg");
  const square = (x0, y0, x1, y1) => ({
    type: "Polygon",
    coordinates: [
      [
        [x0, y0],
        [x1, y0],
        [x1, y1],
        [x0, y1],
        [x0, y0],
      ],
    ],
  });
  const source = join(dir, "plots.geojson");
  writeFileSync(
    source,
    JSON.stringify({
      type: "FeatureCollection",
      features: [
        { type: "Feature", properties: { kind: "a" }, geometry: square(0, 0, 10, 10) },
        { type: "Feature", properties: { kind: "b" }, geometry: square(4, 4, 8, 8) },
        { type: "Feature", properties: { kind: "a" }, geometry: square(5, 5, 9, 9) },
      ],
    }),
  );
  execFileSync("ogr2ogr", ["-f", "GPKG", file, source, "-nln", "plots"]);
  return file;
}

describe("loose ends a newcomer found", () => {
  let session;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "quillet-newcomer-"));
    makeDatabase(dir, "kept.db", SHOP_SQL);
    session = await startPage();
  });
  after(async () => {
    await session?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  test("the console runs after a workspace was opened, and lists the workspace's queries as its history", async () => {
    const { page, seen } = await session.newPage();
    const db = makeDatabase(dir, "cities.db", "CREATE TABLE cities (name TEXT); INSERT INTO cities VALUES ('York');");
    const workspace = makeWorkspace(dir, "cities.quil", [db], [{ title: "all", sql: "SELECT * FROM cities" }]);
    await queueDialog(page, workspace);
    await page.click("#no-db-open");
    await waitForFile(page, "cities.db");
    await page.click("#cmd-console");
    await page.fill("#sql", "SELECT count(*) AS n FROM cities");
    await page.locator("#sql").press("Control+Enter");
    await page.waitForFunction(() => !["", "running..."].includes(document.getElementById("sql-status").textContent));
    assert.match(await text(page, "#sql-status"), /^1 row\(s\)/);
    const history = await page.evaluate(() =>
      Array.from(document.querySelectorAll("#history-list .console-entry")).map((b) => b.title),
    );
    assert.deepEqual(history, ["SELECT count(*) AS n FROM cities", "SELECT * FROM cities"]);
    assert.deepEqual(seen.errors, []);
  });

  test("a notice raised on the File page shows over it", async () => {
    const { page, seen } = await session.newPage();
    const junk = join(dir, "junk.db");
    writeFileSync(junk, "this is not a database, only some words in a file of text");
    await page.click('.ribbon-tab[data-tab="file"]');
    await queueDialog(page, junk);
    await page.click("#cmd-open");
    await page.waitForFunction(() => !document.getElementById("banner").hidden);
    assert.equal(await page.locator("#backstage").isVisible(), true, "the File page is still up");
    const onTop = await page.evaluate(() => {
      const box = document.getElementById("banner").getBoundingClientRect();
      const found = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return document.getElementById("banner").contains(found);
    });
    assert.equal(onTop, true, "the notice is not under the File page");
    assert.equal((await banner(page)).problem, true);
    await screenshot(page, "newcomer-notice-over-file-page.png");
    assert.deepEqual(seen.errors, []);
  });

  test("a table chosen while another loads: no heading of the table before, and Sort sorts the one chosen", async () => {
    const { page, seen } = await session.newPage();
    await openThroughEmptyView(page, join(dir, "kept.db"));
    await pickTable(page, "orders");
    const customers = await holdAnswers(page, "read_rows", (args) => args.object === "customers");
    await page
      .locator("#object-list .nav-item:not(.flat)")
      .filter({ has: page.locator(".nav-name").getByText("customers", { exact: true }) })
      .first()
      .click();
    // The orders grid gives way at once: its headings cannot sort customers.
    assert.equal(await page.locator("#rows .rows-reading").textContent(), "Reading customers\u2026");
    assert.equal(await page.locator("#rows thead th").count(), 0);
    await page.click("#cmd-sort");
    await (await customers.next(1)).release();
    await waitForTable(page, "customers");
    await page.waitForFunction(() => document.querySelectorAll("#rows tbody tr[data-row]").length > 0);
    const notice = await banner(page);
    assert.ok(!notice || !notice.problem, JSON.stringify(notice));
    assert.equal(await text(page, "#rows th.sorted .col-name"), "id", "sorted by a column of customers");
    const first = await page.evaluate(
      () => document.querySelector('#rows tbody tr[data-row="0"] td:nth-child(2)').textContent,
    );
    assert.equal(first, "Customer 01", "customers in their own order");
    assert.deepEqual(seen.errors, []);
  });

  test("a saved workspace names each open database once, by its absolute path", async () => {
    // The file named at start is "kept.db", relative to the folder the program started in.
    const named = await startPage(["--scripted-dialogs", "kept.db"], { cwd: dir });
    try {
      const { page, seen } = await named.newPage(trackAnswers);
      await waitForFile(page, "kept.db");
      // The same file again, by its full path: its name is on screen already, so the
      // open is known done by its answer, and the next dialog answer is the save's.
      const opened = await answered(page, "/ipc/open_database");
      await openThroughFilePage(page, join(dir, "kept.db"));
      await waitForAnswers(page, "/ipc/open_database", opened + 1);
      const target = join(dir, "saved.quil");
      await queueDialog(page, target);
      const saved = await page.evaluate(() =>
        fetch("/ipc/save_workspace", { method: "POST", body: JSON.stringify({ queries: [] }) }).then((r) => r.json()),
      );
      const record = JSON.parse(execFileSync("unzip", ["-p", target, "data/workspace.json"]).toString());
      assert.deepEqual(record.databases, [join(dir, "kept.db")]);
      assert.equal(saved.databases, 1);
      assert.deepEqual(seen.errors, []);
    } finally {
      await named.close();
    }
  });

  test("the keyboard reaches the grid's cells, their editor and their menu", async () => {
    const { page, seen } = await session.newPage();
    const db = makeDatabase(
      dir,
      "people.db",
      "CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT, city TEXT);" +
        "INSERT INTO people VALUES (1, 'Ann', 'York'), (2, 'Bob', 'Hull');",
    );
    await openThroughEmptyView(page, db);
    await page.click("#cmd-edit");
    await waitForBanner(page, "Editing.");
    await pickTable(page, "people");
    const focused = () =>
      page.evaluate(() => {
        const cell = document.activeElement;
        if (!cell || cell.tagName !== "TD") return cell ? cell.tagName : null;
        return [
          Number(cell.parentElement.dataset.row),
          Array.prototype.indexOf.call(cell.parentElement.children, cell),
        ];
      });
    assert.equal(
      await page.locator('#rows tbody tr[data-row="0"] td').first().getAttribute("tabindex"),
      "0",
      "Tab reaches the grid's first cell",
    );
    await page.locator('#rows tbody tr[data-row="0"] td').first().focus();
    await page.keyboard.press("ArrowRight");
    assert.deepEqual(await focused(), [0, 1]);
    await page.keyboard.press("Enter");
    await page.waitForSelector("#rows .cell-editor");
    await page.keyboard.type("Anna");
    await page.keyboard.press("Tab");
    assert.deepEqual(await focused(), [0, 2], "Tab after the edit goes on to the next cell, not to the page");
    await page.waitForFunction(() => /1 change\(s\) waiting/.test(document.getElementById("status").textContent));
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowDown");
    assert.deepEqual(await focused(), [1, 1]);
    await page.keyboard.press("Shift+F10");
    await page.waitForSelector(".context-menu");
    const items = await page.evaluate(() =>
      Array.from(document.querySelectorAll(".context-menu .context-menu-label")).map((l) => l.textContent),
    );
    assert.ok(items.includes("Copy cell") && items.includes("Delete row"), JSON.stringify(items));
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => !document.querySelector(".context-menu"));
    assert.deepEqual(await focused(), [1, 1], "the menu gives the focus back");
    await page.keyboard.press("ContextMenu");
    await page.waitForSelector(".context-menu");
    await page.keyboard.press("Escape");
    assert.deepEqual(seen.errors, []);
  });

  test("the map picks the feature it shows on top", async () => {
    const { page, seen } = await session.newPage();
    await openThroughEmptyView(page, writePlots(dir));
    await page.click('#doc-tabs .doc-tab:has-text("Map")');
    await page.waitForFunction(() => window.QuilletMapView.current()?.layers().length === 1);
    await page.click('.ribbon-tab[data-tab="map"]');
    await page.click("#map-symbology");
    await page.selectOption("#style-classes", "kind");
    await page.waitForFunction(() => document.querySelectorAll("#map-legend .legend-category").length === 2);
    await page.fill("#style-opacity", "100");
    await page.locator("#style-opacity").dispatchEvent("input");
    await page.waitForFunction(() => window.QuilletMapView.current().idle());
    const seenAt = await page.evaluate(() => {
      const map = window.QuilletMapView.current();
      const v = map.view();
      const d = map.fromLonLat([7.5, 7.5]);
      const at = [((d[0] - v.cx) * v.aspect) / v.scale + v.width / 2, v.height / 2 - (d[1] - v.cy) / v.scale];
      const canvas = document.querySelector(".map-canvas");
      const dpr = window.devicePixelRatio || 1;
      const pixel = Array.from(
        canvas.getContext("2d").getImageData(Math.round(at[0] * dpr), Math.round(at[1] * dpr), 1, 1).data,
      );
      return { pixel, pick: map.hitTest(at[0], at[1]) };
    });
    assert.deepEqual(
      await page.evaluate(() =>
        Array.from(document.querySelectorAll("#map-legend .legend-category")).map((li) => li.textContent),
      ),
      ["a (2)", "b (1)"],
    );
    assert.ok(near(seenAt.pixel, [...rgb(CATEGORY[1]), 255]), `kind b is on top: ${seenAt.pixel}`);
    assert.deepEqual(seenAt.pick, { layer: "plots", fid: 2 }, "the pick is the feature drawn on top");
    assert.deepEqual(seen.errors, []);
  });

  test("a disabled tile says why, and the map's tiles carry their titles", async () => {
    const { page, seen } = await session.newPage();
    const tip = (id) =>
      page.evaluate((i) => {
        const tile = document.getElementById(i);
        return {
          title: tile.getAttribute("title"),
          why: tile.getAttribute("aria-description"),
          disabled: tile.disabled,
        };
      }, id);
    assert.deepEqual(await tip("cmd-apply"), {
      title: "Apply\nNo changes or import are waiting.",
      why: "No changes or import are waiting.",
      disabled: true,
    });
    assert.deepEqual(await tip("cmd-run"), {
      title: "Execute SQL\nOpen the SQL console first: New Query.",
      why: "Open the SQL console first: New Query.",
      disabled: true,
    });
    const show = "Show a GeoPackage's map first: its Map tab.";
    assert.deepEqual(await tip("map-pan"), {
      title: "Pan: drag the map to move it\n" + show,
      why: show,
      disabled: true,
    });
    const titles = await page.evaluate(
      (ids) => ids.map((id) => document.getElementById(id).dataset.ownTitle),
      [
        "map-pan",
        "map-zoom-in",
        "map-zoom-out",
        "map-zoom-layer",
        "map-full-extent",
        "map-layers-toggle",
        "map-layer-up",
        "map-layer-down",
        "map-identify",
        "map-select",
        "map-clear-selection",
        "map-symbology",
        "map-measure",
      ],
    );
    assert.deepEqual(titles, [
      "Pan: drag the map to move it",
      "Zoom in",
      "Zoom out",
      "Zoom to the chosen layer",
      "Show every visible layer",
      "Show or hide the Map Layers panel",
      "Draw the chosen layer above the one over it",
      "Draw the chosen layer below the one under it",
      "Identify: click a feature to see its row",
      "Select: click a feature to select it, Shift+click to add",
      "Clear the selection",
      "Symbology: how the chosen layer is drawn",
      "Measure: click points for a distance, back on the first for an area; double-click to finish, Escape to start again",
    ]);

    await openThroughEmptyView(page, writePlots(dir));
    await page.click('#doc-tabs .doc-tab:has-text("Map")');
    await page.waitForFunction(() => !document.getElementById("map-pan").disabled);
    assert.deepEqual(await tip("map-pan"), { title: "Pan: drag the map to move it", why: null, disabled: false });
    assert.deepEqual(await tip("map-clear-selection"), {
      title: "Clear the selection\nNothing is selected.",
      why: "Nothing is selected.",
      disabled: true,
    });
    assert.equal(
      await page.evaluate(() => document.getElementById("update-bar").classList.contains("update-bar")),
      true,
    );
    assert.deepEqual(seen.errors, []);
  });

  test("at 720 pixels the properties panel breaks no type in two", async () => {
    const { page, seen } = await session.newPage();
    await page.setViewportSize({ width: 720, height: 800 });
    const db = makeDatabase(
      dir,
      "types.db",
      "CREATE TABLE measured (id INTEGER PRIMARY KEY, " +
        "description_of_the_place NVARCHAR(200), shape GEOMETRY, happened_at_some_point DATETIME);",
    );
    await openThroughEmptyView(page, db);
    await pickTable(page, "measured");
    await page.waitForFunction(() => document.querySelectorAll("table.prop-columns tbody tr").length === 4);
    const types = await page.evaluate(() =>
      Array.from(document.querySelectorAll("table.prop-columns tbody td:nth-child(2)")).map((td) => td.textContent),
    );
    assert.deepEqual(types, ["INTEGER", "NVARCHAR(200)", "GEOMETRY", "DATETIME"]);
    // Names and types wrap only between their words: no piece of one is split over two lines.
    const split = await page.evaluate(() =>
      Array.from(document.querySelectorAll("table.prop-columns tbody td:nth-child(-n+2)")).flatMap((td) =>
        Array.from(td.childNodes)
          .filter((node) => node.nodeType === 3 && node.textContent.trim())
          .filter((node) => {
            const range = document.createRange();
            range.selectNodeContents(node);
            return new Set(Array.from(range.getClientRects()).map((r) => Math.round(r.top))).size > 1;
          })
          .map((node) => node.textContent),
      ),
    );
    assert.deepEqual(split, []);
    const within = await page.evaluate(() => {
      const panel = document.getElementById("properties").getBoundingClientRect();
      const table = document.querySelector("table.prop-columns").getBoundingClientRect();
      return table.right <= panel.right + 0.5;
    });
    assert.equal(within, true, "the table stays inside the panel");
    await screenshot(page, "newcomer-properties-720-light.png");
    await setTheme(page, true);
    await screenshot(page, "newcomer-properties-720-dark.png");
    await setTheme(page, false);
    assert.deepEqual(seen.errors, []);
  });

  test("the loopback page asks for no window operation", async () => {
    const { page, seen } = await session.newPage(() => {
      window.__asked = [];
      const original = window.fetch;
      window.fetch = (input, init) => {
        window.__asked.push(String(input));
        return original(input, init);
      };
    });
    await page.waitForFunction(() => document.documentElement.dataset.titlebar === "system");
    // A round trip of our own after the page started: the caption's calls, if any, went before it.
    await page.evaluate(() => window.__DESKTOP__.invoke("titlebar_default", {}));
    const asked = await page.evaluate(() =>
      window.__asked.map(decodeURIComponent).filter((u) => u.startsWith("/ipc/")),
    );
    const window_ops = asked.filter((u) =>
      /plugin:window\||titlebar_install|titlebar_set_max_button|titlebar_max_hovered/.test(u),
    );
    assert.deepEqual(window_ops, []);
    assert.deepEqual(seen.errors, []);
  });
});
