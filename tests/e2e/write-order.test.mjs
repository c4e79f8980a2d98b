// The file's writes reach the program one at a time, in the order the person made them,
// and what waits is drawn from the newest answer: held answers never make a change
// lost, listed twice or listed after it was written. While another file opens, the
// file on screen takes no change, and every change made before is asked about. The
// test holds answers at the network and lets them go when it chooses.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { holdAnswers, trackRequestsAndAnswers } from "./support/answers.mjs";
import { makeDatabase } from "./support/fixtures.mjs";
import {
  grid,
  openThroughEmptyView,
  pickTable,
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
CREATE TABLE a (id INTEGER PRIMARY KEY, v TEXT);
INSERT INTO a VALUES (1, 'one'), (2, 'two'), (3, 'three');
CREATE TABLE b (id INTEGER PRIMARY KEY, v TEXT);
INSERT INTO b VALUES (1, 'uno');
`;

const cell = (page, row, column) => page.locator(`#rows tbody tr[data-row="${row}"] td:nth-child(${column + 1})`);
const previewLines = (page) => page.locator("#preview-list li").allTextContents();
const change = (id, text) => `Change v to \u201c${text}\u201d in a, row id ${id}`;
const guard = (page) => page.locator("dialog.cv-close-guard[open]");

// Types over a cell of the grid on screen and commits it with Enter, without waiting
// for any answer, as a person goes on typing.
async function typeOver(page, row, text) {
  await cell(page, row, 1).dblclick();
  await cell(page, row, 1).locator("input.cell-editor").fill(text);
  await page.keyboard.press("Enter");
}

// Every call the page has sent is answered and drawn, all at one moment: a write queued
// behind another is sent only once that one has answered.
async function settled(page) {
  await page.waitForFunction(() => {
    const calls = (list) => list.filter((path) => path.startsWith("/ipc/")).length;
    return (
      calls(window.__answered) >= calls(window.__sent) && document.getElementById("status-text").textContent === "Ready"
    );
  });
}

// A page that sent a change at once, while an earlier answer is held, has its answer
// drawn first: the order in which a busy machine may deliver them. `held` counts the
// held calls of that path.
async function othersAnswered(page, path, held) {
  await page.waitForFunction(
    ([p, h]) => {
      const count = (list) => list.filter((a) => a === p).length;
      return count(window.__answered) >= count(window.__sent) - h;
    },
    [path, held],
  );
}

// What the person is shown of the waiting work: the list, the count and Apply.
const waiting = (page) =>
  page.evaluate(() => ({
    lines: Array.from(document.querySelectorAll("#preview-list li"), (li) => li.textContent),
    count: (/(\d+) change\(s\) waiting/.exec(document.getElementById("status").textContent) || [null, "0"])[1],
    apply: !document.getElementById("cmd-apply").disabled,
  }));

describe("the file's writes go out in the order made, and a file being replaced takes none", () => {
  let session;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "quillet-writes-"));
    session = await startPage();
  });
  after(async () => {
    await session?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  async function editA(page, name) {
    const file = makeDatabase(dir, name, FILE_SQL);
    await openThroughEmptyView(page, file);
    await page.click("#cmd-edit");
    await waitForBanner(page, "Editing.");
    await pickTable(page, "a");
    await page.waitForSelector("#rows table.grid:not([inert]) td.editable");
    return file;
  }

  test("held answers lose nothing: a change made while Take back or an earlier change waits", async () => {
    // Each round holds one answer while the next change is made, then lets it go.
    const rounds = [
      {
        name: "a change typed while Take back's answer is on its way",
        held: "unstage_last",
        async first(page) {
          await typeOver(page, 0, "FIRST");
          await page.waitForFunction(() => document.querySelectorAll("#preview-list li").length === 1);
          await page.click("#table-title");
          await page.keyboard.press("Control+z");
        },
        lines: [change(2, "SECOND")],
        file: "1|one\n2|SECOND\n3|three",
        // Said before the change after it was staged: it claims nothing of what waits.
        said: "The last change is taken back.",
      },
      {
        name: "a change typed while the one before is on its way",
        held: "stage_change",
        first: (page) => typeOver(page, 0, "FIRST"),
        lines: [change(1, "FIRST"), change(2, "SECOND")],
        file: "1|FIRST\n2|SECOND\n3|three",
      },
    ];
    for (const round of rounds) {
      const { page, seen } = await session.newPage(trackRequestsAndAnswers);
      const file = await editA(page, `${round.held}.db`);
      const held = await holdAnswers(page, round.held, () => true);
      await round.first(page);
      const answer = await held.next(1);
      await typeOver(page, 1, "SECOND");
      await othersAnswered(page, "/ipc/stage_change", round.held === "stage_change" ? 1 : 0);
      await answer.release();
      await settled(page);
      if (round.said) assert.equal(await page.locator("#banner-text").textContent(), round.said, round.name);
      const shown = await waiting(page);
      assert.deepEqual(shown, { lines: round.lines, count: String(round.lines.length), apply: true }, round.name);
      assert.equal(await cell(page, 1, 1).textContent(), "SECOND", round.name);
      assert.equal(
        await cell(page, 1, 1)
          .getAttribute("class")
          .then((c) => c.includes("edited")),
        true,
        round.name,
      );
      await page.click("#cmd-apply");
      await waitForBanner(page, `${round.lines.length} statement(s) applied`);
      assert.equal(sqlite(file, "SELECT id, v FROM a ORDER BY id"), round.file, round.name);
      assert.deepEqual(seen.errors, [], round.name);
      await page.close();
    }
  });

  test("Apply pressed while a change is on its way writes it, and nothing written is listed again", async () => {
    const { page, seen } = await session.newPage(trackRequestsAndAnswers);
    const file = await editA(page, "applied.db");
    await typeOver(page, 0, "FIRST");
    await page.waitForFunction(() => document.querySelectorAll("#preview-list li").length === 1);
    const second = await holdAnswers(page, "stage_change", () => true);
    await typeOver(page, 1, "SECOND");
    const held = await second.next(1);
    await page.click("#cmd-apply");
    await othersAnswered(page, "/ipc/apply_changes", 0);
    await held.release();
    await waitForBanner(page, "2 statement(s) applied");
    await settled(page);
    assert.deepEqual(await waiting(page), { lines: [], count: "0", apply: false });
    assert.equal(sqlite(file, "SELECT id, v FROM a ORDER BY id"), "1|FIRST\n2|SECOND\n3|three");
    assert.deepEqual(seen.errors, []);
  });

  test("a cell typed while its page is read again keeps its value and its mark, an editor open on it too", async () => {
    for (const reopened of [false, true]) {
      const { page, seen } = await session.newPage(trackRequestsAndAnswers);
      await editA(page, `reread-${reopened}.db`);
      const reread = await holdAnswers(page, "read_rows", (args) => args.object === "a");
      await page.click("#cmd-refresh");
      const rows = await reread.next(1);
      const staged = await holdAnswers(page, "stage_change", () => true);
      await typeOver(page, 1, "SECOND");
      const change2 = await staged.next(1);
      // The rows come first and are drawn without the change; then the change answers,
      // in the second round while the person has the cell's editor open again.
      const before = await page.evaluate(() => document.querySelector("#rows table.grid").dataset.grid);
      await rows.release();
      await page.waitForFunction((old) => document.querySelector("#rows table.grid").dataset.grid !== old, before);
      if (reopened) await cell(page, 1, 1).dblclick();
      await change2.release();
      await settled(page);
      if (reopened) {
        await page.keyboard.press("Escape");
        await page.waitForSelector("#rows .cell-editor", { state: "detached" });
      }
      assert.equal(await cell(page, 1, 1).textContent(), "SECOND");
      assert.match(await cell(page, 1, 1).getAttribute("class"), /\bedited\b/);
      assert.deepEqual(await previewLines(page), [change(2, "SECOND")]);
      assert.deepEqual(seen.errors, []);
      await page.close();
    }
  });

  test("a row added from the new-row line is added once, whatever grid of its table is drawn meanwhile", async () => {
    const { page, seen } = await session.newPage(trackRequestsAndAnswers);
    const file = await editA(page, "once.db");
    await page.locator("#rows tr.draft td.draft-cell").nth(1).click();
    await page.locator("#rows tr.draft input.cell-editor").fill("x");
    await page.keyboard.press("Tab");
    const staged = await holdAnswers(page, "stage_change", () => true);
    await page.click("#cmd-add-row");
    const held = await staged.next(1);
    const before = await page.evaluate(() => document.querySelector("#rows table.grid").dataset.grid);
    await page.click("#cmd-refresh");
    await page.waitForFunction((old) => document.querySelector("#rows table.grid").dataset.grid !== old, before);
    assert.equal(await page.locator("#rows tr.draft td.draft-cell").nth(1).textContent(), "x");
    await page.evaluate(() => document.getElementById("cmd-add-row").click());
    await held.release();
    await waitForBanner(page, "The row is added and waiting.");
    await settled(page);
    assert.deepEqual(await previewLines(page), ["Add a row to a: v \u201cx\u201d"]);
    await page.click("#cmd-apply");
    await waitForBanner(page, "1 statement(s) applied");
    assert.equal(sqlite(file, "SELECT count(*) FROM a WHERE v = 'x'"), "1");
    assert.deepEqual(seen.errors, []);
  });

  test("text typed into the new-row line stays with its table when the view changes", async () => {
    const { page, seen } = await session.newPage(trackRequestsAndAnswers);
    const file = await editA(page, "draft.db");
    await page.locator("#rows tr.draft td.draft-cell").nth(1).click();
    await page.locator("#rows tr.draft input.cell-editor").fill("typed");
    await pickTable(page, "b");
    assert.equal(await page.locator("#rows tr.draft td.draft-cell").nth(1).textContent(), "");
    await page
      .locator("#doc-tabs .doc-tab")
      .filter({ has: page.locator(".doc-tab-name").getByText("a", { exact: true }) })
      .click();
    await waitForTable(page, "a");
    assert.equal(await page.locator("#rows tr.draft td.draft-cell").nth(1).textContent(), "typed");
    await page.click("#cmd-add-row");
    await waitForBanner(page, "The row is added and waiting.");
    await settled(page);
    assert.deepEqual((await grid(page)).rows.slice(-2), [
      ["default", "typed"],
      ["", ""],
    ]);
    await page.click("#cmd-apply");
    await waitForBanner(page, "1 statement(s) applied");
    assert.equal(sqlite(file, "SELECT v FROM a WHERE id = 4"), "typed");
    assert.deepEqual(seen.errors, []);
  });

  // While another file opens, the file on screen takes no change.
  test("the grid is held and says what opens, and nothing typed reaches it", async () => {
    const { page, seen } = await session.newPage(trackRequestsAndAnswers);
    const fileA = await editA(page, "first.db");
    const fileB = makeDatabase(dir, "second.db", "CREATE TABLE only_b (id INTEGER PRIMARY KEY);");
    const opening = await holdAnswers(page, "open_database", () => true);
    await queueDialog(page, fileB);
    await page.click('.ribbon-tab[data-tab="file"]');
    await page.click("#cmd-open");
    const held = await opening.next(1);
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => document.getElementById("backstage").classList.contains("hidden"));
    // Ann's cell is typed over as a person would try, and as a late event would reach it.
    const tried = await page.evaluate(() => {
      const td = document.querySelector('#rows tbody tr[data-row="0"] td:nth-child(2)');
      td.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
      return {
        editor: document.querySelectorAll("#rows .cell-editor").length,
        inert: document.querySelector("#rows table.grid").inert,
        status: document.getElementById("status").textContent,
        busy: document.getElementById("status-text").textContent,
      };
    });
    assert.deepEqual(tried, {
      editor: 0,
      inert: true,
      status: "Opening second.db\u2026  |  rows 1 to 3 of 3",
      busy: "Opening second.db\u2026",
    });
    assert.deepEqual(
      await page.evaluate(() =>
        ["cmd-add-row", "cmd-delete-row", "cmd-apply", "cmd-discard", "cmd-close"].map(
          (id) => document.getElementById(id).disabled,
        ),
      ),
      [true, true, true, true, true],
    );
    for (const dark of [true, false]) {
      await setTheme(page, dark);
      await screenshot(page, `opening-held-${dark ? "dark" : "light"}.png`);
    }
    await held.release();
    await waitForFile(page, "second.db");
    assert.equal(await page.evaluate(() => window.__sent.filter((p) => p === "/ipc/stage_change").length), 0);
    assert.equal(sqlite(fileA, "SELECT v FROM a WHERE id = 1"), "one");
    assert.deepEqual(seen.errors, []);
  });

  test("a change still on its way when another file is chosen is asked about first", async () => {
    const { page, seen } = await session.newPage(trackRequestsAndAnswers);
    const fileA = await editA(page, "asked.db");
    const fileB = makeDatabase(dir, "next.db", "CREATE TABLE only_b (id INTEGER PRIMARY KEY);");
    const staging = await holdAnswers(page, "stage_change", () => true);
    await typeOver(page, 0, "Z3");
    const held = await staging.next(1);
    await queueDialog(page, fileB);
    await page.click('.ribbon-tab[data-tab="file"]');
    await page.click("#cmd-open");
    await page.waitForFunction(() => document.getElementById("status-text").textContent.startsWith("Opening next.db"));
    await held.release();
    await guard(page).waitFor();
    await guard(page).getByRole("button", { name: "Cancel" }).click();
    await guard(page).waitFor({ state: "detached" });
    assert.equal(await page.locator("#db-name").textContent(), "asked.db");
    assert.deepEqual(await previewLines(page), [change(1, "Z3")]);
    // Cancel leaves the File page up, as it was.
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => document.getElementById("backstage").classList.contains("hidden"));
    await page.waitForFunction(() => document.getElementById("status-text").textContent === "Ready");
    assert.equal(await page.evaluate(() => document.querySelector("#rows table.grid").inert), false);
    await page.click("#cmd-apply");
    await waitForBanner(page, "1 statement(s) applied");
    assert.equal(sqlite(fileA, "SELECT v FROM a WHERE id = 1"), "Z3");
    assert.deepEqual(seen.errors, []);
  });
});
