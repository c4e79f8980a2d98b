// The page's CSV flows in Chromium over the loopback mode: importing into the table
// on screen, the match dialog, importing as a new table, the sentence waiting to be
// applied with Apply and Discard, and exporting a table.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { makeDatabase } from "./support/fixtures.mjs";
import { trackRequestsAndAnswers, waitForAnswers } from "./support/answers.mjs";
import {
  banner,
  waitForBanner,
  grid,
  openThroughEmptyView,
  pickTable,
  pickTableAgain,
  queueDialog,
  screenshot,
  setTheme,
  startPage,
  text,
  waitForEditableTable,
} from "./support/page.mjs";

const SQL = `
CREATE TABLE places (id INTEGER PRIMARY KEY, name TEXT NOT NULL, city TEXT);
INSERT INTO places VALUES (1, 'Mill', 'York'), (2, 'Quay "old"', 'Hull, East');
`;

const enabled = (page, id) => page.evaluate((i) => !document.getElementById(i).disabled, id);
const sqlite = (db, sql) => execFileSync("sqlite3", [db, sql]).toString().trim();
const dialogsAsked = (page) => page.evaluate(() => fetch("/test/dialogs").then((r) => r.json()));

async function waiting(page) {
  return page.evaluate(() =>
    document.getElementById("preview").hidden
      ? []
      : Array.from(document.querySelectorAll("#preview-list li"), (li) => li.textContent),
  );
}

// Discard may ask first; the answer is to throw the import away.
async function discardWaiting(page) {
  await page.click("#cmd-discard");
  await page.waitForFunction(
    () => document.getElementById("preview").hidden || document.querySelector("dialog.cv-close-guard[open]") !== null,
  );
  const question = page.locator("dialog.cv-close-guard[open] button", { hasText: "Discard" });
  if (await question.count()) await question.click();
  await page.waitForFunction(() => document.getElementById("preview").hidden);
}

// Editing comes from its own flow on the page; without it the import tiles rest.
async function allowEditing(page) {
  if (!(await enabled(page, "cmd-edit"))) return false;
  await page.click("#cmd-edit");
  await waitForBanner(page, "Editing.");
  return true;
}

describe("CSV on the page", () => {
  let session;
  let dir;
  let n = 0;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "quillet-csv-"));
    session = await startPage();
  });
  after(async () => session?.close());

  const fresh = () => makeDatabase(dir, `places${++n}.sqlite`, SQL);
  const csv = (name, body) => {
    const path = join(dir, name);
    writeFileSync(path, body);
    return path;
  };

  async function openPlaces() {
    const { page, seen } = await session.newPage(trackRequestsAndAnswers);
    const db = fresh();
    await openThroughEmptyView(page, db);
    await pickTable(page, "places");
    return { page, seen, db };
  }

  test("export of the table on screen writes every row and says where", async () => {
    const { page, seen, db } = await openPlaces();
    assert.equal(await enabled(page, "cmd-export"), true);
    const out = join(dir, "places-out.csv");
    await queueDialog(page, out);
    await page.click("#cmd-export");
    const notice = await waitForBanner(page, "2 row(s) written");
    assert.deepEqual(notice, { text: `2 row(s) written to ${out}`, problem: false });
    assert.equal(readFileSync(out, "utf8"), 'id,name,city\n1,Mill,York\n2,"Quay ""old""","Hull, East"\n');
    const asked = (await dialogsAsked(page)).at(-1);
    assert.deepEqual([asked.kind, asked.default_name], ["save", "places.csv"]);
    await screenshot(page, "csv-export-light.png");

    // A cancelled dialog ends quietly.
    await page.evaluate(() => document.getElementById("banner-close").click());
    await page.click("#cmd-export");
    await page.waitForFunction(
      (count) =>
        fetch("/test/dialogs")
          .then((r) => r.json())
          .then((d) => d.length > count),
      (await dialogsAsked(page)).length - 1,
    );
    // Nothing is said once the cancelled export has answered.
    await waitForAnswers(page, "/ipc/export_csv", 2);
    assert.equal(await banner(page), null);
    assert.equal(sqlite(db, "SELECT count(*) FROM places"), "2");
    assert.deepEqual(seen.errors, []);
  });

  test("export with nothing on screen asks for a table or a query", async () => {
    const { page } = await session.newPage();
    await openThroughEmptyView(page, fresh());
    const before = (await dialogsAsked(page)).length;
    await page.click("#cmd-export");
    assert.deepEqual(await waitForBanner(page, "Choose"), {
      text: "Choose a table, or run a query, and then export what it holds.",
      problem: true,
    });
    assert.equal((await dialogsAsked(page)).length, before, "no dialog was shown");
  });

  test("import into the table on screen waits as one sentence, then Apply writes it", async (t) => {
    const { page, seen, db } = await openPlaces();
    assert.equal(await enabled(page, "cmd-import"), false, "importing needs editing on");
    if (!(await allowEditing(page))) return t.skip("editing is not on this page");
    await pickTable(page, "places");
    await queueDialog(page, csv("more.csv", "name,city\nDock,Leeds\nPier,Hull\n"));
    await page.click("#cmd-import");
    await waitForBanner(page, "Nothing has been written.");
    assert.deepEqual(await banner(page), {
      text: "Nothing has been written. Apply to import, or Discard to drop it.",
      problem: false,
    });
    assert.deepEqual(await waiting(page), [
      "2 row(s) into places, filling name, city. Not in the file, so left to the database: id",
    ]);
    assert.equal(sqlite(db, "SELECT count(*) FROM places"), "2", "planning writes nothing");
    await screenshot(page, "csv-waiting-light.png");
    await setTheme(page, true);
    await screenshot(page, "csv-waiting-dark.png");
    await setTheme(page, false);
    assert.equal(await enabled(page, "cmd-apply"), true);
    await page.click("#cmd-apply");
    await page.waitForFunction(() => document.getElementById("preview").hidden);
    assert.equal(sqlite(db, "SELECT group_concat(name, '|') FROM places"), 'Mill|Quay "old"|Dock|Pier');
    assert.deepEqual(seen.errors, []);
  });

  test("an import that fails through Close's Save still waits, with its sentence", async (t) => {
    const { page, db } = await openPlaces();
    if (!(await allowEditing(page))) return t.skip("editing is not on this page");
    await pickTable(page, "places");
    await queueDialog(page, csv("refused.csv", "name,city\nDock,Leeds\n"));
    await page.click("#cmd-import");
    await waitForBanner(page, "Nothing has been written.");
    const sentence = await waiting(page);
    // Another program makes the table refuse new rows after the plan was made.
    sqlite(db, "CREATE TRIGGER closed BEFORE INSERT ON places BEGIN SELECT RAISE(ABORT, 'closed for imports'); END;");
    await page.click('.ribbon-tab[data-tab="file"]');
    await page.click("#cmd-close");
    await page.click("dialog.cv-close-guard[open] .cv-close-guard-save");
    const said = await waitForBanner(page, "closed for imports");
    assert.equal(said.problem, true);
    assert.deepEqual(await waiting(page), sentence, "the import's sentence stays while it waits");
    assert.equal(await enabled(page, "cmd-apply"), true);
    assert.equal(await enabled(page, "cmd-close"), true, "the file stays open");
    assert.equal(sqlite(db, "SELECT count(*) FROM places"), "2");
    await page.click("#backstage-back");
    await discardWaiting(page);
  });

  test("Apply whose changes are written and whose import fails reads the rows and count again", async (t) => {
    const { page, db } = await openPlaces();
    if (!(await allowEditing(page))) return t.skip("editing is not on this page");
    // The row is picked in the grid read for editing, once no read drawn later replaces it.
    await pickTableAgain(page, "places");
    await waitForEditableTable(page, "places");
    await page.waitForFunction(() => document.getElementById("row-badge").textContent === "2 rows");
    await page.locator('#rows tbody tr[data-row="0"] td:nth-child(2)').click();
    await page.click("#cmd-delete-row");
    await page.waitForSelector('#rows tr[data-row="0"].deleted');
    await queueDialog(page, csv("later.csv", "name,city\nDock,Leeds\n"));
    await page.click("#cmd-import");
    await waitForBanner(page, "Nothing has been written.");
    sqlite(db, "CREATE TRIGGER closed BEFORE INSERT ON places BEGIN SELECT RAISE(ABORT, 'closed for imports'); END;");
    await page.click("#cmd-apply");
    assert.equal((await waitForBanner(page, "closed for imports")).problem, true);
    assert.equal(sqlite(db, "SELECT count(*) FROM places"), "1", "the changes were written");
    // The count is the file's, not one forgotten and never asked again.
    await page.waitForFunction(() => document.getElementById("row-badge").textContent === "1 row");
    const rowsFact = () =>
      page.evaluate(() => {
        const fact = Array.from(document.querySelectorAll("#prop-facts dt")).find((dt) => dt.textContent === "Rows");
        return fact ? fact.nextElementSibling.textContent : null;
      });
    assert.equal(await rowsFact(), "1");
    const names = (await grid(page)).rows.map((r) => r[1]);
    assert.ok(names.includes('Quay "old"') && !names.includes("Mill"), `the grid reads the file again: ${names}`);
    await discardWaiting(page);
  });

  test("the match dialog: suggestions, a refused answer, then columns chosen", async (t) => {
    const { page, db } = await openPlaces();
    if (!(await allowEditing(page))) return t.skip("editing is not on this page");
    await pickTable(page, "places");
    await setTheme(page, true);
    await queueDialog(page, csv("Odd.csv", "Name,Town,Notes\nKiln,Ripon,x\n"));
    await page.click("#cmd-import");
    await page.waitForSelector("#match-dialog[open]");
    assert.equal(
      await text(page, "#match-note"),
      "Odd.csv has columns places does not. Say where each one goes, or leave it out.",
    );
    const selects = page.locator("#match-rows select");
    assert.equal(await selects.count(), 3);
    assert.equal(await page.getByLabel("Where Name goes").inputValue(), "=name");
    assert.equal(await page.getByLabel("Where Town goes").inputValue(), "");
    assert.deepEqual(await page.getByLabel("Where Town goes").locator("option").allTextContents(), [
      "Leave out",
      "id",
      "name",
      "city",
    ]);
    // Two file columns into one: the sentence shows in the dialog, which stays.
    await page.getByLabel("Where Town goes").selectOption({ label: "name" });
    await page.click("#match-ok");
    await page.waitForSelector("#match-problem:not([hidden])");
    assert.equal(
      await text(page, "#match-problem"),
      "two of the file's columns go to name; a column can take one of them",
    );
    await screenshot(page, "csv-match-dark.png");
    await page.getByLabel("Where Town goes").selectOption({ label: "city" });
    await page.click("#match-ok");
    await page.waitForFunction(() => !document.getElementById("match-dialog").open);
    assert.deepEqual(await waiting(page), [
      "1 row(s) into places, filling name, city. Not in the file, so left to the database: id",
    ]);
    await page.click("#cmd-apply");
    await page.waitForFunction(() => document.getElementById("preview").hidden);
    assert.equal(sqlite(db, "SELECT name || '/' || city FROM places WHERE id = 3"), "Kiln/Ripon");
    await setTheme(page, false);
  });

  test("Escape closes the match dialog and lets the file go; a new table instead; Discard", async (t) => {
    const { page, db } = await openPlaces();
    if (!(await allowEditing(page))) return t.skip("editing is not on this page");
    await pickTable(page, "places");
    const odd = csv("Shop List.csv", "Item,Price\nTea,2.5\nJam,3\n");
    await queueDialog(page, odd);
    await page.click("#cmd-import");
    await page.waitForSelector("#match-dialog[open]");
    await screenshot(page, "csv-match-light.png");
    await page.getByLabel("Where Item goes").focus();
    const discarded = page.waitForRequest((r) => new URL(r.url()).pathname === "/ipc/discard_import");
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => !document.getElementById("match-dialog").open);
    const { id } = JSON.parse((await discarded).postData());
    const held = await page.evaluate(
      (i) => window.__DESKTOP__.invoke("plan_import_held_new", { id: i }).catch((e) => e),
      id,
    );
    assert.equal(held, "there is no file waiting to be matched");

    await queueDialog(page, odd);
    await page.click("#cmd-import");
    await page.waitForSelector("#match-dialog[open]");
    await page.click("#match-new");
    await page.waitForFunction(() => !document.getElementById("match-dialog").open);
    assert.deepEqual(await banner(page), {
      text: "Nothing has been written. Apply to make the table, or Discard to drop it.",
      problem: false,
    });
    assert.deepEqual(await waiting(page), [
      "A new table shop_list with Item (text), Price (numbers), and 2 row(s). " +
        "An id column is added so each row can be edited",
    ]);
    await discardWaiting(page);
    assert.equal(sqlite(db, "SELECT count(*) FROM sqlite_master WHERE name = 'shop_list'"), "0");

    // CSV as New Table, applied.
    await queueDialog(page, odd);
    await page.click('.ribbon-tab[data-tab="io"]');
    await page.click("#cmd-import-new");
    await waitForBanner(page, "Nothing has been written. Apply to make the table");
    await page.click('.ribbon-tab[data-tab="home"]');
    await page.click("#cmd-apply");
    await page.waitForFunction(() => document.getElementById("preview").hidden);
    assert.equal(sqlite(db, "SELECT group_concat(Item || '=' || Price, ' ') FROM shop_list"), "Tea=2.5 Jam=3.0");
    assert.ok(!existsSync(join(dir, "nothing")));
  });

  test("a failed plan shows its sentence and leaves nothing waiting", async (t) => {
    const { page } = await openPlaces();
    if (!(await allowEditing(page))) return t.skip("editing is not on this page");
    await pickTable(page, "places");
    await queueDialog(page, csv("broken.csv", 'name,city\n"open,York\n'));
    await page.click("#cmd-import");
    assert.deepEqual(await waitForBanner(page, "the file"), {
      text: "the file ends inside a quoted value",
      problem: true,
    });
    assert.deepEqual(await waiting(page), []);
    const rows = await grid(page);
    assert.equal(rows.rows.length >= 2, true);
  });
});
