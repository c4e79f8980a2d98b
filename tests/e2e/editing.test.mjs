// Editing from the page, in Chromium against the loopback mode: Allow Editing and
// its refusals, cells, new and deleted rows, the waiting list, Apply and Discard,
// the structure dialogs, Vacuum, the tiles' enabled states and the guard before
// another file replaces the waiting work. The file is read back with sqlite3.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdtempSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { execFileSync } from "node:child_process";
import { makeDatabase } from "./support/fixtures.mjs";
import {
  banner,
  waitForBanner,
  grid,
  openThroughEmptyView,
  openThroughFilePage,
  pickTable,
  screenshot,
  setTheme,
  startPage,
  text,
} from "./support/page.mjs";

const sqlite = (path, sql) => execFileSync("sqlite3", [path, sql]).toString().trim();

const PEOPLE_SQL = `
CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT NOT NULL, email TEXT UNIQUE, age INTEGER, note TEXT DEFAULT 'none');
INSERT INTO people VALUES (1, 'Ann', 'ann@example.org', 31, 'first'), (2, 'Bob', 'bob@example.org', 45, NULL),
  (3, 'Cy', NULL, NULL, 'third');
CREATE TABLE pairs (a INTEGER, b INTEGER, PRIMARY KEY (a, b));
INSERT INTO pairs VALUES (1, 2);
`;

const enabled = (page, id) => page.evaluate((i) => !document.getElementById(i).disabled, id);

async function previewItems(page) {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll("#preview-list li")).map((li) => ({
      text: li.textContent,
      sql: li.title || null,
    })),
  );
}

async function waitForStaged(page, count) {
  await page.waitForFunction((n) => {
    const list = document.getElementById("preview-list");
    return list.children.length === n && n > 0 === !document.getElementById("preview").hidden;
  }, count);
}

function cell(page, row, column) {
  return page.locator(`#rows tbody tr[data-row="${row}"] td:nth-child(${column + 1})`);
}

async function editCell(page, row, column, value, how = "dblclick") {
  const target = cell(page, row, column);
  if (how === "dblclick") await target.dblclick();
  else {
    await target.click();
    await page.keyboard.press("F2");
  }
  const editor = target.locator("input.cell-editor");
  await editor.waitFor();
  await editor.fill(value);
  await editor.press("Enter");
}

async function allowEditing(page) {
  await page.click("#cmd-edit");
  await waitForBanner(page, "Editing.");
  await page.waitForFunction(
    () =>
      document.querySelector("#rows tr.draft") !== null ||
      !document.body.classList.contains("has-db") ||
      document.getElementById("table-title").textContent === "Choose a table",
  );
}

describe("editing from the page", () => {
  let session;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "quillet-editing-"));
    session = await startPage();
  });

  after(async () => {
    await session?.close();
  });

  const fresh = (name) => makeDatabase(dir, name, PEOPLE_SQL);

  test("Allow Editing: a plain file, one with an unfinished log, a read-only one", async () => {
    const { page, seen } = await session.newPage();
    const plain = fresh("plain.db");
    await openThroughEmptyView(page, plain);
    assert.equal(await enabled(page, "cmd-edit"), true);
    await page.click("#cmd-edit");
    const notice = await waitForBanner(page, "Editing.");
    assert.deepEqual(notice, {
      text: "Editing. Changes are held until you apply them, and a copy of the file was made first.",
      problem: false,
    });
    assert.ok(existsSync(plain + ".before-edit"), "the copy is kept beside the file");
    assert.equal(sqlite(plain + ".before-edit", "SELECT count(*) FROM people"), "3");
    assert.equal(await text(page, "#sb-connected"), "Connected: plain.db");
    assert.equal(await enabled(page, "cmd-edit"), false);

    const cases = [
      {
        name: "logged.db",
        prepare: (path) => writeFileSync(path + "-wal", "not a finished log"),
        reason: "there is an unfinished write-ahead log beside this database",
      },
      {
        name: "locked.db",
        prepare: (path) => chmodSync(path, 0o444),
        reason: "the file or its folder is not writable",
      },
    ];
    for (const c of cases) {
      const path = fresh(c.name);
      c.prepare(path);
      await openThroughFilePage(page, path);
      await page.click("#cmd-edit");
      const said = await waitForBanner(page, "Still read-only");
      assert.deepEqual(
        said,
        { text: "Still read-only: " + c.reason + ". A copy has been made beside the file.", problem: true },
        c.name,
      );
      assert.equal(await enabled(page, "cmd-edit"), true, c.name + ": editing stays off");
      assert.match(await text(page, "#sb-connected"), /^Read-only: /);
    }
    assert.deepEqual(seen.errors, []);
  });

  test("cells, rows and the waiting list, then Apply writes them all", async () => {
    const { page, seen } = await session.newPage();
    const path = fresh("cells.db");
    await openThroughEmptyView(page, path);
    await pickTable(page, "people");
    await allowEditing(page);
    await page.waitForSelector("#rows tr.draft");

    // Double-click and Enter; a value that does not fit is refused on the page.
    await editCell(page, 0, 3, "thirty");
    assert.deepEqual(await waitForBanner(page, "that column"), {
      text: "that column takes whole numbers",
      problem: true,
    });
    assert.equal(await page.locator("#preview-list li").count(), 0, "nothing staged");
    await editCell(page, 0, 3, "32");
    await waitForStaged(page, 1);
    assert.equal(await cell(page, 0, 3).textContent(), "32");
    assert.match(await cell(page, 0, 3).getAttribute("class"), /edited/);
    assert.equal(await cell(page, 0, 3).getAttribute("title"), "Changed from 31. Written when you apply.");

    // F2 on the cell clicked last; Escape abandons.
    await cell(page, 1, 1).click();
    await page.keyboard.press("F2");
    await cell(page, 1, 1).locator("input.cell-editor").fill("Robert");
    await cell(page, 1, 1).locator("input.cell-editor").press("Escape");
    assert.equal(await cell(page, 1, 1).textContent(), "Bob");
    await editCell(page, 1, 1, "Robert", "F2");
    await waitForStaged(page, 2);

    // A second edit of one cell replaces the first.
    await editCell(page, 1, 1, "Rob");
    await page.waitForFunction(
      () => document.querySelector('#rows tr[data-row="1"] td:nth-child(2)').textContent === "Rob",
    );
    assert.equal(await page.locator("#preview-list li").count(), 2);

    // A new row through the new-row line, then a deleted row.
    await page.click("#cmd-add-row");
    assert.equal((await banner(page)).text, "Type the new row's values here, then press Add Row.");
    const typing = page.locator("#rows tr.draft td.editing input.cell-editor");
    await typing.waitFor();
    assert.equal(
      await page.locator("#rows tr.draft td.editing").getAttribute("data-col"),
      "1",
      "typing starts after the INTEGER key",
    );
    await typing.fill("Dee");
    await typing.press("Tab");
    await page.locator("#rows tr.draft td.editing input.cell-editor").fill("dee@example.org");
    await page.locator("#rows tr.draft td.editing input.cell-editor").press("Enter");
    await waitForStaged(page, 3);
    await page.waitForSelector("#rows tr.pending");
    assert.deepEqual(
      (await grid(page)).rows.find((r) => r[1] === "Dee"),
      ["default", "Dee", "dee@example.org", "default", "default"],
    );

    await cell(page, 2, 0).click();
    await page.click("#cmd-delete-row");
    await waitForStaged(page, 4);
    assert.match(await page.locator('#rows tr[data-row="2"]').getAttribute("class"), /deleted/);
    assert.equal((await banner(page)).text, "The row is staged for deletion. It is still there until you apply.");

    const items = await previewItems(page);
    assert.equal(items.length, 4);
    for (const item of items)
      assert.ok(item.sql && item.sql !== item.text, "each sentence carries its statement on hover: " + item.text);
    assert.match(items[0].sql, /^UPDATE "people"/);
    assert.match(items[3].sql, /^DELETE FROM "people"/);
    await screenshot(page, "editing-staged-light.png");
    await setTheme(page, true);
    await screenshot(page, "editing-staged-dark.png");
    await setTheme(page, false);

    // Ctrl+Z takes back the deletion; its mark goes.
    await page.click("#table-title");
    await page.keyboard.press("Control+z");
    await waitForStaged(page, 3);
    assert.equal(
      (await waitForBanner(page, "The last change")).text,
      "The last change is taken back. 3 still waiting.",
    );
    await page.waitForFunction(() => !document.querySelector('#rows tr[data-row="2"]').classList.contains("deleted"));

    await page.click("#cmd-apply");
    await waitForStaged(page, 0);
    assert.equal(
      sqlite(path, "SELECT id, name, email, age, note FROM people ORDER BY id"),
      "1|Ann|ann@example.org|32|first\n2|Rob|bob@example.org|45|\n3|Cy|||third\n4|Dee|dee@example.org||none",
    );
    await page.waitForFunction(() => document.querySelectorAll("#rows tr.pending, #rows td.edited").length === 0);
    assert.equal(await enabled(page, "cmd-apply"), false);
    assert.deepEqual(seen.errors, []);
  });

  test("a cell edited twice is one change, and Ctrl+Z takes back the last value typed, only outside a text box", async () => {
    const { page } = await session.newPage();
    const path = fresh("twice.db");
    await openThroughEmptyView(page, path);
    await pickTable(page, "people");
    await allowEditing(page);
    await page.waitForSelector("#rows tr.draft");
    await editCell(page, 0, 1, "Anne");
    await waitForStaged(page, 1);
    await editCell(page, 0, 1, "Annie");
    await page.waitForFunction(() => document.querySelector("#preview-list li").textContent.includes("Annie"));
    assert.equal(await page.locator("#preview-list li").count(), 1);

    // In a text box the key is the box's own.
    await page.click("#find-anything");
    await page.keyboard.press("Control+z");
    // Commands run in order: had the box's key taken a change back, this would make one, not two.
    await editCell(page, 1, 1, "Bobby");
    await waitForStaged(page, 2);

    await page.click("#table-title");
    await page.keyboard.press("Control+z");
    await waitForStaged(page, 1);
    // Annie was typed over Anne: taking it back leaves Anne waiting.
    await page.keyboard.press("Control+z");
    await page.waitForFunction(
      () =>
        document.querySelector("#preview-list li").textContent.includes("Anne") &&
        document.querySelector('#rows tr[data-row="0"] td:nth-child(2)').textContent === "Anne",
    );
    assert.equal(await page.locator("#preview-list li").count(), 1);
    assert.match(await cell(page, 0, 1).getAttribute("class"), /edited/);
    await page.keyboard.press("Control+z");
    await waitForStaged(page, 0);
    assert.equal(
      (await waitForBanner(page, "The last change")).text,
      "The last change is taken back. Nothing is waiting.",
    );
    await page.waitForFunction(
      () => document.querySelector('#rows tr[data-row="0"] td:nth-child(2)').textContent === "Ann",
    );
    assert.equal(await page.locator("#rows td.edited").count(), 0);
    assert.equal(await page.evaluate(() => document.getElementById("cmd-apply").disabled), true);
    assert.equal(sqlite(path, "SELECT name FROM people WHERE id = 1"), "Ann");
  });

  test("Ctrl+Z after X, Y and Z over X takes back Z: X and Y wait, and Apply writes them", async () => {
    const { page, seen } = await session.newPage();
    const path = makeDatabase(
      dir,
      "retyped.db",
      "CREATE TABLE k (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO k VALUES (1, 'Ann'), (2, 'Bob');",
    );
    await openThroughEmptyView(page, path);
    await pickTable(page, "k");
    await allowEditing(page);
    await page.waitForSelector("#rows tr.draft");
    await editCell(page, 0, 1, "X");
    await waitForStaged(page, 1);
    await editCell(page, 1, 1, "Y");
    await waitForStaged(page, 2);
    await editCell(page, 0, 1, "Z");
    await page.waitForFunction(() => document.querySelector("#preview-list li").textContent.includes("\u201CZ\u201D"));

    await page.click("#table-title");
    await page.keyboard.press("Control+z");
    assert.deepEqual(await waitForBanner(page, "The last change"), {
      text: "The last change is taken back. 2 still waiting.",
      problem: false,
    });
    await page.waitForFunction(
      () => document.querySelector('#rows tr[data-row="0"] td:nth-child(2)').textContent === "X",
    );
    assert.deepEqual(
      (await previewItems(page)).map((item) => item.text),
      ["Change name to \u201CX\u201D in k, row id 1", "Change name to \u201CY\u201D in k, row id 2"],
    );
    // The new-row line follows the file's rows.
    assert.deepEqual((await grid(page)).rows.slice(0, 2), [
      ["1", "X"],
      ["2", "Y"],
    ]);
    for (const row of [0, 1]) assert.match(await cell(page, row, 1).getAttribute("class"), /edited/);

    await page.click("#cmd-apply");
    await waitForBanner(page, "2 statement(s) applied, 2 row(s) changed");
    assert.equal(sqlite(path, "SELECT id, name FROM k ORDER BY id"), "1|X\n2|Y");
    assert.deepEqual(seen.errors, []);
  });

  test("a row staged for deletion is not deleted or edited again, a key is not left empty, and a new row is still taken", async () => {
    const { page, seen } = await session.newPage();
    const path = makeDatabase(
      dir,
      "deleted-row.db",
      "CREATE TABLE k (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO k VALUES (1, 'Ann'), (2, 'Bob');",
    );
    await openThroughEmptyView(page, path);
    await pickTable(page, "k");
    await allowEditing(page);
    await page.waitForSelector("#rows tr.draft");

    await cell(page, 1, 1).click();
    await page.click("#cmd-delete-row");
    await waitForStaged(page, 1);
    await waitForBanner(page, "The row is staged for deletion.");
    // The bar's copy presses the same tile.
    await page.click("#cmd-delete-row-bar");
    assert.deepEqual(await waitForBanner(page, "That row"), {
      text: "That row is already staged for deletion.",
      problem: true,
    });
    // The struck row is not edited, as after the grid is drawn again.
    assert.equal(await page.locator('#rows tbody tr[data-row="1"] td.editable').count(), 0);
    await cell(page, 1, 1).dblclick();
    assert.equal(await page.locator("#rows input.cell-editor").count(), 0, "no editor on a deleted row");
    await editCell(page, 0, 0, "");
    assert.deepEqual(await waitForBanner(page, "id is"), {
      text: "id is the row's key, so it cannot be left empty.",
      problem: true,
    });
    assert.equal(await page.locator("#preview-list li").count(), 1, "one deletion, nothing else staged");
    assert.equal(await cell(page, 0, 0).textContent(), "1", "the refused edits are not marked");
    assert.equal(await page.locator("#rows td.edited").count(), 0);

    await page.click("#cmd-add-row");
    const typing = page.locator("#rows tr.draft td.editing input.cell-editor");
    await typing.waitFor();
    await typing.fill("Dee");
    await typing.press("Enter");
    await waitForStaged(page, 2);
    await waitForBanner(page, "The row is added and waiting.");

    await page.click("#cmd-apply");
    await waitForBanner(page, "2 statement(s) applied, 2 row(s) changed");
    assert.equal(sqlite(path, "SELECT id, name FROM k ORDER BY id"), "1|Ann\n2|Dee");
    assert.deepEqual(seen.errors, []);
  });

  test("a change the file refuses keeps the list; Discard asks first", async () => {
    const { page } = await session.newPage();
    const path = fresh("refused.db");
    await openThroughEmptyView(page, path);
    await pickTable(page, "people");
    await allowEditing(page);
    await page.waitForSelector("#rows tr.draft");

    const refusals = [
      {
        row: 1,
        column: 2,
        value: "ann@example.org",
        sentence: "email must be unique in people: another row already has that value",
      },
      { row: 0, column: 1, value: "", sentence: "name in people cannot be empty" },
    ];
    for (const r of refusals) {
      await editCell(page, r.row, r.column, r.value);
      await waitForStaged(page, 1);
      await page.click("#cmd-apply");
      const said = await waitForBanner(page, r.sentence.slice(0, 10));
      assert.equal(said.problem, true);
      assert.ok(said.text.includes(r.sentence), said.text);
      assert.equal(await page.locator("#preview-list li").count(), 1, "the change still waits");
      assert.equal(sqlite(path, "SELECT count(*) FROM people WHERE name = 'Ann' AND email = 'ann@example.org'"), "1");

      await page.click("#cmd-discard");
      const question = page.locator("dialog.cv-close-guard");
      assert.equal(await question.locator("p").textContent(), "One change is waiting to be applied. Throw it away?");
      assert.equal(await page.evaluate(() => document.activeElement.textContent), "Keep them");
      await page.keyboard.press("Escape");
      await question.waitFor({ state: "detached" });
      assert.equal(await page.locator("#preview-list li").count(), 1, "Keep them leaves the change");
      await page.click("#cmd-discard");
      await page.click("dialog.cv-close-guard .cv-close-guard-save");
      await waitForStaged(page, 0);
      await page.waitForFunction(() => document.querySelectorAll("#rows td.edited").length === 0);
    }
  });

  test("Add Column and New Table: their notes, refusals and what they stage", async () => {
    const { page } = await session.newPage();
    const path = fresh("structure.db");
    await openThroughEmptyView(page, path);
    await page.click("#cmd-add-column");
    assert.deepEqual(await waitForBanner(page, "Choose"), {
      text: "Choose the table to add a column to first.",
      problem: true,
    });
    await pickTable(page, "people");
    await page.click("#cmd-add-column");
    assert.equal(
      (await waitForBanner(page, "Adding")).text,
      "Adding a column writes to the file, so turn editing on first.",
    );
    await page.click("#cmd-new-table");
    assert.equal(
      (await waitForBanner(page, "Making")).text,
      "Making a table writes to the file, so turn editing on first.",
    );
    await allowEditing(page);

    await page.click("#cmd-add-column");
    const dialog = page.locator("#add-column-dialog");
    await dialog.waitFor();
    assert.equal(await text(page, "#add-column-to"), "To people.");
    await page.fill("#add-column-name", "score");
    await page.selectOption("#add-column-type", "INTEGER");
    await page.check("#add-column-required");
    assert.equal(
      await text(page, "#add-column-note"),
      "Every row already in this table would have nothing in it, so this needs a default.",
    );
    await page.click("#add-column-go");
    await page.waitForFunction(() => !document.getElementById("add-column-error").hidden);
    assert.ok(await dialog.evaluate((d) => d.open), "a refusal stays in the dialog");
    await page.fill("#add-column-default", "ten");
    await page.click("#add-column-go");
    assert.equal(await text(page, "#add-column-error"), "that column takes whole numbers");
    await page.fill("#add-column-default", "10");
    assert.equal(await text(page, "#add-column-note"), "Rows already there will hold 10.");
    await page.click("#add-column-go");
    await waitForStaged(page, 1);
    assert.equal(await dialog.evaluate((d) => d.open), false);

    // The copy on the Structure tab presses the same tile.
    await page.click('.ribbon-tab[data-tab="structure"]');
    await page.click("#cmd-new-table-2");
    await page.locator("#new-table-dialog").waitFor();
    assert.equal(await text(page, "#new-table-note"), "Rows in this table can be added and edited here.");
    await page.click("#new-table-add");
    await page.locator("#new-table-rows tr:last-child input.key").check();
    assert.equal(
      await text(page, "#new-table-note"),
      "With a key over several columns, rows in this table cannot be edited here, only read.",
    );
    await page.locator("#new-table-rows tr:last-child button").click();
    await page.fill("#new-table-name", "people");
    await page.click("#new-table-go");
    await page.waitForFunction(() => !document.getElementById("new-table-error").hidden);
    await page.fill("#new-table-name", "tags");
    await page.click("#new-table-go");
    await waitForStaged(page, 2);
    await page.click('.ribbon-tab[data-tab="home"]');
    await page.click("#cmd-apply");
    await waitForStaged(page, 0);
    assert.equal(sqlite(path, "SELECT group_concat(score) FROM people"), "10,10,10");
    assert.equal(sqlite(path, "SELECT name FROM pragma_table_info('tags') ORDER BY cid"), "id\nname");
    await page.waitForFunction(() =>
      Array.from(document.querySelectorAll("#object-list .nav-name")).some((n) => n.textContent === "tags"),
    );
  });

  test("Vacuum: refused while browsing, and a real rebuild that keeps every row", async () => {
    const { page } = await session.newPage();
    const path = makeDatabase(
      dir,
      "vacuum.db",
      `
      CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);
      CREATE TABLE tags (name TEXT PRIMARY KEY, n INTEGER) WITHOUT ROWID;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
        INSERT INTO notes SELECT i, printf('%.300c', 'x') || i FROM n;
      INSERT INTO tags VALUES ('a', 1), ('b', NULL);
      DELETE FROM notes WHERE id % 4 <> 0;`,
    );
    const before = statSync(path).size;
    const rows = () =>
      sqlite(path, "SELECT * FROM notes ORDER BY id") + sqlite(path, "SELECT * FROM tags ORDER BY name");
    const kept = rows();
    await openThroughEmptyView(page, path);
    await page.click("#cmd-vacuum");
    assert.deepEqual(await waitForBanner(page, "Vacuum"), {
      text: "Vacuum rewrites the file, so turn editing on first.",
      problem: true,
    });
    assert.equal(statSync(path).size, before);
    await allowEditing(page);
    await page.click("#cmd-vacuum");
    await waitForBanner(page, "The file was rebuilt.");
    assert.equal((await banner(page)).text, "The file was rebuilt. Nothing in it changed; it takes less room.");
    assert.ok(statSync(path).size < before, `the file shrank from ${before} to ${statSync(path).size}`);
    assert.equal(sqlite(path, "PRAGMA integrity_check"), "ok");
    assert.equal(rows(), kept);
    assert.equal(await text(page, "#status-text"), "Ready");
  });

  test("the tiles' enabled states follow each state change", async () => {
    const { page } = await session.newPage();
    const path = fresh("tiles.db");
    // Every main tile whose flow this page carries; the copies must wear their main tile's state.
    const TILES = [
      "cmd-edit",
      "cmd-add-row",
      "cmd-delete-row",
      "cmd-apply",
      "cmd-discard",
      "cmd-save-query",
      "cmd-prev",
      "cmd-next",
      "cmd-filter",
      "cmd-sort",
      "cmd-columns",
      "cmd-triggers",
      "cmd-clear-filter",
      "cmd-run",
      "cmd-explain",
      "cmd-format",
      "cmd-clear-sql",
      "cmd-history",
      "cmd-close",
      "cmd-checks",
      "cmd-console",
      "cmd-vacuum",
      "cmd-add-column",
      "cmd-new-table",
      "cmd-indexes",
      "cmd-layers",
    ];
    const COPIES = {
      "cmd-add-row": ["cmd-add-row-bar"],
      "cmd-delete-row": ["cmd-delete-row-bar"],
      "cmd-run": ["cmd-run-2", "cmd-run-bar"],
      "cmd-save-query": ["cmd-save-query-2"],
      "cmd-add-column": ["cmd-add-column-2"],
      "cmd-new-table": ["cmd-new-table-2"],
      "cmd-vacuum": ["cmd-vacuum-2"],
      "cmd-console": ["cmd-console-2"],
      "cmd-filter": ["cmd-filter-2", "cmd-filter-bar"],
      "cmd-sort": ["cmd-sort-2", "cmd-sort-bar"],
      "cmd-explain": ["cmd-explain-bar"],
      "cmd-format": ["cmd-format-bar"],
      "cmd-clear-sql": ["cmd-clear-bar"],
      "cmd-checks": ["cmd-checks-2"],
      "cmd-indexes": ["cmd-indexes-2"],
      "cmd-layers": ["cmd-layers-2"],
      "cmd-prev": ["cmd-prev-bar"],
      "cmd-next": ["cmd-next-bar"],
    };
    const read = () =>
      page.evaluate(
        ([tiles, copies]) => {
          const on = (id) => !document.getElementById(id).disabled;
          for (const [main, list] of Object.entries(copies)) {
            for (const copy of list) if (on(copy) !== on(main)) throw new Error(copy + " differs from " + main);
          }
          return tiles
            .filter(on)
            .map((id) => id.slice(4))
            .sort()
            .join(" ");
        },
        [TILES, COPIES],
      );
    const FILE = "add-column checks close console indexes new-table vacuum";
    const TABLE = "columns filter sort triggers";
    const steps = [
      ["a file is open", () => openThroughEmptyView(page, path), `${FILE} edit`],
      ["a table is on screen", () => pickTable(page, "people"), `${FILE} edit ${TABLE}`],
      [
        "editing is on",
        () => allowEditing(page).then(() => page.waitForSelector("#rows tr.draft")),
        `${FILE} ${TABLE} add-row`,
      ],
      ["a row is current", () => cell(page, 0, 1).click(), `${FILE} ${TABLE} add-row delete-row`],
      [
        "a change is staged",
        () => editCell(page, 0, 1, "Anne").then(() => waitForStaged(page, 1)),
        `${FILE} ${TABLE} add-row apply delete-row discard`,
      ],
      [
        "the console is open",
        () => page.click("#cmd-console"),
        `${FILE} ${TABLE} add-row apply clear-sql delete-row discard explain format run save-query`,
      ],
      [
        "a query ran",
        async () => {
          await page.fill("#sql", "SELECT 1");
          await page.click("#cmd-run");
          await page.waitForFunction(() => document.getElementById("table-title").textContent === "Query result");
        },
        `${FILE} apply clear-sql discard explain format history run save-query`,
      ],
      [
        "the changes were applied",
        () => page.click("#cmd-apply").then(() => waitForStaged(page, 0)),
        `${FILE} clear-sql explain format history run save-query`,
      ],
      [
        "the file is closed",
        async () => {
          await page.click('.ribbon-tab[data-tab="file"]');
          await page.click("#cmd-close");
          await page.waitForFunction(() => !document.body.classList.contains("has-db"));
        },
        "add-column console indexes new-table vacuum",
      ],
    ];
    const sorted = (list) => list.split(" ").sort().join(" ");
    for (const [what, act, wanted] of steps) {
      await act();
      // The tiles settle a moment after the step: wait for exactly the wanted set, and let
      // the assertion name the difference if it never comes.
      await page
        .waitForFunction(
          ([tiles, w]) =>
            tiles
              .filter((id) => !document.getElementById(id).disabled)
              .map((id) => id.slice(4))
              .sort()
              .join(" ") === w,
          [TILES, sorted(wanted)],
          { timeout: 10000 },
        )
        .catch(() => {});
      assert.equal(await read(), sorted(wanted), what);
    }
  });

  test("after a key is changed, every later edit and deletion of the batch lands on the row it was typed on", async () => {
    const KEYED = "CREATE TABLE k (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO k VALUES (1, 'A'), (2, 'B');";
    // Rows as loaded: A is row 0, B row 1; the columns are id and name.
    const A = 0;
    const B = 1;
    const key = (row, value) => ({ edit: [row, 0, value] });
    const name = (row, value) => ({ edit: [row, 1, value] });
    const batches = [
      {
        what: "two keys swapped, then a name",
        steps: [key(A, "3"), key(B, "1"), name(A, "A-new")],
        answer: "3 statement(s) applied, 3 row(s) changed",
        rows: "1|B\n3|A-new",
        hover: ["Change name to \u201CA-new\u201D in k, row id 1", 'UPDATE "k" SET "name" = \'A-new\' WHERE "id" = 3'],
      },
      {
        what: "a key moved away, another moved in, then the first deleted",
        steps: [key(B, "5"), key(A, "2"), { remove: B }],
        answer: "3 statement(s) applied, 3 row(s) changed",
        rows: "2|A",
        hover: ["Delete the row id 2 from k", 'DELETE FROM "k" WHERE "id" = 5'],
      },
      {
        what: "a key changed, then the same row's name",
        steps: [key(A, "3"), name(A, "A-new")],
        answer: "2 statement(s) applied, 2 row(s) changed",
        rows: "2|B\n3|A-new",
      },
      {
        what: "a key change taken back in the middle",
        steps: [key(A, "3"), key(B, "1"), { back: true }, name(A, "A-new"), name(B, "B-new")],
        answer: "3 statement(s) applied, 3 row(s) changed",
        rows: "2|B-new\n3|A-new",
      },
    ];
    // One file for all of them: between batches another program puts its rows back.
    const { page, seen } = await session.newPage();
    const path = makeDatabase(dir, "keyed.db", KEYED);
    await openThroughEmptyView(page, path);
    await pickTable(page, "k");
    await allowEditing(page);
    await page.waitForSelector("#rows tr.draft");
    const rowsShown = (rows) =>
      page.waitForFunction(
        (r) =>
          Array.from(document.querySelectorAll("#rows tbody tr[data-row]"), (tr) => tr.textContent).join(",") === r,
        rows,
      );
    const putBack = async () => {
      sqlite(path, "DELETE FROM k; INSERT INTO k VALUES (1, 'A'), (2, 'B');");
      await page.click("#cmd-refresh");
      await rowsShown("1A,2B");
    };
    for (const batch of batches) {
      let staged = 0;
      for (const step of batch.steps) {
        if (step.edit) {
          await editCell(page, ...step.edit);
          staged += 1;
        } else if (step.remove !== undefined) {
          await cell(page, step.remove, 1).click();
          await page.click("#cmd-delete-row");
          staged += 1;
        } else {
          const before = await page.evaluateHandle(() => document.querySelector("#rows table.grid"));
          await page.click("#table-title");
          await page.keyboard.press("Control+z");
          staged -= 1;
          // Taking back reads the rows again: the next edit is typed into the grid it draws.
          await page.waitForFunction(
            (old) => ![null, old].includes(document.querySelector("#rows table.grid:not([inert])")),
            before,
          );
        }
        await waitForStaged(page, staged);
      }
      if (batch.hover) {
        const items = await previewItems(page);
        assert.deepEqual(items[items.length - 1], { text: batch.hover[0], sql: batch.hover[1] }, batch.what);
      }
      await page.click("#cmd-apply");
      assert.deepEqual(await waitForBanner(page, batch.answer), { text: batch.answer, problem: false }, batch.what);
      assert.equal(sqlite(path, "SELECT id, name FROM k ORDER BY id"), batch.rows, batch.what);
      // Apply reads the table again: the rows as written are drawn before another
      // program puts the old ones back, so no read of them can land after Refresh.
      await rowsShown(batch.rows.replaceAll("|", "").replaceAll("\n", ","));
      await putBack();
    }

    // A key given to one row before the row that has it moves away would make the
    // batch reach the wrong row: the later change is refused and nothing else moves.
    await editCell(page, A, 0, "2");
    await waitForStaged(page, 1);
    await editCell(page, B, 0, "5");
    assert.deepEqual(await waitForBanner(page, "Two rows"), {
      text:
        "Two rows of k would have id 2 at once, the row id 1 and the row id 2, so a change could reach the " +
        "wrong one. Change the keys in another order, or apply what is waiting first.",
      problem: true,
    });
    assert.equal(await page.locator("#preview-list li").count(), 1);
    assert.equal(await cell(page, B, 0).textContent(), "2", "the refused edit is not marked");
    assert.deepEqual(seen.errors, []);
  });

  test("rows whose key cannot be sent back stay read-only and say why; values that are not finite stay numbers", async () => {
    const { page, seen } = await session.newPage();
    const path = makeDatabase(
      dir,
      "odd-keys.db",
      `CREATE TABLE odd (code PRIMARY KEY, name TEXT, r REAL);
       INSERT INTO odd VALUES ('ok', 'fine', -1e999), (CAST(x'41FF42' AS TEXT), 'bytes', 1.5),
         (NULL, 'none', NULL), (x'01', 'blob', 2.5), (1e999, 'far', 1e999);`,
    );
    await openThroughEmptyView(page, path);
    await pickTable(page, "odd");
    const NOT_FINITE = "\u00B1\u221E or NaN";
    const shown = await grid(page);
    const row = (label) => shown.rows.findIndex((r) => r[1] === label);
    assert.deepEqual(shown.rows[row("fine")], ["ok", "fine", NOT_FINITE]);
    assert.deepEqual(shown.rows[row("far")], [NOT_FINITE, "far", NOT_FINITE], "never drawn as NULL");
    assert.equal(await cell(page, row("far"), 2).getAttribute("class"), "num");
    assert.equal(await cell(page, row("none"), 2).getAttribute("class"), "null");

    await allowEditing(page);
    await page.waitForSelector("#rows tr.draft");
    const status = await text(page, "#status");
    const said =
      "  |  4 rows here cannot be identified by code (empty, binary, not a finite number or not valid UTF-8), " +
      "so they stay read-only";
    assert.ok(status.endsWith(said), status);
    const why = {
      bytes: "text that is not valid UTF-8",
      none: "empty",
      blob: "binary data",
      far: "not a finite number",
    };
    for (const [label, what] of Object.entries(why)) {
      const r = row(label);
      const sentence = "This row cannot be identified by its code, which is " + what + ", so it stays read-only.";
      assert.equal(await page.locator(`#rows tbody tr[data-row="${r}"]`).getAttribute("title"), sentence, label);
      assert.equal(await page.locator(`#rows tbody tr[data-row="${r}"] td.editable`).count(), 0, label);
      await cell(page, r, 1).dblclick();
      assert.equal(await page.locator("#rows input.cell-editor").count(), 0, label + ": no editor");
      await cell(page, r, 1).click();
      await page.click("#cmd-delete-row");
      assert.deepEqual(await waitForBanner(page, "This row"), { text: sentence, problem: true }, label);
    }
    assert.equal(await page.locator("#preview-list li").count(), 0, "nothing staged");
    await screenshot(page, "editing-odd-keys-light.png");
    await setTheme(page, true);
    await screenshot(page, "editing-odd-keys-dark.png");
    await setTheme(page, false);

    // The row whose key travels is edited as ever, and nothing else is touched.
    await editCell(page, row("fine"), 1, "still fine");
    await waitForStaged(page, 1);
    await page.click("#cmd-apply");
    await waitForBanner(page, "1 statement(s) applied, 1 row(s) changed");
    assert.equal(
      sqlite(path, "SELECT typeof(code), hex(code), name, quote(r) FROM odd ORDER BY rowid"),
      "text|6F6B|still fine|-Inf\ntext|41FF42|bytes|1.5\nnull||none|NULL\nblob|01|blob|2.5\nreal|496E66|far|Inf",
    );
    assert.deepEqual(seen.errors, []);
  });

  test("another file with changes waiting asks; Cancel keeps them, Don't save drops only them", async () => {
    const { page } = await session.newPage();
    const first = fresh("first.db");
    const second = fresh("second.db");
    await openThroughEmptyView(page, first);
    await pickTable(page, "people");
    await allowEditing(page);
    await page.waitForSelector("#rows tr.draft");
    await editCell(page, 0, 1, "Anna");
    await waitForStaged(page, 1);

    const openSecond = async () => {
      await page.evaluate((p) => fetch("/test/dialog", { method: "POST", body: JSON.stringify({ path: p }) }), second);
      await page.click('.ribbon-tab[data-tab="file"]');
      await page.click("#cmd-open");
    };
    await openSecond();
    const question = page.locator("dialog.cv-close-guard");
    await question.waitFor();
    assert.equal(
      await question.locator("p").textContent(),
      "This database has changes that are not saved. Save them before opening another database?",
    );
    await question.locator(".cv-close-guard-cancel").click();
    await question.waitFor({ state: "detached" });
    assert.equal(await text(page, "#db-name"), "first.db");
    assert.equal(await page.locator("#preview-list li").count(), 1);

    await openSecond();
    await question.waitFor();
    await question.locator(".cv-close-guard-discard").click();
    await page.waitForFunction(() => document.getElementById("db-name").textContent === "second.db");
    assert.equal(await page.locator("#preview-list li").count(), 0);
    assert.equal(
      sqlite(first, "SELECT name FROM people WHERE id = 1"),
      "Ann",
      "nothing of the dropped change reached the file",
    );
    assert.ok(existsSync(first + ".before-edit"));
  });
});
