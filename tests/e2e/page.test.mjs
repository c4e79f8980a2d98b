// The application page in Chromium against the loopback mode: opening a file,
// the navigator, the grid with its pager, sorting, the filter, following a
// reference, document tabs, the properties panel and the status bar, all read
// the way the person sees them.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { execFileSync } from "node:child_process";
import { answered, holdAnswers, trackAnswers, waitForAnswers } from "./support/answers.mjs";
import { makeDatabase, HOSTILE, SHOP_SQL } from "./support/fixtures.mjs";
import {
  banner,
  grid,
  gridIn,
  openThroughEmptyView,
  openThroughFilePage,
  pageNumbers,
  pickTable,
  queueDialog,
  screenshot,
  setTheme,
  startPage,
  text,
  texts,
  waitForBanner,
  waitForTable,
} from "./support/page.mjs";

const sqlite = (path, sql) => execFileSync("sqlite3", [path, sql]).toString().trim();

// The navigator as the person reads it: each section's fold mark, label, count
// and entries (name and the word beside it).
function readNavigator(page) {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll("#object-list .nav-section")).map((head) => {
      const entries =
        head.nextElementSibling && head.nextElementSibling.classList.contains("nav-entries")
          ? Array.from(head.nextElementSibling.querySelectorAll(".nav-item")).map((item) => [
              item.querySelector(".nav-name").textContent,
              item.querySelector(".nav-kind").textContent,
            ])
          : null;
      return {
        fold: head.querySelector(".nav-fold").textContent,
        label: head.querySelector(".nav-label").textContent,
        count: head.querySelector(".nav-count").textContent,
        entries,
      };
    }),
  );
}

function readTiles(page) {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll(".ribbon-panel .tile")).map((tile) => ({
      id: tile.id,
      tab: tile.closest(".ribbon-panel").dataset.tab,
      enabled: !tile.disabled,
    })),
  );
}

function readFacts(page, selector = "#prop-facts") {
  return page.evaluate((s) => {
    const list = document.querySelector(s);
    const names = Array.from(list.querySelectorAll("dt")).map((dt) => dt.textContent);
    const values = Array.from(list.querySelectorAll("dd")).map((dd) => dd.textContent);
    return Object.fromEntries(names.map((name, i) => [name, values[i]]));
  }, selector);
}

function readStatusBar(page) {
  return page.evaluate(() =>
    Object.fromEntries(
      ["sb-connected", "sb-sqlite", "sb-gpkg", "sb-rows", "sb-srs", "sb-size", "sb-state"].map((id) => {
        const element = document.getElementById(id);
        return [id, element.hidden ? null : element.textContent];
      }),
    ),
  );
}

function readTabs(page) {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll("#doc-tabs .doc-tab")).map(
      (tab) => (tab.classList.contains("active") ? "*" : "") + tab.querySelector(".doc-tab-name").textContent,
    ),
  );
}

const enabled = (page, id) => page.evaluate((i) => !document.getElementById(i).disabled, id);
const badge = (page) =>
  page.evaluate(() => {
    const b = document.getElementById("row-badge");
    return b.hidden ? null : b.textContent;
  });
const status = (page) => text(page, "#status");
const fileSizeText = (bytes) => {
  const kb = bytes / 1024;
  return (kb >= 100 ? Math.round(kb) : Math.round(kb * 10) / 10) + " KB";
};

async function waitForStatus(page, expected) {
  await page.waitForFunction((e) => document.getElementById("status").textContent === e, expected);
}

async function clickPage(page, number) {
  await page.locator("#page-numbers button", { hasText: new RegExp(`^${number}$`) }).click();
}

// Installed before the page's scripts: the tables the page asks to count, in order, so
// a count it did not ask for is seen as surely as one it did.
function logCounts() {
  const counted = [];
  Object.defineProperty(window, "__counted", { value: counted });
  const fetched = window.fetch.bind(window);
  window.fetch = (input, init) => {
    if (String(input) === "/ipc/count_rows") counted.push(JSON.parse(String(init && init.body)).object);
    return fetched(input, init);
  };
}

// Every place that says how many rows the table on screen has.
function readCount(page) {
  return page.evaluate(() => {
    const badge = document.getElementById("row-badge");
    const rows = document.getElementById("sb-rows");
    const facts = Array.from(document.querySelectorAll("#prop-facts dt"));
    const fact = facts.find((dt) => dt.textContent === "Rows");
    return {
      badge: badge.hidden ? null : badge.textContent,
      statusBar: rows.hidden ? null : rows.textContent,
      properties: fact ? fact.nextElementSibling.textContent : null,
      status: document.getElementById("status").textContent,
    };
  });
}

async function column(page, name) {
  const { headers, rows } = await grid(page);
  const index = headers.indexOf(name);
  return rows.map((row) => row[index]);
}

describe("the application page", () => {
  let session;
  let shop;
  let broken;
  let wells;

  before(async () => {
    session = await startPage();
    shop = makeDatabase(session.quillet.home, "shop.db", SHOP_SQL);
    broken = makeDatabase(
      session.quillet.home,
      "broken.db",
      `
      CREATE TABLE fine (id INTEGER PRIMARY KEY, word TEXT);
      INSERT INTO fine VALUES (1, 'still here');
      CREATE VIEW overflowing AS SELECT abs(-9223372036854775808) AS x;`,
    );
    const geojson = join(session.quillet.home, "wells.geojson");
    writeFileSync(
      geojson,
      JSON.stringify({
        type: "FeatureCollection",
        features: [
          {
            type: "Feature",
            properties: { name: "Well A", depth: 12.5 },
            geometry: { type: "Point", coordinates: [-1.08, 53.96] },
          },
          {
            type: "Feature",
            properties: { name: "Well B", depth: null },
            geometry: { type: "Point", coordinates: [-1.5, 53.8] },
          },
        ],
      }),
    );
    wells = join(session.quillet.home, "wells.gpkg");
    execFileSync("ogr2ogr", ["-f", "GPKG", wells, geojson, "-nln", "wells"]);
  });

  after(async () => {
    await session?.close();
  });

  test("at a cold start only the View tab's tiles are enabled and the window says nothing is open", async () => {
    const { page, seen } = await session.newPage();
    const tiles = await readTiles(page);
    const live = tiles.filter((t) => t.enabled).map((t) => t.id);
    assert.deepEqual(live, ["view-navigator", "view-properties", "view-sql", "view-theme"]);
    assert.ok(tiles.filter((t) => t.tab !== "view").every((t) => !t.enabled));
    assert.ok(tiles.length > 60, "the ribbon carries its tiles");
    assert.equal(await enabled(page, "find-anything"), false);
    assert.equal(await text(page, "#no-db h1"), "No database open");
    assert.equal(await enabled(page, "no-db-open"), true);
    assert.deepEqual(await readStatusBar(page), {
      "sb-connected": "No database open",
      "sb-sqlite": null,
      "sb-gpkg": null,
      "sb-rows": null,
      "sb-srs": null,
      "sb-size": null,
      "sb-state": "Ready",
    });
    for (const hidden of ["#grid-bar", "#pager", "#doc-tabs", "#filter-bar", "#backstage"]) {
      assert.equal(await page.locator(hidden).isVisible(), false, hidden);
    }
    assert.equal(await text(page, ".cv-titlebar-title"), "Quillet");
    assert.equal(await text(page, "#prop-title"), "Table Properties");
    assert.equal(await text(page, "#prop-body"), "", "without a file the panel says nothing more");
    assert.equal(await banner(page), null);
    assert.deepEqual(seen.errors, []);
    await screenshot(page, "page-start-light.png");
    await setTheme(page, true);
    await screenshot(page, "page-start-dark.png");
  });

  test("a file opens through the File page, read-only, with its sections and facts", async () => {
    const { page, seen } = await session.newPage();
    await page.click('.ribbon-tab[data-tab="file"]');
    assert.equal(await page.locator("#backstage").isVisible(), true);
    // The list is drawn once the program answers what was opened before.
    await page.waitForFunction(() => document.getElementById("recent-list").children.length > 0);
    assert.equal(await text(page, "#recent-list"), "Databases you open appear here.");
    assert.equal(await enabled(page, "cmd-close"), false);
    await screenshot(page, "page-file-light.png");
    await page.click('.ribbon-tab[data-tab="file"]');

    await queueDialog(page, shop);
    await page.click("#cmd-open");
    await page.waitForFunction(() => !document.getElementById("db-head").hidden);
    assert.equal(await page.locator("#backstage").isVisible(), false);
    assert.deepEqual(await texts(page, ".ribbon-tab.active"), ["Home"]);
    assert.deepEqual(await banner(page), { text: "Read-only: opened for browsing.", problem: false });
    assert.equal(await text(page, "#db-name"), "shop.db");
    assert.equal(await text(page, ".cv-titlebar-title"), "shop.db");
    assert.equal(await text(page, "#table-title"), "Choose a table");
    assert.deepEqual(await readTabs(page), ["*No table chosen"]);

    await page.waitForFunction(() => !document.getElementById("sb-sqlite").hidden);
    const bar = await readStatusBar(page);
    assert.equal(bar["sb-connected"], "Read-only: shop.db");
    assert.match(bar["sb-sqlite"], /^SQLite 3\.\d+\.\d+$/);
    assert.equal(bar["sb-size"], fileSizeText(statSync(shop).size));
    assert.equal(bar["sb-rows"], null);
    assert.deepEqual(await readFacts(page), {
      Name: "shop.db",
      Type: "SQLite database",
      Size: fileSizeText(statSync(shop).size),
    });
    assert.equal(await text(page, "#prop-body"), "Choose a table to see what it holds.");

    assert.deepEqual(await readNavigator(page), [
      {
        fold: "▼",
        label: "Tables",
        count: "4",
        entries: [
          [HOSTILE, "table"],
          ["customers", "table"],
          ["line_items", "table"],
          ["orders", "table"],
        ],
      },
      { fold: "▼", label: "Views", count: "1", entries: [["big_orders", "view"]] },
      { fold: "▶", label: "Indexes", count: "2", entries: null },
      { fold: "▶", label: "Triggers", count: "1", entries: null },
    ]);
    await page.locator(".nav-section", { hasText: "Indexes" }).click();
    await page.locator(".nav-section", { hasText: "Triggers" }).focus();
    await page.keyboard.press("Enter");
    await page.locator(".nav-section", { hasText: "Views" }).focus();
    await page.keyboard.press(" ");
    const sections = await readNavigator(page);
    assert.deepEqual(sections.slice(1), [
      { fold: "▶", label: "Views", count: "1", entries: null },
      {
        fold: "▼",
        label: "Indexes",
        count: "2",
        entries: [
          ["customers_by_name", "unique  customers"],
          ["orders_by_customer", "orders"],
        ],
      },
      { fold: "▼", label: "Triggers", count: "1", entries: [["orders_stamp", "orders"]] },
    ]);
    // Indexes and triggers are listed, not chosen.
    await page.locator(".nav-item.flat", { hasText: "orders_stamp" }).click();
    assert.equal(await text(page, "#table-title"), "Choose a table");

    const tiles = Object.fromEntries((await readTiles(page)).map((t) => [t.id, t.enabled]));
    for (const id of ["cmd-checks", "cmd-indexes", "cmd-checks-2", "cmd-indexes-2"]) assert.equal(tiles[id], true, id);
    for (const id of ["cmd-layers", "cmd-filter", "cmd-sort", "cmd-prev", "cmd-next", "cmd-layers-2", "cmd-filter-2"]) {
      assert.equal(tiles[id], false, id);
    }
    assert.equal(await enabled(page, "cmd-close"), true);
    assert.equal(await enabled(page, "find-anything"), true);
    assert.deepEqual(seen.errors, []);
  });

  test("Close returns to the empty view, whose button opens a file; a cancelled dialog changes nothing", async () => {
    const { page } = await session.newPage();
    await openThroughFilePage(page, shop);
    await page.click('.ribbon-tab[data-tab="file"]');
    await page.click("#cmd-close");
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => !document.getElementById("no-db").hidden);
    assert.equal(await text(page, "#sb-connected"), "No database open");
    assert.equal(await text(page, ".cv-titlebar-title"), "Quillet");
    assert.equal(await text(page, "#object-list"), "");
    assert.equal(await enabled(page, "cmd-checks"), false);
    assert.equal(await enabled(page, "find-anything"), false);

    await page.click("#no-db-open"); // nothing queued: the dialog answers as cancelled
    await page.waitForFunction(() =>
      fetch("/test/dialogs")
        .then((r) => r.json())
        .then((d) => d.length >= 3),
    );
    assert.equal(await page.locator("#no-db").isVisible(), true);
    assert.equal(await banner(page), null);

    await openThroughEmptyView(page, shop);
    assert.equal(await page.locator("#no-db").isVisible(), false);
    assert.equal(await text(page, "#sb-connected"), "Read-only: shop.db");
    const asked = await page.evaluate(() => fetch("/test/dialogs").then((r) => r.json()));
    assert.ok(asked.every((d) => d.kind === "open"));
  });

  test("a table of 1,247 rows: its badge and pager, jumping to page 7, the last page and rows per page", async () => {
    const { page } = await session.newPage();
    await openThroughEmptyView(page, shop);
    await pickTable(page, "orders");
    await page.waitForFunction(() => document.getElementById("row-badge").textContent === "1,247 rows");
    assert.equal((await grid(page)).rows.length, 100);
    assert.equal(await status(page), "rows 1 to 100 of 1247");
    assert.deepEqual(await pageNumbers(page), ["[1]", "2", "…", "13"]);
    assert.deepEqual(await readTabs(page), ["*orders"]);
    assert.equal(await text(page, "#sb-rows"), "1,247 rows");
    assert.equal(await enabled(page, "page-first"), false);
    assert.equal(await enabled(page, "cmd-prev-bar"), false);
    assert.equal(await enabled(page, "cmd-next-bar"), true);

    for (const number of [2, 3, 4, 5, 6, 7]) await clickPage(page, number);
    await waitForStatus(page, "rows 601 to 700 of 1247");
    assert.deepEqual(await pageNumbers(page), ["1", "2", "…", "6", "[7]", "8", "…", "13"]);
    assert.equal((await column(page, "id"))[0], "601");
    await page.click('.ribbon-tab[data-tab="data"]');
    assert.equal(await enabled(page, "cmd-prev"), true);
    assert.equal(await enabled(page, "cmd-next"), true);
    await page.click("#cmd-next");
    await waitForStatus(page, "rows 701 to 800 of 1247");
    await page.click("#cmd-prev");
    await waitForStatus(page, "rows 601 to 700 of 1247");
    await screenshot(page, "page-orders-page-7-light.png");

    await clickPage(page, 13);
    await waitForStatus(page, "rows 1201 to 1247 of 1247");
    assert.equal((await grid(page)).rows.length, 47);
    assert.equal(await enabled(page, "cmd-next"), false);
    assert.equal(await enabled(page, "cmd-next-bar"), false);

    await page.selectOption("#page-size", "250");
    await waitForStatus(page, "rows 1 to 250 of 1247");
    assert.deepEqual(await pageNumbers(page), ["[1]", "2", "…", "5"]);
    assert.equal((await grid(page)).rows.length, 250);
    await page.selectOption("#page-size", "50");
    await waitForStatus(page, "rows 1 to 50 of 1247");
    assert.deepEqual(await pageNumbers(page), ["[1]", "2", "…", "25"]);
  });

  test("while the next page or the whole table is read, the line under the grid and the badge speak of the rows on screen", async () => {
    const { page } = await session.newPage();
    await openThroughEmptyView(page, shop);
    await pickTable(page, "orders");
    await waitForStatus(page, "rows 1 to 100 of 1247");

    const second = await holdAnswers(page, "read_rows", (args) => args.offset === 100);
    await clickPage(page, 2);
    const page2 = await second.next(1);
    assert.equal(await page.locator("#rows table.grid").getAttribute("inert"), "");
    assert.equal(await status(page), "rows 1 to 100 of 1247", "page 1 is still on screen");
    assert.equal((await column(page, "id"))[0], "1");
    await page2.release();
    await waitForTable(page, "orders");
    assert.equal(await status(page), "rows 101 to 200 of 1247");
    assert.equal((await column(page, "id"))[0], "101");

    const expected = Number(sqlite(shop, "SELECT count(*) FROM orders WHERE customer_id = 8"));
    await page.click("#cmd-filter-bar");
    await page.selectOption("#filter-column", "customer_id");
    await page.fill("#filter-value", "8");
    await page.click("#filter-apply");
    const filtered = `${expected} row(s) where customer_id is 8. This is a filtered view: choose the table again for all of it.`;
    await waitForStatus(page, filtered);
    const whole = await holdAnswers(page, "read_rows", () => true);
    await page.click("#filter-off");
    const all = await whole.next(1);
    assert.equal(await badge(page), `${expected} rows (filtered)`, "the filtered rows are still on screen");
    assert.equal(await status(page), filtered);
    await all.release();
    await waitForStatus(page, "rows 1 to 100 of 1247");
    assert.equal(await badge(page), "1,247 rows");
  });

  test("sorting by a header puts NULLs last in both directions", async () => {
    const { page } = await session.newPage();
    await openThroughEmptyView(page, shop);
    await pickTable(page, "orders");
    // The count comes after the rows, and a sort keeps it.
    await waitForStatus(page, "rows 1 to 100 of 1247");
    const nulls = Number(sqlite(shop, "SELECT count(*) FROM orders WHERE total IS NULL"));
    assert.ok(nulls > 100);
    const orderings = [
      {
        clicks: 1,
        arrow: "▲",
        first: sqlite(shop, "SELECT total FROM orders WHERE total IS NOT NULL ORDER BY total LIMIT 1"),
      },
      { clicks: 1, arrow: "▼", first: sqlite(shop, "SELECT total FROM orders ORDER BY total DESC LIMIT 1") },
    ];
    for (const { clicks, arrow, first } of orderings) {
      for (let i = 0; i < clicks; i++) await page.locator("#rows th", { hasText: "total" }).click();
      await page.waitForFunction(
        (a) => document.querySelector("#rows th.sorted .sort-arrow")?.textContent === a,
        arrow,
      );
      assert.equal(await status(page), "rows 1 to 100 of 1247", "sorting goes back to the first page");
      const totals = await column(page, "total");
      assert.equal(Number(totals[0]), Number(first), arrow);
      const numbers = totals.map(Number);
      const sorted = [...numbers].sort((a, b) => (arrow === "▲" ? a - b : b - a));
      assert.deepEqual(numbers, sorted, `page 1 ${arrow}`);
      await clickPage(page, 13);
      await waitForStatus(page, "rows 1201 to 1247 of 1247");
      assert.ok(
        (await column(page, "total")).every((t) => t === "null"),
        `the last page ${arrow} holds the NULLs`,
      );
      await clickPage(page, 12);
      await waitForStatus(page, "rows 1101 to 1200 of 1247");
      const twelve = await column(page, "total");
      const firstNull = twelve.indexOf("null");
      assert.equal(firstNull, 1247 - nulls - 1100, `NULLs start after the last number ${arrow}`);
      assert.ok(twelve.slice(firstNull).every((t) => t === "null"));
      await clickPage(page, 1);
    }
    // The Sort tile turns the direction of the order on screen.
    await page.click('.ribbon-tab[data-tab="data"]');
    await page.click("#cmd-sort-2");
    await page.waitForFunction(() => document.querySelector("#rows th.sorted .sort-arrow")?.textContent === "▲");
    const headers = await page.evaluate(() =>
      Array.from(document.querySelectorAll("#rows th")).map((th) => th.textContent),
    );
    assert.deepEqual(headers, ["id ⇅", "customer_id ⇅", "total ▲", "quantity ⇅", "placed ⇅", "note ⇅"]);
  });

  test("filtering by a column, its refusals, an empty value, and Show all", async () => {
    const { page } = await session.newPage();
    await openThroughEmptyView(page, shop);
    await pickTable(page, "orders");
    await page.waitForFunction(() => document.getElementById("row-badge").textContent === "1,247 rows");
    const sent = [];
    page.on("request", (request) => {
      if (request.url().includes("/ipc/follow_key")) sent.push(request.postDataJSON());
    });

    await page.click("#cmd-filter-bar");
    assert.equal(await page.locator("#filter-bar").isVisible(), true);
    assert.deepEqual(await texts(page, "#filter-column option"), [
      "id",
      "customer_id",
      "total",
      "quantity",
      "placed",
      "note",
    ]);
    assert.equal(await page.evaluate(() => document.activeElement.id), "filter-value");

    const refusals = [
      {
        column: "quantity",
        value: "many",
        says: 'Column "quantity" takes whole numbers, so "many" matches no row. Type a value of that kind, or pick another column.',
      },
      {
        column: "placed",
        value: "30/09/2026",
        says: 'Column "placed" takes dates, written like 2026-09-30, so "30/09/2026" matches no row. Type a value of that kind, or pick another column.',
      },
      {
        column: "total",
        value: "lots",
        says: 'Column "total" takes numbers, so "lots" matches no row. Type a value of that kind, or pick another column.',
      },
    ];
    for (const { column: name, value, says } of refusals) {
      await page.selectOption("#filter-column", name);
      await page.fill("#filter-value", value);
      await page.click("#filter-apply");
      assert.deepEqual(await banner(page), { text: says, problem: true }, name);
    }
    assert.deepEqual(sent, [], "a refused filter sends nothing");
    assert.equal(await badge(page), "1,247 rows");

    const expected = Number(sqlite(shop, "SELECT count(*) FROM orders WHERE customer_id = 8"));
    await page.selectOption("#filter-column", "customer_id");
    await page.fill("#filter-value", " 8 ");
    await page.press("#filter-value", "Enter");
    await page.waitForFunction(
      (n) => document.getElementById("row-badge").textContent === `${n} rows (filtered)`,
      expected,
    );
    assert.deepEqual(sent.at(-1), {
      id: sent.at(-1).id,
      table: "orders",
      column: "customer_id",
      value: { type: "Integer", value: 8 },
      limit: 50,
    });
    assert.ok((await column(page, "customer_id")).every((v) => v === "8"));
    assert.equal(
      await status(page),
      `${expected} row(s) where customer_id is 8. This is a filtered view: choose the table again for all of it.`,
    );
    assert.deepEqual(await pageNumbers(page), []);
    for (const id of ["page-first", "cmd-prev-bar", "cmd-next-bar"]) assert.equal(await enabled(page, id), false, id);
    await page.click('.ribbon-tab[data-tab="data"]');
    assert.equal(await enabled(page, "cmd-clear-filter"), true);
    await screenshot(page, "page-orders-filtered-light.png");

    // An empty value is Null, which equals no row.
    await page.selectOption("#filter-column", "note");
    await page.fill("#filter-value", "");
    await page.click("#filter-apply");
    await page.waitForFunction(() => document.getElementById("row-badge").textContent === "0 rows (filtered)");
    assert.deepEqual(sent.at(-1).value, { type: "Null" });
    assert.equal(
      await status(page),
      "0 row(s) where note is . This is a filtered view: choose the table again for all of it.",
    );

    await page.click("#filter-off");
    await page.waitForFunction(() => document.getElementById("row-badge").textContent === "1,247 rows");
    assert.equal(await page.locator("#filter-bar").isVisible(), false);
    assert.equal(await status(page), "rows 1 to 100 of 1247");
    assert.equal((await gridIn(page, "#rows")).referenceMarks, 100, "the reference marks come back");
    assert.equal(await enabled(page, "cmd-clear-filter"), false);
  });

  test("following a reference shows the target's matching rows, read-only, without a tab", async () => {
    const { page } = await session.newPage();
    await openThroughEmptyView(page, shop);
    await pickTable(page, "orders");
    await page.waitForFunction(() => document.getElementById("row-badge").textContent === "1,247 rows");
    const mark = page.locator("#rows tbody tr:first-child .ref-mark");
    assert.equal(await mark.getAttribute("title"), "go to customers");
    await mark.click();
    await waitForTable(page, "customers");
    assert.deepEqual(await grid(page), { headers: ["id", "name", "city"], rows: [["8", "Customer 08", "Leeds"]] });
    assert.equal(
      await status(page),
      "1 row(s) where id is 8. This is a filtered view: choose the table again for all of it.",
    );
    assert.deepEqual(await readTabs(page), ["orders"], "no tab for the target, none in front");
    assert.equal(await page.locator("#rows tbody tr.current").count(), 0);
    assert.equal(await page.locator("#rows th.sortable").count(), 0);
    for (const id of ["page-first", "cmd-prev-bar", "cmd-next-bar"]) assert.equal(await enabled(page, id), false, id);
    assert.deepEqual(
      await readFacts(page),
      { Name: "orders", Type: "Table", Rows: "1,247", Columns: "6" },
      "the panel keeps its table",
    );

    await page.locator("#doc-tabs .doc-tab", { hasText: "orders" }).click();
    await waitForTable(page, "orders");
    await waitForStatus(page, "rows 1 to 100 of 1247");
    assert.deepEqual(await readTabs(page), ["*orders"]);

    // Following into a table that has a tab of its own: that tab brings back its own view.
    await pickTable(page, "customers");
    await page.locator("#doc-tabs .doc-tab", { hasText: "orders" }).click();
    await waitForStatus(page, "rows 1 to 100 of 1247");
    await page.locator("#rows tbody tr:nth-child(2) .ref-mark").click();
    await page.waitForFunction(() =>
      document.getElementById("status").textContent.startsWith("1 row(s) where id is 15."),
    );
    await page.locator("#doc-tabs .doc-tab", { hasText: "customers" }).click();
    await waitForStatus(page, "rows 1 to 40 of 40");
    assert.equal((await grid(page)).rows.length, 40);

    // A key over several columns is marked, but following one column alone would mislead.
    await pickTable(page, "line_items");
    const composite = page.locator("#rows tbody tr:first-child .ref-mark").first();
    assert.equal(await composite.textContent(), "⋯");
    assert.equal(
      await composite.getAttribute("title"),
      "part of a key over several columns, so following this one alone would answer a different question",
    );
    await composite.click();
    assert.equal(await text(page, "#table-title"), "line_items");
  });

  test("a count that answers after a reference was followed from its table is still the table's", async () => {
    const { page } = await session.newPage(logCounts);
    await openThroughEmptyView(page, shop);
    const counts = await holdAnswers(page, "count_rows", (args) => args.object === "orders");
    await pickTable(page, "orders");
    const count = await counts.next(1);
    await page.locator("#rows tbody tr:first-child .ref-mark").click();
    await waitForTable(page, "customers");
    assert.equal((await readFacts(page)).Rows, "counting");
    await count.release();
    await page.waitForFunction(
      () => document.querySelector("#prop-facts dd:nth-of-type(3)").textContent !== "counting",
    );
    assert.deepEqual(await readFacts(page), { Name: "orders", Type: "Table", Rows: "1,247", Columns: "6" });
    assert.equal(await badge(page), null, "the followed rows are not counted as the table");

    // Its tab brings it back with that count, not counted again.
    await page.locator("#doc-tabs .doc-tab", { hasText: "orders" }).click();
    await waitForTable(page, "orders");
    assert.equal(await status(page), "rows 1 to 100 of 1247");
    assert.equal(await badge(page), "1,247 rows");
    assert.deepEqual(await page.evaluate(() => window.__counted.slice()), ["orders"]);
  });

  test("document tabs keep and restore each table's page, order, filter and panel tab", async () => {
    const { page } = await session.newPage();
    await openThroughEmptyView(page, shop);
    await pickTable(page, "orders");
    await page.locator("#rows th", { hasText: "total" }).click();
    await page.waitForFunction(() => document.querySelector("#rows th.sorted") !== null);
    await page.locator("#rows th", { hasText: "total" }).click();
    await page.waitForFunction(() => document.querySelector("#rows th.sorted .sort-arrow")?.textContent === "▼");
    for (const number of [2, 3]) await clickPage(page, number);
    await waitForStatus(page, "rows 201 to 300 of 1247");
    const ordersPage = await grid(page);
    await page.click('.prop-tabs [data-prop="indexes"]');

    await pickTable(page, "customers");
    await page.waitForFunction(() => document.getElementById("row-badge").textContent === "40 rows");
    await page.click("#cmd-filter-bar");
    await page.selectOption("#filter-column", "city");
    await page.fill("#filter-value", "York");
    await page.click("#filter-apply");
    await page.waitForFunction(() => document.getElementById("row-badge").textContent === "10 rows (filtered)");
    assert.deepEqual(await readTabs(page), ["orders", "*customers"]);
    await page.click('.prop-tabs [data-prop="columns"]');

    await page.locator("#doc-tabs .doc-tab", { hasText: "orders" }).click();
    await waitForStatus(page, "rows 201 to 300 of 1247");
    assert.deepEqual(await grid(page), ordersPage);
    assert.equal(await text(page, "#rows th.sorted .col-name"), "total");
    assert.equal(await page.locator("#filter-bar").isVisible(), false);
    assert.equal(await page.locator('.prop-tabs [data-prop="indexes"]').getAttribute("aria-selected"), "true");
    assert.equal(await badge(page), "1,247 rows");

    await page.locator("#doc-tabs .doc-tab", { hasText: "customers" }).click();
    await page.waitForFunction(() => document.getElementById("row-badge").textContent === "10 rows (filtered)");
    assert.equal(await page.locator("#filter-bar").isVisible(), true);
    assert.equal(await page.inputValue("#filter-value"), "York");
    assert.equal(await page.inputValue("#filter-column"), "city");
    assert.ok((await column(page, "city")).every((c) => c === "York"));
    assert.equal(await page.locator('.prop-tabs [data-prop="columns"]').getAttribute("aria-selected"), "true");

    // Closing the tab on screen brings the one to its right, else the one to its left.
    await pickTable(page, "line_items");
    await page.locator("#doc-tabs .doc-tab", { hasText: "customers" }).click();
    await page.waitForFunction(() => document.getElementById("table-title").textContent === "customers");
    await page.click('#doc-tabs [aria-label="Close customers"]');
    await waitForTable(page, "line_items");
    assert.deepEqual(await readTabs(page), ["orders", "*line_items"]);
    await page.click('#doc-tabs [aria-label="Close line_items"]');
    await waitForTable(page, "orders");
    await waitForStatus(page, "rows 201 to 300 of 1247");
    await page.click('#doc-tabs [aria-label="Close orders"]');
    await page.waitForFunction(() => document.getElementById("table-title").textContent === "Choose a table");
    assert.deepEqual(await readTabs(page), ["*No table chosen"]);
    assert.equal(await page.locator("#pager").isVisible(), false);
    assert.equal(await page.locator("#rows table").count(), 0);
  });

  test("a filter brought back by its tab reads its value by its own table's column", async () => {
    const { page } = await session.newPage();
    await openThroughEmptyView(page, shop);
    await pickTable(page, "orders");
    const day = "2024-01-05";
    const expected = Number(sqlite(shop, `SELECT count(*) FROM orders WHERE placed = '${day}'`));
    assert.ok(expected > 1);
    const filtered = `${expected} rows (filtered)`;
    await page.click("#cmd-filter-bar");
    await page.selectOption("#filter-column", "placed");
    await page.fill("#filter-value", ` ${day} `); // a date column reads the trimmed text
    await page.click("#filter-apply");
    await page.waitForFunction((b) => document.getElementById("row-badge").textContent === b, filtered);

    await pickTable(page, "customers"); // a table without a "placed" column takes the grid
    await page.locator("#doc-tabs .doc-tab", { hasText: "orders" }).click();
    await page.waitForFunction(() => document.getElementById("status").textContent.includes(" where placed is "));
    assert.equal(await badge(page), filtered);
    assert.equal(
      await status(page),
      `${expected} row(s) where placed is ${day}. This is a filtered view: choose the table again for all of it.`,
    );
    assert.ok((await column(page, "placed")).every((v) => v === day));
  });

  test("the keyboard chooses tables, reaches every document tab, and closes one from its control", async () => {
    const { page } = await session.newPage();
    await openThroughEmptyView(page, shop);
    const focusedTab = () =>
      page.evaluate(
        () => document.activeElement.closest("#doc-tabs .doc-tab")?.querySelector(".doc-tab-name").textContent ?? null,
      );

    // Enter on a navigator entry chooses its table and leaves the focus on that entry.
    for (const name of ["orders", "customers", "line_items"]) {
      await page.focus(`#object-list .nav-item[data-name="${name}"]`);
      await page.keyboard.press("Enter");
      await waitForTable(page, name);
      assert.equal(await page.evaluate(() => document.activeElement.dataset.name ?? null), name);
    }

    // Every tab is in the tab order; Enter or Space on one brings its table and keeps the focus there.
    assert.deepEqual(
      await page.evaluate(() => Array.from(document.querySelectorAll("#doc-tabs .doc-tab")).map((t) => t.tabIndex)),
      [0, 0, 0],
    );
    const moves = [
      { tab: "orders", key: "Enter" },
      { tab: "customers", key: " " },
    ];
    for (const { tab, key } of moves) {
      await page.locator("#doc-tabs .doc-tab", { hasText: tab }).focus();
      await page.keyboard.press(key);
      await waitForTable(page, tab);
      assert.equal(await focusedTab(), tab, JSON.stringify(key));
    }

    // Enter on a close control closes that tab alone, without bringing it forward first.
    await page.focus('#doc-tabs [aria-label="Close orders"]');
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelectorAll("#doc-tabs .doc-tab").length === 2);
    assert.deepEqual(await readTabs(page), ["*customers", "line_items"]);
    assert.equal(await text(page, "#table-title"), "customers");
    assert.equal(await focusedTab(), "customers");
  });

  test("the properties panel's tabs, the tiles that open them, and the status bar", async () => {
    const { page } = await session.newPage();
    await openThroughEmptyView(page, shop);
    await pickTable(page, "orders");
    await page.waitForFunction(() => document.getElementById("row-badge").textContent === "1,247 rows");
    assert.deepEqual(await readFacts(page), { Name: "orders", Type: "Table", Rows: "1,247", Columns: "6" });
    const columns = await page.evaluate(() =>
      Array.from(document.querySelectorAll("#prop-body tbody tr")).map((tr) =>
        Array.from(tr.cells).map((td) => td.textContent),
      ),
    );
    assert.deepEqual(columns, [
      ["id ⚿", "INTEGER", "Yes"],
      ["customer_id", "INTEGER", "Yes"],
      ["total", "REAL", "Yes"],
      ["quantity", "INTEGER", "No"],
      ["placed", "DATE", "Yes"],
      ["note", "TEXT", "Yes"],
    ]);
    assert.equal(await page.locator("#prop-body .key-mark").getAttribute("title"), "primary key");

    const bodies = [
      { table: "orders", tab: "indexes", body: "Indexesorders_by_customerTriggersorders_stamp" },
      { table: "orders", tab: "spatial", body: "This table is not a spatial layer." },
      { table: "customers", tab: "indexes", body: "Indexescustomers_by_name  unique" },
      { table: HOSTILE, tab: "indexes", body: "No indexes or triggers on this table." },
    ];
    for (const { table, tab, body } of bodies) {
      await pickTable(page, table);
      await page.click(`.prop-tabs [data-prop="${tab}"]`);
      assert.equal(await text(page, "#prop-body"), body, `${table} ${tab}`);
    }

    // The tiles show the panel when it is hidden and choose its tab.
    await page.click('.ribbon-tab[data-tab="view"]');
    await page.click("#view-properties");
    assert.equal(await page.locator("#properties").isVisible(), false);
    assert.equal(await page.locator("#view-properties").getAttribute("aria-pressed"), "false");
    await page.click('.ribbon-tab[data-tab="structure"]');
    await page.click("#cmd-columns");
    assert.equal(await page.locator("#properties").isVisible(), true);
    assert.equal(await page.locator("#view-properties").getAttribute("aria-pressed"), "true");
    assert.equal(await page.locator('.prop-tabs [data-prop="columns"]').getAttribute("aria-selected"), "true");
    await page.click("#cmd-triggers");
    assert.equal(await page.locator('.prop-tabs [data-prop="indexes"]').getAttribute("aria-selected"), "true");
    await page.click('.ribbon-tab[data-tab="view"]');
    await page.click("#view-navigator");
    assert.equal(await page.locator("#objects").isVisible(), false);
    await page.click("#view-navigator");
    assert.equal(await page.locator("#objects").isVisible(), true);

    // Integrity lists what SQLite finds: here the two rows whose reference leads nowhere.
    await page.click('.ribbon-tab[data-tab="home"]');
    await page.click("#cmd-checks");
    await page.waitForFunction(() => document.querySelector("#rows .findings") !== null);
    assert.equal(await text(page, "#table-title"), "Integrity");
    const findings = await texts(page, "#rows .findings li");
    assert.equal(findings.length, 2);
    assert.ok(
      findings.every((line) => line.startsWith("line_items: ")),
      findings.join(" / "),
    );

    await pickTable(page, "customers");
    await page.waitForFunction(() => document.getElementById("sb-rows").textContent === "40 rows");
    const bar = await readStatusBar(page);
    assert.equal(bar["sb-connected"], "Read-only: shop.db");
    assert.match(bar["sb-sqlite"], /^SQLite 3\./);
    assert.equal(bar["sb-size"], fileSizeText(statSync(shop).size));
    assert.equal(bar["sb-gpkg"], null);
    assert.equal(bar["sb-srs"], null);
    assert.equal(bar["sb-state"], "Ready");
    assert.equal(await page.evaluate(() => document.getElementById("sb-dot").className), "read-only");
  });

  test("a GeoPackage: its notice, its layer listed twice, geometry cells, and the spatial facts", async () => {
    const { page } = await session.newPage();
    await openThroughEmptyView(page, wells);
    assert.deepEqual(await banner(page), {
      text: "Read-only: opened for browsing. GeoPackage, 1 layer.",
      problem: false,
    });
    await page.waitForFunction(() => !document.getElementById("sb-gpkg").hidden);
    const sections = (await readNavigator(page)).map((s) => [s.label, s.count, s.entries]);
    assert.deepEqual(sections, [
      ["Tables", "1", [["wells", "point"]]],
      ["Spatial Layers", "1", [["wells", "point"]]],
      ["Triggers", "18", null],
      ["GPKG info", "13", null],
    ]);
    assert.equal(await enabled(page, "cmd-layers"), true);
    assert.deepEqual(await readTabs(page), ["*No table chosen", "Map"]);

    await page.locator('#object-list .nav-entries[aria-label="Spatial Layers"] .nav-item').click();
    await waitForTable(page, "wells");
    assert.deepEqual(await grid(page), {
      headers: ["fid", "geom", "name", "depth"],
      rows: [
        ["1", "Point, 1 vertex, EPSG:4326", "Well A", "12.5"],
        ["2", "Point, 1 vertex, EPSG:4326", "Well B", "null"],
      ],
    });
    await page.waitForFunction(() => document.getElementById("row-badge").textContent === "2 rows");
    assert.deepEqual(await readFacts(page), {
      Name: "wells",
      Type: "Spatial layer",
      Rows: "2",
      Columns: "4",
      SRS: "EPSG:4326",
    });
    assert.equal(await text(page, "#prop-body tbody tr:nth-child(2) td:first-child"), "geom ◆");
    assert.equal(await page.locator("#prop-body .geometry-mark").getAttribute("title"), "geometry");
    const bar = await readStatusBar(page);
    assert.match(bar["sb-gpkg"], /^GeoPackage \d+\.\d+/);
    assert.equal(bar["sb-srs"], "EPSG:4326");
    assert.equal(bar["sb-rows"], "2 rows");

    await page.click("#cmd-layers");
    assert.equal(await page.locator('.prop-tabs [data-prop="spatial"]').getAttribute("aria-selected"), "true");
    assert.deepEqual(await readFacts(page, "#prop-body .prop-facts"), {
      Geometry: "POINT",
      Column: "geom",
      SRS: "EPSG:4326, WGS 84 geodetic",
      Identifier: "wells",
    });
    assert.equal(
      await page.locator("#object-list .nav-item.active").count(),
      2,
      "both listings of the layer are marked",
    );
    await screenshot(page, "page-geopackage-light.png");

    await page.fill("#find-anything", "gpkg");
    const found = (await readNavigator(page)).map((s) => [s.label, s.count]);
    assert.deepEqual(found, [
      ["Triggers", "10"],
      ["GPKG info", "9"],
    ]);
  });

  test("the search box narrows the navigator by names and column names", async () => {
    const { page } = await session.newPage();
    await openThroughEmptyView(page, shop);
    await page.keyboard.press("Control+K");
    assert.equal(await page.evaluate(() => document.activeElement.id), "find-anything");
    const searches = [
      {
        typed: "CUSTOMER",
        sections: [
          ["Tables", "2", ["customers", "orders"]],
          ["Views", "1", ["big_orders"]],
          ["Indexes", "2", null],
        ],
      },
      { typed: "sku", sections: [["Tables", "1", ["line_items"]]] },
      { typed: "stamp", sections: [["Triggers", "1", null]] },
      { typed: "nothing like this", sections: [] },
      {
        typed: "  ",
        sections: [
          ["Tables", "4", [HOSTILE, "customers", "line_items", "orders"]],
          ["Views", "1", ["big_orders"]],
          ["Indexes", "2", null],
          ["Triggers", "1", null],
        ],
      },
    ];
    await page.waitForFunction(() => document.querySelectorAll("#object-list .nav-section").length === 4);
    for (const { typed, sections } of searches) {
      await page.fill("#find-anything", typed);
      const seen = (await readNavigator(page)).map((s) => [s.label, s.count, s.entries && s.entries.map((e) => e[0])]);
      assert.deepEqual(seen, sections, typed);
    }
  });

  test("a table named with markup shows its name and cells as text and runs nothing", async () => {
    const { page, seen } = await session.newPage();
    await openThroughEmptyView(page, shop);
    await pickTable(page, HOSTILE);
    assert.deepEqual(await grid(page), {
      headers: ["id", "<b>label</b>", "payload"],
      rows: [
        ["1", "<img src=x onerror=alert(2)>", "2 bytes"],
        ["2", "<script>alert(3)</script>", "null"],
        ["3", '&lt;b&gt; &amp; "quotes"', "0 bytes"],
      ],
    });
    assert.equal(await text(page, "#table-title"), HOSTILE);
    assert.deepEqual(await readTabs(page), [`*${HOSTILE}`]);
    assert.equal((await readFacts(page)).Name, HOSTILE);
    const injected = await page.evaluate(() => ({
      images: document.querySelectorAll("#workspace img, #doc-tabs img").length,
      scripts: document.querySelectorAll("#workspace script").length,
      bold: document.querySelectorAll("#workspace b").length,
    }));
    assert.deepEqual(injected, { images: 0, scripts: 0, bold: 0 });
    await page.waitForTimeout(100); // an onerror handler would have fired by now
    assert.deepEqual(seen.dialogs, []);
    assert.deepEqual(seen.errors, []);
  });

  test("a failed read shows the back end's sentence and leaves the page usable", async () => {
    const { page } = await session.newPage();
    await openThroughEmptyView(page, broken);
    await pickTable(page, "fine");
    await page.locator("#object-list .nav-item", { hasText: "overflowing" }).click();
    await page.waitForFunction(
      () =>
        !document.getElementById("banner").hidden && document.getElementById("banner").classList.contains("problem"),
    );
    assert.match((await banner(page)).text, /integer overflow/);
    assert.equal(await page.locator("#rows table").count(), 0, "the grid is emptied");
    assert.deepEqual(await readTabs(page), ["fine", "*overflowing"]);
    await page.waitForFunction(
      () => document.querySelector("#prop-facts dd:nth-of-type(3)")?.textContent === "could not be counted",
    );

    await page.click("#banner-close");
    assert.equal(await banner(page), null);
    await page.locator("#doc-tabs .doc-tab", { hasText: "fine" }).click();
    await waitForTable(page, "fine");
    assert.deepEqual((await grid(page)).rows, [["1", "still here"]]);
  });

  test("answers that arrive after the view changed are dropped", async () => {
    const { page } = await session.newPage(trackAnswers);
    await openThroughEmptyView(page, shop);
    const counts = await holdAnswers(page, "count_rows", (args) => args.object === "orders");
    await page.locator('#object-list .nav-item[data-name="orders"]').click();
    await page.waitForFunction(() => document.querySelector('#rows table.grid[aria-rowcount="101"]') !== null);
    const count = await counts.next(1);
    await pickTable(page, "customers");
    await page.waitForFunction(() => document.getElementById("row-badge").textContent === "40 rows");
    const countsBefore = await answered(page, "/ipc/count_rows");
    await count.release();
    await waitForAnswers(page, "/ipc/count_rows", countsBefore + 1);
    assert.equal(await badge(page), "40 rows", "the late count of orders is dropped");
    assert.equal(await status(page), "rows 1 to 40 of 40");

    // A page of rows that answers late never replaces the table chosen since.
    const reads = await holdAnswers(page, "read_rows", (args) => args.object === "orders");
    await page.locator("#doc-tabs .doc-tab", { hasText: "orders" }).click();
    const late = await reads.next(1);
    await page.locator("#doc-tabs .doc-tab", { hasText: "customers" }).click();
    await waitForTable(page, "customers");
    await page.waitForFunction(() => document.querySelector('#rows table.grid[aria-rowcount="41"]') !== null);
    const readsBefore = await answered(page, "/ipc/read_rows");
    await late.release();
    await waitForAnswers(page, "/ipc/read_rows", readsBefore + 1);
    assert.equal(await text(page, "#table-title"), "customers");
    assert.deepEqual((await grid(page)).headers, ["id", "name", "city"]);

    // A table whose count was dropped while another was on screen is counted when it comes back.
    await page.locator("#doc-tabs .doc-tab", { hasText: "orders" }).click();
    await page.waitForFunction(() => document.getElementById("row-badge").textContent === "1,247 rows");
    assert.equal(await status(page), "rows 1 to 100 of 1247");
  });

  test("a count is remembered until the program writes to the file, and Refresh counts again", async () => {
    const { page, seen } = await session.newPage(logCounts);
    const path = makeDatabase(
      session.quillet.home,
      "contacts.db",
      `CREATE TABLE contacts (id INTEGER PRIMARY KEY, name TEXT);
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 353)
      INSERT INTO contacts SELECT i, 'Contact ' || i FROM n;
      CREATE TABLE companies (id INTEGER PRIMARY KEY, name TEXT);
      INSERT INTO companies VALUES (1, 'Acme'), (2, 'Globex');`,
    );
    const counted = () => page.evaluate(() => window.__counted.slice());
    const tab = (name) => page.locator("#doc-tabs .doc-tab", { hasText: name }).click();
    const waitForBadge = (words) =>
      page.waitForFunction((w) => document.getElementById("row-badge").textContent === w, words);
    await openThroughEmptyView(page, path);
    await pickTable(page, "contacts");
    await waitForBadge("353 rows");
    await pickTable(page, "companies");
    await waitForBadge("2 rows");

    // Brought back with nothing written since: its count is the one remembered.
    await tab("contacts");
    await waitForStatus(page, "rows 1 to 100 of 353");
    assert.deepEqual(await readCount(page), {
      badge: "353 rows",
      statusBar: "353 rows",
      properties: "353",
      status: "rows 1 to 100 of 353",
    });
    assert.deepEqual(await counted(), ["contacts", "companies"], "the table was not counted again");

    // A row of contacts deleted, applied while companies is on screen.
    await page.click("#cmd-edit");
    await waitForBanner(page, "Editing.");
    await page.waitForSelector("#rows tr.draft");
    await page.locator('#rows tbody tr[data-row="0"] td:nth-child(2)').click();
    await page.click("#cmd-delete-row");
    await page.waitForSelector('#rows tr[data-row="0"].deleted');
    await tab("companies");
    await waitForStatus(page, "rows 1 to 2 of 2  |  1 change(s) waiting");
    await page.click("#cmd-apply");
    await waitForStatus(page, "rows 1 to 2 of 2");
    assert.equal(sqlite(path, "SELECT count(*) FROM contacts"), "352");

    // Brought back, it is counted again: every place says what the file holds.
    const before = (await counted()).length;
    await tab("contacts");
    await waitForBadge("352 rows");
    assert.ok((await counted()).slice(before).includes("contacts"));
    await clickPage(page, 4);
    await waitForStatus(page, "rows 301 to 352 of 352");
    assert.deepEqual(await readCount(page), {
      badge: "352 rows",
      statusBar: "352 rows",
      properties: "352",
      status: "rows 301 to 352 of 352",
    });

    // Another program adds rows: Refresh reads the page and counts the table again.
    sqlite(
      path,
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10)
      INSERT INTO contacts (name) SELECT 'Added ' || i FROM n`,
    );
    await page.click("#cmd-refresh");
    await waitForBadge("362 rows");
    await waitForStatus(page, "rows 301 to 362 of 362");
    assert.deepEqual(await readCount(page), {
      badge: "362 rows",
      statusBar: "362 rows",
      properties: "362",
      status: "rows 301 to 362 of 362",
    });
    assert.ok((await column(page, "name")).includes("Added 10"), "the rows another program added are read");
    assert.deepEqual(seen.errors, []);
  });

  test("a file another program moves keeps its own size in the status bar", async () => {
    const { page, seen } = await session.newPage();
    const path = makeDatabase(
      session.quillet.home,
      "moving.db",
      "CREATE TABLE notes (id INTEGER PRIMARY KEY, body BLOB); INSERT INTO notes VALUES (1, 'first');",
    );
    await openThroughEmptyView(page, path);
    await pickTable(page, "notes");
    await page.waitForFunction(() => document.getElementById("sb-size").textContent !== "");
    const shownAtFirst = await text(page, "#sb-size");
    await page.click("#cmd-edit");
    await waitForBanner(page, "Editing.");
    await page.waitForSelector("#rows tr.draft");
    await page.locator('#rows tbody tr[data-row="0"] td:nth-child(2)').click();
    await page.click("#cmd-delete-row");
    await page.waitForSelector('#rows tr[data-row="0"].deleted');

    // Grown, then moved away; the Apply that follows is refused and reads the facts again.
    sqlite(path, "INSERT INTO notes (body) VALUES (zeroblob(300000))");
    const moved = join(session.quillet.home, "moved-away.db");
    execFileSync("mv", [path, moved]);
    await page.click("#cmd-apply");
    await waitForBanner(page, "moving.db was moved");
    const size = fileSizeText(statSync(moved).size);
    assert.notEqual(size, shownAtFirst);
    await page.waitForFunction((s) => document.getElementById("sb-size").textContent === s, size);
    assert.equal(await text(page, "#sb-connected"), "Connected: moving.db");
    assert.deepEqual(seen.errors, []);
  });

  test("the File page opens over the window and Escape brings back the tab that was in front", async () => {
    const { page } = await session.newPage();
    await page.click('.ribbon-tab[data-tab="data"]');
    await page.click('.ribbon-tab[data-tab="file"]');
    assert.deepEqual(await texts(page, ".ribbon-tab.active"), []);
    await page.click('.backstage-item[data-page="about"]');
    assert.equal(await page.locator('.backstage-page[data-page="about"]').isVisible(), true);
    await page.keyboard.press("Escape");
    assert.equal(await page.locator("#backstage").isVisible(), false);
    assert.deepEqual(await texts(page, ".ribbon-tab.active"), ["Data"]);
    await page.click('.ribbon-tab[data-tab="file"]');
    await page.click("#backstage-back");
    assert.deepEqual(await texts(page, ".ribbon-tab.active"), ["Data"]);
    await page.click('.ribbon-tab[data-tab="file"]');
    await page.click('.ribbon-tab[data-tab="query"]');
    assert.equal(await page.locator("#backstage").isVisible(), false);
    assert.deepEqual(await texts(page, ".ribbon-tab.active"), ["Query"]);
  });

  test("pane widths survive a reload; the theme starts light and nothing else is stored", async () => {
    const { page } = await session.newPage();
    const widths = () =>
      page.evaluate(() => [
        document.getElementById("objects").getBoundingClientRect().width,
        document.getElementById("properties").getBoundingClientRect().width,
      ]);
    assert.deepEqual(await widths(), [268, 280]);
    const handle = await page.locator("#objects-handle").boundingBox();
    await page.mouse.move(handle.x + 3, handle.y + 200);
    await page.mouse.down();
    await page.mouse.move(handle.x + 63, handle.y + 200, { steps: 4 });
    await page.mouse.up();
    await page.focus("#properties-handle");
    await page.keyboard.press("Shift+ArrowRight");
    assert.deepEqual(await widths(), [328, 232]);
    await setTheme(page, true);
    assert.equal(await page.locator("#view-theme").getAttribute("aria-pressed"), "true");

    await page.reload();
    await page.waitForFunction(() => document.getElementById("status-text").textContent === "Ready");
    assert.deepEqual(await widths(), [328, 232]);
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute("data-theme")), "light");
    assert.equal(await page.locator("#view-theme").getAttribute("aria-pressed"), "false");
    const stored = await page.evaluate(() =>
      Object.keys(localStorage)
        .sort()
        .map((key) => [key, localStorage.getItem(key)]),
    );
    assert.deepEqual(stored, [
      ["corvane.pane.quillet.objects", "328"],
      ["corvane.pane.quillet.properties", "232"],
    ]);
  });

  test("the banner and the object the update flow reaches it by", async () => {
    const { page } = await session.newPage();
    const notices = [
      { kind: "error", expected: { text: "the download failed", problem: true } },
      { kind: "info", expected: { text: "Quillet is up to date.", problem: false } },
    ];
    for (const { kind, expected } of notices) {
      await page.evaluate(([t, k]) => window.Quillet.toast(t, k), [expected.text, kind]);
      assert.deepEqual(await banner(page), expected, kind);
    }
    assert.equal(await page.evaluate(() => window.Quillet.noticeMs), 10000);
    await page.evaluate(() => window.Quillet.toast("a problem", "error"));
    await page.click("#banner-close");
    assert.equal(await banner(page), null);

    // With nothing waiting, the update goes ahead without a question and the table is read again.
    await openThroughEmptyView(page, shop);
    await pickTable(page, "customers");
    const reads = [];
    page.on("request", (request) => {
      if (request.url().includes("/ipc/read_rows")) reads.push(request.postDataJSON().object);
    });
    assert.equal(
      await page.evaluate(() =>
        window.Quillet.saveBeforeUpdate().then(
          () => "went ahead",
          (e) => String(e),
        ),
      ),
      "went ahead",
    );
    assert.deepEqual(reads, ["customers"]);
    assert.equal(await page.locator("dialog[open], .cv-close-guard").count(), 0);
  });

  test("outside the program every call fails with the page's own sentence", async () => {
    // The page API cannot be installed: the page runs as if opened outside Quillet.
    const { page } = await session.newPage(() => {
      Object.defineProperty(window, "__DESKTOP__", { value: undefined, writable: false, configurable: false });
    });
    await page.click("#no-db-open");
    assert.deepEqual(await banner(page), { text: "Error: this page is not running inside Quillet", problem: true });
    assert.equal(await page.locator("#no-db").isVisible(), true);
  });

  test("screenshots of the main views in both themes", async () => {
    const { page } = await session.newPage();
    await openThroughEmptyView(page, shop);
    await page.click("#banner-close");
    await page.locator(".nav-section", { hasText: "Indexes" }).click();
    await pickTable(page, "customers");
    await pickTable(page, "orders");
    await page.waitForFunction(() => document.getElementById("row-badge").textContent === "1,247 rows");
    await page.locator("#rows th", { hasText: "total" }).click();
    await page.waitForFunction(() => document.querySelector("#rows th.sorted") !== null);
    await page.locator("#rows tbody tr:nth-child(3)").hover();
    for (const dark of [false, true]) {
      const theme = dark ? "dark" : "light";
      await setTheme(page, dark);
      await screenshot(page, `page-table-${theme}.png`);
      await page.click('.ribbon-tab[data-tab="data"]');
      await screenshot(page, `page-data-tab-${theme}.png`);
      await page.click('.ribbon-tab[data-tab="home"]');
      await page.click('.ribbon-tab[data-tab="file"]');
      await screenshot(page, `page-file-${theme}.png`);
      await page.keyboard.press("Escape");
    }
    await page.locator("#rows tbody tr:first-child .ref-mark").click();
    await waitForTable(page, "customers");
    await screenshot(page, "page-followed-dark.png");
    await setTheme(page, false);
  });
});
