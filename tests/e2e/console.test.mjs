// The query console from the page, in Chromium against the loopback mode: running,
// its refusals (the console reaches nothing but reads), truncation, the history,
// Explain, Format, the SQL Editor tile and saved queries in a project.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { execFileSync } from "node:child_process";
import { makeDatabase } from "./support/fixtures.mjs";
import {
  banner,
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

const CITIES_SQL = `
CREATE TABLE cities (id INTEGER PRIMARY KEY, name TEXT NOT NULL, people INTEGER);
INSERT INTO cities VALUES (1, 'Leeds', 812000), (2, 'York', 210000), (3, 'Hull', 267000);
`;
// A project: the program's mark and its saved-queries table, with one query in it.
const PROJECT_SQL =
  CITIES_SQL +
  `
PRAGMA application_id = 1364543820;
CREATE TABLE quillet_query (name TEXT PRIMARY KEY, sql TEXT NOT NULL, created TEXT);
INSERT INTO quillet_query VALUES ('Big cities', 'SELECT name FROM cities WHERE people > 250000', '0');
`;

const enabled = (page, id) => page.evaluate((i) => !document.getElementById(i).disabled, id);

async function sqlStatus(page) {
  return page.evaluate(() => {
    const line = document.getElementById("sql-status");
    return { text: line.textContent, problem: line.classList.contains("problem") };
  });
}

async function run(page, sql) {
  await page.fill("#sql", sql);
  await page.evaluate(() => {
    document.getElementById("sql-status").textContent = "";
  });
  await page.locator("#sql").press("Control+Enter");
  await page.waitForFunction(() => {
    const line = document.getElementById("sql-status").textContent;
    return line !== "" && line !== "running...";
  });
  return sqlStatus(page);
}

async function history(page) {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll("#history-list .console-entry")).map(
      (b) => (b.classList.contains("failed") ? "✗ " : "") + b.title,
    ),
  );
}

describe("the query console", () => {
  let session;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "quillet-console-"));
    session = await startPage();
  });

  after(async () => {
    await session?.close();
  });

  test("a statement runs, its result is no table, and the history keeps it once", async () => {
    const { page, seen } = await session.newPage();
    await openThroughEmptyView(page, makeDatabase(dir, "run.db", CITIES_SQL));
    assert.equal(await enabled(page, "cmd-run"), false);
    await page.click("#cmd-console");
    assert.equal(await page.evaluate(() => document.activeElement.id), "sql");
    for (const id of [
      "cmd-run",
      "cmd-run-2",
      "cmd-run-bar",
      "cmd-explain",
      "cmd-format",
      "cmd-clear-sql",
      "cmd-save-query",
    ]) {
      assert.equal(await enabled(page, id), true, id);
    }
    assert.equal(await page.getAttribute("#view-sql", "aria-pressed"), "true");

    const said = await run(page, "SELECT name, people FROM cities ORDER BY people DESC");
    assert.match(said.text, /^3 row\(s\) in \d+ms$/);
    assert.equal(said.problem, false);
    assert.equal(await text(page, "#table-title"), "Query result");
    assert.deepEqual(await grid(page), {
      headers: ["name", "people"],
      rows: [
        ["Leeds", "812000"],
        ["York", "210000"],
        ["Hull", "267000"],
      ].sort((a, b) => b[1] - a[1]),
    });
    assert.equal(await page.locator("#rows td.editable, #rows tr.draft").count(), 0, "a result is not editable");
    assert.equal(await page.locator("#cmd-add-row-bar").isHidden(), true);
    await screenshot(page, "console-result-light.png");
    await setTheme(page, true);
    await screenshot(page, "console-result-dark.png");
    await setTheme(page, false);

    await run(page, "SELECT 1");
    await run(page, "SELECT name, people FROM cities ORDER BY people DESC");
    assert.deepEqual(await history(page), ["SELECT name, people FROM cities ORDER BY people DESC", "SELECT 1"]);
    assert.equal(await enabled(page, "cmd-history"), true);

    // A click puts a statement back in the box; it does not run it.
    await page.fill("#sql", "");
    await page.locator("#history-list .console-entry", { hasText: "SELECT 1" }).click();
    assert.equal(await page.inputValue("#sql"), "SELECT 1");
    assert.equal(await text(page, "#rows tbody tr:first-child td:first-child"), "Leeds");

    // A cut result says so; Format and Clear work on the box alone.
    const cut = await run(
      page,
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700) SELECT i FROM n",
    );
    assert.match(cut.text, /^500 row\(s\) in \d+ms, and there are more: this is the first 500$/);
    await page.fill("#sql", "select a,\n  b from   t where a > 1 order by b");
    await page.click("#cmd-format-bar");
    assert.equal(await page.inputValue("#sql"), "SELECT a, b\nFROM t\nWHERE a > 1\nORDER BY b");
    await page.click("#cmd-clear-bar");
    assert.equal(await page.inputValue("#sql"), "");
    assert.deepEqual(seen.errors, []);
  });

  test("the console reaches nothing but reads, whatever the page sends", async () => {
    const { page } = await session.newPage();
    const path = makeDatabase(dir, "refuse.db", CITIES_SQL);
    const copy = join(dir, "escaped.db");
    await openThroughEmptyView(page, path);
    // Editing on, so only the console stands between a statement and the file.
    await page.click("#cmd-edit");
    await page.waitForFunction(() => document.getElementById("cmd-edit").disabled);
    await page.click("#cmd-console");
    await run(page, "SELECT * FROM cities");
    const cases = [
      "INSERT INTO cities VALUES (4, 'Bath', 1)",
      "ATTACH DATABASE '" + join(dir, "other.db") + "' AS other",
      "PRAGMA writable_schema = 1",
      "VACUUM INTO '" + copy + "'",
      "VACUUM",
      "DELETE FROM cities; SELECT 1",
    ];
    for (const sql of cases) {
      const said = await run(page, sql);
      assert.equal(said.problem, true, sql);
      assert.match(said.text, /^[A-Z]/, "the sentence starts with a capital: " + said.text);
      // An earlier result never stands under a refusal.
      assert.deepEqual(await grid(page), { headers: [], rows: [] }, sql);
    }
    assert.equal((await history(page)).filter((h) => h.startsWith("✗")).length, cases.length);
    assert.equal(sqlite(path, "SELECT count(*) FROM cities"), "3");
    assert.equal(existsSync(copy), false);
    assert.equal(existsSync(join(dir, "other.db")), false);

    // Explain lets a write through without running it.
    const explained = await run(page, "DELETE FROM cities WHERE id = 2");
    assert.equal(explained.problem, true);
    await page.fill("#sql", "DELETE FROM cities WHERE id = 2");
    await page.click("#cmd-explain-bar");
    await page.waitForFunction(
      () =>
        document.getElementById("table-title").textContent === "Query result" &&
        document.querySelectorAll("#rows tbody tr").length > 0,
    );
    assert.equal(await page.inputValue("#sql"), "EXPLAIN QUERY PLAN DELETE FROM cities WHERE id = 2");
    await page.fill("#sql", "explain select 1");
    await page.click("#cmd-explain-bar");
    await page.waitForFunction(
      () => document.querySelector("#history-list .console-entry").title === "explain select 1",
    );
    assert.equal(sqlite(path, "SELECT count(*) FROM cities"), "3");

    // A failure over a table leaves the table.
    await pickTable(page, "cities");
    await page.click('#doc-tabs .doc-tab:has-text("Query")');
    await run(page, "SELEC nonsense");
    await page.click('#doc-tabs .doc-tab:has-text("cities")');
    assert.equal(await page.locator("#rows tbody tr[data-row]").count(), 3);
  });

  test("SQL Editor opens and closes the console; closing it brings the table back", async () => {
    const { page } = await session.newPage();
    await openThroughEmptyView(page, makeDatabase(dir, "editor.db", CITIES_SQL));
    await pickTable(page, "cities");
    await page.click('.ribbon-tab[data-tab="view"]');
    assert.equal(await enabled(page, "view-sql"), true);
    await page.click("#view-sql");
    assert.equal(await page.locator("#console").isVisible(), true);
    assert.deepEqual(await page.locator("#doc-tabs .doc-tab.active .doc-tab-name").allTextContents(), ["Query"]);
    await page.click("#view-sql");
    assert.equal(await page.locator("#console").isVisible(), false);
    assert.deepEqual(await page.locator("#doc-tabs .doc-tab.active .doc-tab-name").allTextContents(), ["cities"]);
    assert.equal(await page.getAttribute("#view-sql", "aria-pressed"), "false");
    assert.equal(await enabled(page, "cmd-run"), false);
  });

  test("saved queries: only in a project open for writing, listed on open and after a save", async () => {
    const { page } = await session.newPage();
    await openThroughEmptyView(page, makeDatabase(dir, "plain.db", CITIES_SQL));
    await page.click("#cmd-console");
    await page.fill("#sql", "SELECT 1");
    await page.click("#cmd-save-query");
    assert.deepEqual(await banner(page), {
      text: "Saved queries are kept in an Quillet project, and this file is an ordinary database. New Project on the File page makes a project.",
      problem: true,
    });
    assert.equal(await page.locator("#save-query-dialog").evaluate((d) => d.open), false, "no name is asked for");

    const project = makeDatabase(dir, "towns.quil", PROJECT_SQL);
    await openThroughFilePage(page, project);
    await page.waitForFunction(() => !document.getElementById("saved-queries").hidden);
    assert.deepEqual(await page.locator("#saved-query-list .console-entry").allTextContents(), ["Big cities"]);
    await page.click("#cmd-console");
    await page.fill("#sql", "");
    await page.locator("#saved-query-list .console-entry").click();
    assert.equal(await page.locator("#console").isVisible(), true);
    assert.equal(await page.inputValue("#sql"), "SELECT name FROM cities WHERE people > 250000");

    await page.click("#cmd-save-query");
    assert.equal(
      (await banner(page)).text,
      "This project is open read-only. Turn on Allow Editing, then save the query.",
    );
    await page.click("#cmd-edit");
    await page.waitForFunction(() => document.getElementById("cmd-edit").disabled);
    const long = "SELECT name, people FROM cities WHERE people BETWEEN 100000 AND 900000 ORDER BY name";
    await page.fill("#sql", long);
    await page.click("#cmd-save-query");
    await page.locator("#save-query-dialog").waitFor();
    assert.equal(await page.inputValue("#save-query-name"), long.slice(0, 60));
    await page.fill("#save-query-name", "  Mid-sized  ");
    await page.click("#save-query-ok");
    await page.waitForFunction(() => document.querySelectorAll("#saved-query-list .console-entry").length === 2);
    assert.equal((await banner(page)).text, "Saved as Mid-sized. It is listed under Saved queries.");
    assert.equal(sqlite(project, "SELECT sql FROM quillet_query WHERE name = 'Mid-sized'"), long);

    // Read again when the file opens again.
    await openThroughFilePage(page, makeDatabase(dir, "other.db", CITIES_SQL));
    await page.waitForFunction(() => document.getElementById("saved-queries").hidden);
    await openThroughFilePage(page, project);
    await page.waitForFunction(() => document.querySelectorAll("#saved-query-list .console-entry").length === 2);
    assert.deepEqual(await page.locator("#saved-query-list .console-entry").allTextContents(), [
      "Big cities",
      "Mid-sized",
    ]);
    assert.equal(await page.locator("#history").isHidden(), true, "the history is emptied on open");
  });
});
