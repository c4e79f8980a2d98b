// What the page says about the person's data stays true, in Chromium over the loopback
// mode: a second tab takes over and the first one's Apply does nothing and says so; Apply
// pressed twice gives one result, its tile resting and the status bar saying what runs.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { makeDatabase } from "./support/fixtures.mjs";
import {
  banner,
  waitForBanner,
  openThroughEmptyView,
  pickTable,
  queueDialog,
  screenshot,
  startPage,
} from "./support/page.mjs";

const sqlite = (db, sql) => execFileSync("sqlite3", [db, sql]).toString().trim();
const TAKEN_OVER =
  "Quillet was opened in another tab, which now works on the files, so this tab did nothing. " +
  "Load this tab again to go on here.";

const SQL = `
CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
INSERT INTO people VALUES (1, 'Ann'), (2, 'Bob'), (3, 'Cy');
CREATE TABLE big (id INTEGER PRIMARY KEY, v TEXT);
`;

async function allowEditing(page) {
  await page.click("#cmd-edit");
  await waitForBanner(page, "Editing.");
}

async function stageRename(page, name) {
  const cell = page.locator("#rows tbody tr[data-row='0'] td:nth-child(2)");
  await cell.dblclick();
  const editor = cell.locator("input.cell-editor");
  await editor.waitFor();
  await editor.fill(name);
  await editor.press("Enter");
  await page.waitForFunction(() => document.getElementById("preview-list").children.length === 1);
}

// Notes every text the banner shows from now on, and every text of the status bar's
// last item with the Apply tile's state at that moment.
const watchBanner = (page) =>
  page.evaluate(() => {
    window.__banners = [];
    window.__statuses = [];
    const text = document.getElementById("banner-text");
    new MutationObserver(() => {
      if (text.textContent) window.__banners.push(text.textContent);
    }).observe(text, { childList: true, characterData: true, subtree: true });
    const status = document.getElementById("status-text");
    const apply = document.getElementById("cmd-apply");
    new MutationObserver(() => {
      window.__statuses.push({ text: status.textContent, disabled: apply.disabled, why: apply.getAttribute("title") });
    }).observe(status, { childList: true, characterData: true, subtree: true });
  });

// Presses Apply twice in one go, as a quick double click does; answers what the status
// bar said while the work ran.
async function pressApplyTwice(page) {
  await page.evaluate(() => {
    const apply = document.getElementById("cmd-apply");
    apply.click();
    apply.click();
  });
  await page.waitForFunction(
    () =>
      document.getElementById("preview").hidden &&
      window.__statuses.some((s) => s.text !== "Ready") &&
      document.getElementById("status-text").textContent === "Ready",
  );
  return page.evaluate(() => window.__statuses.find((s) => s.text !== "Ready"));
}

describe("one true result", () => {
  let session;
  let dir;
  let n = 0;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "quillet-one-result-"));
    session = await startPage();
  });
  after(async () => session?.close());

  const fresh = () => makeDatabase(dir, `people${++n}.sqlite`, SQL);

  test("a second tab takes over: the first tab's Apply is refused and the file is unchanged", async () => {
    const db = fresh();
    const { page: first } = await session.newPage();
    await openThroughEmptyView(first, db);
    await pickTable(first, "people");
    await allowEditing(first);
    await pickTable(first, "people");
    await stageRename(first, "Annie");

    const { page: second } = await session.newPage();
    await waitForBanner(second, "The page was loaded again");

    await watchBanner(first);
    await first.click("#cmd-apply");
    await first.waitForFunction(() => document.querySelector("dialog.taken-over[open]") !== null);
    assert.deepEqual(await banner(first), { text: TAKEN_OVER, problem: true });
    assert.equal(await first.locator("dialog.taken-over[open] p").textContent(), TAKEN_OVER);
    const shown = await first.evaluate(() => window.__banners);
    assert.ok(
      shown.every((text) => text === TAKEN_OVER),
      `no other result was shown: ${JSON.stringify(shown)}`,
    );
    assert.equal(sqlite(db, "SELECT name FROM people WHERE id = 1"), "Ann");
    await screenshot(first, "taken-over-light.png");

    // Loading again makes the first tab the one that works; the second is taken over.
    await Promise.all([first.waitForEvent("load"), first.click("dialog.taken-over[open] button")]);
    await first.waitForFunction(() => document.getElementById("status-text").textContent === "Ready");
    const about = await first.evaluate(() => window.__DESKTOP__.invoke("about_info").then((a) => typeof a.version));
    assert.equal(about, "string");
    await second.evaluate(() => window.__DESKTOP__.invoke("about_info").catch(() => {}));
    await second.waitForFunction(() => document.querySelector("dialog.taken-over[open]") !== null);
  });

  test("Apply pressed twice on a large import gives one result, and the page says what runs", async () => {
    const db = fresh();
    const rows = 200000;
    const csv = join(dir, "big.csv");
    writeFileSync(csv, "v\n" + Array.from({ length: rows }, (_, i) => "value " + i).join("\n") + "\n");
    const { page, seen } = await session.newPage();
    await openThroughEmptyView(page, db);
    await allowEditing(page);
    await pickTable(page, "big");
    await queueDialog(page, csv);
    await page.click("#cmd-import");
    await waitForBanner(page, "Nothing has been written.");

    await watchBanner(page);
    const meanwhile = await pressApplyTwice(page);
    assert.equal(meanwhile.text, "Importing into " + db.split("/").pop());
    assert.equal(meanwhile.disabled, true);
    assert.match(meanwhile.why, /Importing into .*: wait until it is done\./);
    await page.waitForFunction(() => window.__banners.length > 0);
    const shown = await page.evaluate(() => window.__banners);
    assert.equal(shown.length, 1, JSON.stringify(shown));
    assert.equal((await banner(page)).problem, false);
    assert.equal(sqlite(db, "SELECT count(*) FROM big"), String(rows));
    assert.deepEqual(seen.errors, []);
  });

  test("Apply pressed twice on staged edits gives one result", async () => {
    const db = fresh();
    const { page, seen } = await session.newPage();
    await openThroughEmptyView(page, db);
    await allowEditing(page);
    await pickTable(page, "people");
    await stageRename(page, "Annie");

    await watchBanner(page);
    const meanwhile = await pressApplyTwice(page);
    assert.equal(meanwhile.text, "Applying 1 change");
    assert.equal(meanwhile.disabled, true);
    await page.waitForFunction(() => window.__banners.length > 0);
    const shown = await page.evaluate(() => window.__banners);
    assert.equal(shown.length, 1, JSON.stringify(shown));
    assert.match(shown[0], /applied/);
    assert.equal(sqlite(db, "SELECT name FROM people WHERE id = 1"), "Annie");
    assert.deepEqual(seen.errors, []);
  });
});
