// Answers that come late or out of order: a grid takes gestures only while it is the
// view asked for, and every change names the table of the grid it was typed in; of a
// read sent again, only the newest answer is drawn. The test holds answers at the
// network and lets them go when it chooses, so nothing here waits for a time.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  answered,
  holdAnswers,
  trackAnswers,
  trackRequestsAndAnswers,
  waitForAnswers,
  waitForSentAnswers,
} from "./support/answers.mjs";
import { makeDatabase } from "./support/fixtures.mjs";
import {
  banner,
  grid,
  openThroughEmptyView,
  openThroughFilePage,
  pageNumbers,
  pickTable,
  pickTableAgain,
  queueDialog,
  screenshot,
  setTheme,
  startPage,
  waitForBanner,
  waitForFile,
  waitForTable,
} from "./support/page.mjs";

const sqlite = (path, sql) => execFileSync("sqlite3", [path, sql]).toString().trim();

const FILE_SQL = `
CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO people VALUES (1, 'Ann'), (2, 'Bob');
CREATE TABLE pets (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO pets VALUES (1, 'Rex'), (2, 'Tom');
CREATE TABLE big (id INTEGER PRIMARY KEY, v TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) INSERT INTO big SELECT i, 'v' || i FROM n;
CREATE TABLE owners (id INTEGER PRIMARY KEY, person INTEGER REFERENCES people(id));
INSERT INTO owners VALUES (1, 1), (2, 2);
CREATE VIEW slow AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000)
  SELECT max(x) AS n FROM c;
`;

const navItem = (page, name) =>
  page
    .locator("#object-list .nav-item:not(.flat)")
    .filter({ has: page.locator(".nav-name").getByText(name, { exact: true }) })
    .first();

const cell = (page, row, column) => page.locator(`#rows tbody tr[data-row="${row}"] td:nth-child(${column + 1})`);

const disabled = (page, ids) => page.evaluate((list) => list.map((id) => document.getElementById(id).disabled), ids);

const STOPPED = "the read was stopped because the page no longer waits for it";

// The program's refusal of a call, with its sentence.
const refusal = (sentence) => ({ status: 400, contentType: "application/json", body: JSON.stringify(sentence) });

// Answers one call of `name` with a failure, as the program does.
const failOnce = (page, name, sentence) =>
  page.route(`**/ipc/${name}`, (route) => route.fulfill(refusal(sentence)), { times: 1 });

// Both themes of what is on screen, once `drawn` holds for it.
async function shots(page, name, drawn) {
  await page.waitForFunction(drawn);
  for (const dark of [true, false]) {
    await setTheme(page, dark);
    await screenshot(page, `${name}-${dark ? "dark" : "light"}.png`);
  }
}

// The count of the table on screen, once drawn: it comes after the rows.
const waitForCount = (page, count) =>
  page.waitForFunction((c) => document.getElementById("row-badge").textContent === c, count);

const previewLines = (page) => page.locator("#preview-list li").allTextContents();

describe("answers that come late or out of order", () => {
  let session;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "quillet-late-"));
    session = await startPage();
  });
  after(async () => {
    await session?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  async function openEditing(page, name) {
    const file = makeDatabase(dir, name, FILE_SQL);
    await openThroughEmptyView(page, file);
    await page.click("#cmd-edit");
    await waitForBanner(page, "Editing.");
    return file;
  }

  // The 250 rows of big, counted, in a file open for editing.
  async function openBig(page, name) {
    await openEditing(page, name);
    await pickTable(page, "big");
    await waitForCount(page, "250 rows");
  }

  test("while the next table is read, the grid before it takes no edit, deletion or new row", async () => {
    const { page, seen } = await session.newPage(trackAnswers);
    const file = await openEditing(page, "edits.db");
    await pickTable(page, "people");
    await page.waitForSelector("#rows tr.draft");
    // A new row typed into the line, Bob's row chosen, and Ann's name being typed over.
    await page.locator("#rows tr.draft td.draft-cell").nth(1).click();
    await page.locator("#rows tr.draft input.cell-editor").fill("Newbie");
    await cell(page, 1, 0).click();
    assert.deepEqual(await disabled(page, ["cmd-delete-row", "cmd-add-row"]), [false, false]);
    await cell(page, 0, 1).dblclick();
    await cell(page, 0, 1).locator("input.cell-editor").fill("EDITED");

    const pets = await holdAnswers(page, "read_rows", (args) => args.object === "pets");
    // Leaving the editor for the navigator commits what was typed, in people's grid.
    await navItem(page, "pets").click();
    const held = await pets.next(1);
    assert.equal(await page.locator("#table-title").textContent(), "pets");
    assert.equal(await page.locator("#rows .rows-reading").textContent(), "Reading pets\u2026");
    assert.equal(await page.locator("#rows td.editable, #rows tr.draft, #rows tbody tr").count(), 0);
    assert.deepEqual(await disabled(page, ["cmd-delete-row", "cmd-delete-row-bar", "cmd-add-row", "cmd-add-row-bar"]), [
      true,
      true,
      true,
      true,
    ]);
    await page.locator("#rows").click({ button: "right" });
    assert.equal(await page.locator(".context-menu").count(), 0, "no row menu over rows not on screen");
    await shots(
      page,
      "late-reading",
      () => getComputedStyle(document.querySelector("#rows .rows-reading")).visibility === "visible",
    );

    await page.waitForFunction(() => document.querySelectorAll("#preview-list li").length === 1);
    assert.equal(await page.locator("#status").textContent(), "1 change(s) waiting", "nothing said of rows not read");
    await held.release();
    await waitForTable(page, "pets");
    assert.deepEqual((await grid(page)).rows, [
      ["1", "Rex"],
      ["2", "Tom"],
      ["", ""],
    ]);
    assert.equal(await page.locator("#rows td.edited, #rows tr.deleted, #rows tr.pending").count(), 0);
    assert.deepEqual(await previewLines(page), ["Change name to \u201cEDITED\u201d in people, row id 1"]);

    await page.click("#cmd-apply");
    await page.waitForFunction(() => document.getElementById("preview").hidden);
    assert.equal(sqlite(file, "SELECT id, name FROM people ORDER BY id"), "1|EDITED\n2|Bob");
    assert.equal(sqlite(file, "SELECT id, name FROM pets ORDER BY id"), "1|Rex\n2|Tom");
    assert.deepEqual(seen.errors, []);
  });

  test("a view that takes a while: the rows before it take nothing, and what reaches them is not staged", async () => {
    const { page, seen } = await session.newPage(trackAnswers);
    await openEditing(page, "view.db");
    await pickTable(page, "people");
    await page.waitForSelector("#rows td.editable");
    const view = await holdAnswers(page, "read_rows", (args) => args.object === "slow");
    // The view is chosen and, before any answer can come, Ann's cell of the grid it
    // replaced is double-clicked and typed into, as a late event would reach it.
    const now = await page.evaluate(() => {
      const ann = document.querySelector('#rows tbody tr[data-row="0"] td:nth-child(2)');
      const item = Array.from(document.querySelectorAll("#object-list .nav-item:not(.flat)")).find(
        (entry) => entry.querySelector(".nav-name").textContent === "slow",
      );
      item.click();
      const shown = {
        title: document.getElementById("table-title").textContent,
        editable: document.querySelectorAll("#rows td.editable").length,
        rows: document.querySelectorAll("#rows tbody tr").length,
        deleteRow: document.getElementById("cmd-delete-row").disabled,
      };
      ann.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
      const editor = ann.querySelector("input.cell-editor");
      if (editor) {
        editor.value = "EDITED";
        editor.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
      }
      return shown;
    });
    assert.deepEqual(now, { title: "slow", editable: 0, rows: 0, deleteRow: true });
    assert.deepEqual(await waitForBanner(page, "Nothing was staged"), {
      text: "Nothing was staged: the rows it was typed into are no longer on screen.",
      problem: true,
    });
    await (await view.next(1)).release();
    await waitForTable(page, "slow");
    assert.deepEqual((await grid(page)).rows, [["2000000"]]);
    assert.equal(await page.locator("#preview-list li").count(), 0);
    assert.equal(await page.evaluate(() => document.getElementById("preview").hidden), true);
    assert.deepEqual(seen.errors, []);
  });

  test("while another page of the table is read, the page before it stays, inert", async () => {
    const { page, seen } = await session.newPage(trackAnswers);
    await openEditing(page, "pages.db");
    await pickTable(page, "big");
    await page.waitForSelector("#rows td.editable");
    const second = await holdAnswers(page, "read_rows", (args) => args.offset === 100);
    await page.click('#page-numbers [data-page="2"]');
    const held = await second.next(1);
    const tried = await page.evaluate(() => {
      const first = document.querySelector('#rows tbody tr[data-row="0"] td:nth-child(2)');
      first.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
      first.dispatchEvent(new MouseEvent("click", { bubbles: true }));
      document
        .querySelector('#rows thead th[data-column="v"]')
        .dispatchEvent(new MouseEvent("click", { bubbles: true }));
      return {
        inert: document.querySelector("#rows table.grid").inert,
        title: document.getElementById("table-title").textContent,
        editor: document.querySelectorAll("#rows .cell-editor").length,
        current: document.querySelectorAll("#rows tr.current").length,
        status: document.getElementById("status").textContent,
      };
    });
    assert.deepEqual(tried, { inert: true, title: "big", editor: 0, current: 0, status: "rows 1 to 100 of 250" });
    assert.deepEqual(await disabled(page, ["cmd-delete-row", "cmd-add-row"]), [true, true]);
    await shots(
      page,
      "late-inert",
      () => getComputedStyle(document.querySelector("#rows table.grid")).opacity === "0.55",
    );
    await held.release();
    await waitForTable(page, "big");
    assert.equal(await cell(page, 0, 0).textContent(), "101", "page 2, by id: the heading sorted nothing");
    assert.equal(await page.locator("#rows th.sorted").count(), 0);
    assert.equal(await page.locator("#preview-list li").count(), 0);
    assert.deepEqual(seen.errors, []);
  });

  test("an older answer of the rows, the count or the Recent list is not drawn over a newer one", async () => {
    const { page, seen } = await session.newPage(trackAnswers);
    const file = makeDatabase(dir, "older.db", FILE_SQL);
    await openThroughEmptyView(page, file);
    await pickTable(page, "big");

    // Rows: page 2's answer comes after page 3's.
    const second = await holdAnswers(page, "read_rows", (args) => args.offset === 100);
    await page.click('#page-numbers [data-page="2"]');
    const page2 = await second.next(1);
    const before = await answered(page, "/ipc/read_rows");
    await page.click('#page-numbers [data-page="3"]');
    await waitForTable(page, "big");
    assert.equal(await cell(page, 0, 0).textContent(), "201");
    await page2.release();
    await waitForAnswers(page, "/ipc/read_rows", before + 2);
    assert.equal(await cell(page, 0, 0).textContent(), "201", "page 3 stays");
    assert.equal(await page.locator("#page-numbers .active").textContent(), "3");

    // The count: the one asked before another program added a row answers last.
    const counts = await holdAnswers(page, "count_rows", (args) => args.object === "people");
    await navItem(page, "people").click();
    const first = await counts.next(1);
    await waitForTable(page, "people");
    sqlite(file, "INSERT INTO people (name) VALUES ('Cy')");
    const countsBefore = await answered(page, "/ipc/count_rows");
    await page.click("#cmd-refresh");
    await waitForCount(page, "3 rows");
    await first.release();
    await waitForAnswers(page, "/ipc/count_rows", countsBefore + 2);
    assert.equal(await page.locator("#row-badge").textContent(), "3 rows");
    assert.equal(await page.locator("#status").textContent(), "rows 1 to 3 of 3");

    // The Recent list read as the File page opened before third.db did answers last.
    for (const name of ["first.db", "second.db"]) await openThroughFilePage(page, makeDatabase(dir, name, FILE_SQL));
    const lists = await holdAnswers(page, "recent_databases", () => true);
    await page.click('.ribbon-tab[data-tab="file"]');
    const stale = await lists.next(1);
    await queueDialog(page, makeDatabase(dir, "third.db", FILE_SQL));
    await page.click("#cmd-open");
    await waitForFile(page, "third.db");
    const listsBefore = await answered(page, "/ipc/recent_databases");
    await page.click('.ribbon-tab[data-tab="file"]');
    await waitForAnswers(page, "/ipc/recent_databases", listsBefore + 1);
    const names = () => page.locator("#recent-list .recent-name").allTextContents();
    assert.deepEqual((await names()).slice(0, 3), ["third.db", "second.db", "first.db"]);
    await stale.release();
    await waitForAnswers(page, "/ipc/recent_databases", listsBefore + 2);
    assert.deepEqual((await names()).slice(0, 3), ["third.db", "second.db", "first.db"]);
    assert.equal((await banner(page))?.problem ?? false, false);
    assert.deepEqual(seen.errors, []);
  });

  test("a count the program stopped as a reference was followed is asked again when the table is back", async () => {
    const { page, seen } = await session.newPage(trackRequestsAndAnswers);
    await openThroughEmptyView(page, makeDatabase(dir, "recount.db", FILE_SQL));
    // The owners count is still on its way when the reference from it is followed,
    // whose read stops it.
    let followSent;
    const following = new Promise((resolve) => (followSent = resolve));
    await page.route("**/ipc/follow_key", (route) => {
      followSent();
      return route.fallback();
    });
    await page.route(
      "**/ipc/count_rows",
      async (route) => {
        await following;
        return route.fulfill(refusal(STOPPED));
      },
      { times: 1 },
    );
    await pickTable(page, "owners");
    await page.locator("#rows tbody tr:first-child .ref-mark").click();
    await waitForTable(page, "people");
    await waitForAnswers(page, "/ipc/count_rows", 1);
    await navItem(page, "owners").click();
    await waitForTable(page, "owners");
    await waitForCount(page, "2 rows");

    // Chosen again, and a reference followed before its rows come: the count that
    // follows the rows is not sent, as it would stop the reference on its way.
    const again = await holdAnswers(page, "read_rows", (args) => args.object === "owners");
    await navItem(page, "owners").click();
    const rows = await again.next(1);
    const sentCounts = () => page.evaluate(() => window.__sent.filter((p) => p === "/ipc/count_rows").length);
    const countsBefore = await sentCounts();
    await page.locator("#rows tbody tr:first-child .ref-mark").click();
    await rows.release();
    await waitForTable(page, "people");
    await waitForAnswers(
      page,
      "/ipc/read_rows",
      await page.evaluate(() => window.__sent.filter((p) => p === "/ipc/read_rows").length),
    );
    assert.equal(await sentCounts(), countsBefore);
    assert.equal((await banner(page))?.problem ?? false, false);
    assert.deepEqual(seen.errors, []);
  });

  test("a reference that fails gives the grid back as it was; a check or a read of rows that fails lets go of its row", async () => {
    const { page, seen } = await session.newPage(trackAnswers);
    await openEditing(page, "gives-back.db");
    await pickTable(page, "owners");
    await page.waitForSelector("#rows tr.draft");
    await page.locator("#rows tr.draft td.draft-cell").nth(1).click();
    await page.locator("#rows tr.draft input.cell-editor").fill("2");
    await cell(page, 1, 0).click();
    assert.deepEqual(await disabled(page, ["cmd-delete-row", "cmd-add-row"]), [false, false]);

    await failOnce(page, "follow_key", "the file could not be read");
    await page.locator("#rows tbody tr:first-child .ref-mark").click();
    await waitForBanner(page, "the file could not be read");
    assert.equal(await page.locator("#rows table.grid[inert]").count(), 0);
    assert.deepEqual(await disabled(page, ["cmd-delete-row", "cmd-add-row"]), [false, false]);
    await page.click("#cmd-add-row");
    await waitForBanner(page, "The row is added and waiting.");
    assert.deepEqual(await previewLines(page), ["Add a row to owners: person 2"]);

    // The check's findings, and a page that could not be read, leave no row to delete.
    for (const takeGrid of [
      async () => {
        await page.click("#cmd-checks");
        await page.waitForSelector("#rows .findings");
      },
      async () => {
        await failOnce(page, "read_rows", "the file could not be read");
        await page.click("#cmd-refresh");
        await waitForBanner(page, "the file could not be read");
      },
    ]) {
      // The first round chooses the table on screen again: its rows are read anew.
      await pickTableAgain(page, "owners");
      await page.waitForSelector("#rows td.editable");
      await cell(page, 1, 0).click();
      assert.deepEqual(await disabled(page, ["cmd-delete-row"]), [false]);
      await takeGrid();
      assert.deepEqual(await disabled(page, ["cmd-delete-row", "cmd-add-row"]), [true, true]);
    }
    assert.equal(await page.locator("#preview-list li").count(), 1);
    assert.deepEqual(seen.errors, []);
  });

  test("rows or a reference the program stopped for a call that overtook it are asked again", async () => {
    const { page, seen } = await session.newPage(trackRequestsAndAnswers);
    await openThroughEmptyView(page, makeDatabase(dir, "overtaken.db", FILE_SQL));
    await pickTable(page, "owners");
    // A call the page sent before these reads that reached the program after them stops
    // them, though the page still waits for them.
    for (const { call, ask, table, rows } of [
      {
        call: "read_rows",
        ask: () => navItem(page, "pets").click(),
        table: "pets",
        rows: [
          ["1", "Rex"],
          ["2", "Tom"],
        ],
      },
      {
        call: "follow_key",
        ask: () => page.locator("#rows tbody tr:first-child .ref-mark").click(),
        table: "people",
        rows: [["1", "Ann"]],
      },
    ]) {
      if (call === "follow_key") await pickTable(page, "owners");
      await failOnce(page, call, STOPPED);
      await ask();
      await waitForSentAnswers(page, `/ipc/${call}`);
      await waitForSentAnswers(page, "/ipc/foreign_keys");
      assert.equal(await page.locator("#table-title").textContent(), table);
      assert.deepEqual((await grid(page)).rows, rows);
      assert.equal((await banner(page))?.problem ?? false, false);
    }
    assert.deepEqual(seen.errors, []);
  });

  test("a page that cannot be read empties the grid and leaves the pager on it, and Refresh reads it again", async () => {
    const { page, seen } = await session.newPage(trackAnswers);
    await openBig(page, "page-fails.db");
    await page.waitForSelector("#rows tr.draft");
    await cell(page, 1, 0).click();
    assert.deepEqual(await disabled(page, ["cmd-delete-row", "cmd-add-row"]), [false, false]);

    await failOnce(page, "read_rows", "the file could not be read");
    await page.click('#page-numbers [data-page="2"]');
    assert.deepEqual(await waitForBanner(page, "the file could not be read"), {
      text: "the file could not be read",
      problem: true,
    });
    assert.equal(await page.locator("#rows").evaluate((rows) => rows.childElementCount), 0);
    assert.equal(await page.locator("#table-title").textContent(), "big");
    assert.deepEqual(await pageNumbers(page), ["1", "[2]", "3"]);
    assert.equal(await page.locator("#status").textContent(), "");
    assert.equal(await page.locator("#row-badge").textContent(), "250 rows");
    assert.deepEqual(await disabled(page, ["cmd-delete-row", "cmd-add-row", "cmd-prev-bar", "cmd-next-bar"]), [
      true,
      true,
      false,
      true,
    ]);

    await page.click("#cmd-refresh");
    await waitForTable(page, "big");
    assert.deepEqual((await grid(page)).rows.slice(0, 2), [
      ["101", "v101"],
      ["102", "v102"],
    ]);
    assert.equal(await page.locator("#status").textContent(), "rows 101 to 200 of 250");
    assert.equal(await page.locator("#rows tr.current").count(), 0);
    assert.equal(await page.locator("#preview-list li").count(), 0);
    assert.deepEqual(seen.errors, []);
  });

  test("a document tab clicked while a reference from its table is on its way shows the table; the reference is not drawn", async () => {
    const { page, seen } = await session.newPage(trackRequestsAndAnswers);
    await openThroughEmptyView(page, makeDatabase(dir, "tab-back.db", FILE_SQL));
    await pickTable(page, "owners");
    await waitForCount(page, "2 rows");
    // The reference's answer comes before the tab's rows, then after them.
    for (const afterRows of [false, true]) {
      const reference = await holdAnswers(page, "follow_key", () => true);
      await page.locator("#rows tbody tr:first-child .ref-mark").click();
      const held = await reference.next(1);
      await page.click('#doc-tabs .doc-tab[data-key="table:owners"]');
      if (afterRows) await waitForTable(page, "owners");
      await held.release();
      await waitForSentAnswers(page, "/ipc/follow_key");
      await waitForSentAnswers(page, "/ipc/read_rows");
      assert.equal(await page.locator("#table-title").textContent(), "owners");
      assert.equal(await page.locator("#rows table.grid:not([inert])").count(), 1);
      assert.deepEqual((await grid(page)).rows, [
        ["1", "1"],
        ["2", "2"],
      ]);
      assert.equal(await page.locator("#status").textContent(), "rows 1 to 2 of 2");
      assert.equal(await page.locator("#doc-tabs .doc-tab.active").getAttribute("data-key"), "table:owners");
    }
    assert.equal((await banner(page))?.problem ?? false, false);
    assert.deepEqual(seen.errors, []);
  });

  test("a page number clicked while the new-row line's editor is open turns the page", async () => {
    const { page, seen } = await session.newPage(trackAnswers);
    await openBig(page, "draft-page.db");
    await page.locator("#rows tr.draft td.draft-cell").nth(1).click();
    await page.locator("#rows tr.draft input.cell-editor").fill("typed");
    await page.click('#page-numbers [data-page="2"]');
    await waitForTable(page, "big");
    assert.deepEqual((await grid(page)).rows[0], ["101", "v101"]);
    assert.deepEqual(await pageNumbers(page), ["1", "[2]", "3"]);
    assert.equal(await page.locator("#status").textContent(), "rows 101 to 200 of 250");
    assert.deepEqual(seen.errors, []);
  });

  test("a table brought back on a page past its end after another program deleted rows shows its last page", async () => {
    const { page, seen } = await session.newPage(trackRequestsAndAnswers);
    const file = makeDatabase(dir, "shrunk.db", FILE_SQL);
    await openThroughEmptyView(page, file);
    await pickTable(page, "big");
    await waitForCount(page, "250 rows");
    await page.click('#page-numbers [data-page="3"]');
    await page.waitForFunction(() => document.getElementById("status").textContent === "rows 201 to 250 of 250");
    await pickTable(page, "people");
    sqlite(file, "DELETE FROM big WHERE id > 120");
    await page.click('#doc-tabs .doc-tab[data-key="table:big"]');
    // The rows read show the remembered count stale, so the table is counted again, and
    // the count sends the page to the last page there is.
    for (const path of ["/ipc/read_rows", "/ipc/count_rows", "/ipc/read_rows"]) await waitForSentAnswers(page, path);
    await waitForTable(page, "big");
    assert.equal(await page.locator("#status").textContent(), "rows 101 to 120 of 120");
    const rows = (await grid(page)).rows;
    assert.deepEqual([rows.length, rows[0][0], rows.at(-1)[0]], [20, "101", "120"]);
    assert.deepEqual(await pageNumbers(page), ["1", "[2]"]);
    assert.equal(await page.locator("#row-badge").textContent(), "120 rows");
    assert.deepEqual(await disabled(page, ["cmd-next-bar", "cmd-prev-bar"]), [true, false]);
    assert.equal((await banner(page))?.problem ?? false, false);
    assert.deepEqual(seen.errors, []);
  });

  test("a check the program stopped, as its file closed or a newer tab began, draws nothing", async () => {
    const { page, seen } = await session.newPage(trackAnswers);
    await openThroughEmptyView(page, makeDatabase(dir, "checked.db", FILE_SQL));
    // The program's answer to a check it stopped because nobody waits for it any more.
    await failOnce(page, "check_integrity", STOPPED);
    await page.click("#cmd-checks");
    await waitForAnswers(page, "/ipc/check_integrity", 1);
    assert.equal(await page.locator("#rows .findings").count(), 0);
    assert.equal((await banner(page))?.problem ?? false, false);
    assert.deepEqual(seen.errors, []);
  });
});
