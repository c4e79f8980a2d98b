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
  pickTableAgain,
  queueDialog,
  screenshot,
  setTheme,
  startPage,
  VIEWPORT,
} from "./support/page.mjs";
import { startLoopback } from "./support/quillet.mjs";

const sqlite = (db, sql) => execFileSync("sqlite3", [db, sql]).toString().trim();
const TAKEN_OVER_STATUS =
  "Quillet was opened in another tab, which now works on the files. Load this tab again to go on here.";
const GONE = "Quillet is no longer running, so nothing was read or written. Start it again, then load this page.";
const NO_SESSION =
  "Quillet could not start working for this tab, so it shows what is there and changes nothing. " +
  "Load this tab again to try once more.";
const DROPPED_HERE = "The changes waiting in this tab were dropped; nothing of them was applied.";
// Counts for a second or so on a quiet machine.
const SLOW_STEPS = "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 3000000) SELECT i FROM c";

const SQL = `
CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
INSERT INTO people VALUES (1, 'Ann'), (2, 'Bob'), (3, 'Cy');
CREATE TABLE big (id INTEGER PRIMARY KEY, v TEXT);
`;

// Turns editing on, and waits for the table on screen, if one is, to be read again
// with its cells editable.
async function allowEditing(page) {
  await page.click("#cmd-edit");
  await waitForBanner(page, "Editing.");
  await page.waitForFunction(
    () =>
      document.querySelector("#rows tr.draft") !== null ||
      document.getElementById("table-title").textContent === "Choose a table",
  );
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

// What a tab shows of itself: the banners since watchBanner, the waiting list, Apply,
// and the status bar.
const tabState = (page) =>
  page.evaluate(() => ({
    banners: window.__banners,
    waiting: document.getElementById("preview-list").children.length,
    applyDisabled: document.getElementById("cmd-apply").disabled,
    applyWhy: document.getElementById("cmd-apply").getAttribute("aria-description"),
    connected: document.getElementById("sb-connected").textContent,
    status: document.getElementById("status-text").textContent,
  }));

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

  test("a second tab takes over: the first learns it without a click, drops its waiting list and holds its tiles", async () => {
    const db = fresh();
    const { page: first } = await session.newPage();
    await openThroughEmptyView(first, db);
    await pickTable(first, "people");
    await allowEditing(first);
    await pickTableAgain(first, "people");
    await stageRename(first, "Annie");
    await watchBanner(first);

    const { page: second } = await session.newPage();
    await waitForBanner(second, "The page was loaded again");

    // Nothing is pressed in the first tab: it asks on its own whether it still works.
    await first.waitForFunction(() => document.querySelector("dialog.taken-over[open]") !== null);
    const told = TAKEN_OVER_STATUS + " " + DROPPED_HERE;
    assert.deepEqual(await banner(first), { text: told, problem: true });
    assert.equal(await first.locator("dialog.taken-over[open] p").textContent(), told);
    assert.deepEqual(await tabState(first), {
      banners: [told],
      waiting: 0,
      applyDisabled: true,
      applyWhy: told,
      connected: "Opened in another tab",
      status: "Stopped",
    });
    assert.equal(sqlite(db, "SELECT name FROM people WHERE id = 1"), "Ann");
    await screenshot(first, "taken-over-light.png");
    // The question stands over the ribbon, so the theme is set as the tile sets it.
    await first.evaluate(() => document.documentElement.setAttribute("data-theme", "dark"));
    await screenshot(first, "taken-over-dark.png");
    await first.evaluate(() => document.documentElement.removeAttribute("data-theme"));

    // Loading again makes the first tab the one that works; the second learns it is taken over.
    await Promise.all([first.waitForEvent("load"), first.click("dialog.taken-over[open] button")]);
    await first.waitForFunction(() => document.getElementById("status-text").textContent === "Ready");
    const about = await first.evaluate(() => window.__DESKTOP__.invoke("about_info").then((a) => typeof a.version));
    assert.equal(about, "string");
    await second.waitForFunction(() => document.querySelector("dialog.taken-over[open]") !== null);
    assert.equal((await banner(second)).text, TAKEN_OVER_STATUS, "nothing waited in the second tab");
  });

  test("a tab opened during an Apply: the Apply is written and both tabs say so truly", async () => {
    const db = fresh();
    // Each changed row takes a while, so the second tab loads while the Apply runs.
    sqlite(db, `CREATE TRIGGER slow AFTER UPDATE ON people BEGIN SELECT count(*) FROM (${SLOW_STEPS}); END;`);
    const { page: first } = await session.newPage();
    await openThroughEmptyView(first, db);
    await allowEditing(first);
    await pickTable(first, "people");
    await stageRename(first, "Annie");
    await watchBanner(first);
    await first.click("#cmd-apply");
    await first.waitForFunction(() => document.getElementById("status-text").textContent === "Applying 1 change");

    const { page: second } = await session.newPage();
    assert.deepEqual(await second.evaluate(() => window.__DESKTOP__.dropped), [], "the Apply came first");
    await first.waitForFunction(() => document.querySelector("dialog.taken-over[open]") !== null);
    const state = await tabState(first);
    assert.deepEqual(state.banners, ["1 statement(s) applied, 1 row(s) changed", TAKEN_OVER_STATUS]);
    assert.equal(sqlite(db, "SELECT name FROM people WHERE id = 1"), "Annie");
    assert.equal(await banner(second), null, "the second tab drops nothing and says nothing");
  });

  test("after a reload, a copy may be saved over the file the page before it had open", async () => {
    const a = fresh();
    const b = fresh();
    sqlite(b, "INSERT INTO people VALUES (4, 'Dee')");
    const { page: first } = await session.newPage();
    await openThroughEmptyView(first, a);
    const { page: second } = await session.newPage();
    await openThroughEmptyView(second, b);
    await queueDialog(second, a);
    await second.evaluate(() => document.getElementById("cmd-save-sqlite").click());
    await waitForBanner(second, "Written to");
    assert.equal((await banner(second)).problem, false);
    assert.equal(sqlite(a, "SELECT count(*) FROM people"), "4", "the copy of the second file took its place");
  });

  test("a tab that cannot begin tries again, then changes nothing, and the tab before it goes on", async () => {
    const db = fresh();
    const { page: first } = await session.newPage();
    await openThroughEmptyView(first, db);
    const context = await session.browser.newContext({ viewport: VIEWPORT });
    try {
      let tries = 0;
      await context.route("**/session/begin", (route) => {
        tries += 1;
        return route.fulfill({ status: 503, contentType: "text/plain", body: "busy" });
      });
      const page = await context.newPage();
      await page.goto(session.quillet.url);
      await waitForBanner(page, "Quillet could not start");
      assert.deepEqual(await banner(page), { text: NO_SESSION, problem: true });
      assert.equal(tries, 4);
      assert.equal(await page.locator("#cmd-new").isDisabled(), true);
      assert.equal(await page.locator("#cmd-new").getAttribute("aria-description"), NO_SESSION);
      // Nothing was taken from the tab before it.
      await pickTable(first, "people");
      assert.equal(await first.locator("dialog.taken-over[open]").count(), 0);
      assert.notEqual((await banner(first))?.problem, true);
    } finally {
      await context.close();
    }
  });

  test("a page whose program has ended says so once, and shows no rows or counts it could not read", async () => {
    const db = fresh();
    const quillet = await startLoopback();
    const context = await session.browser.newContext({ viewport: VIEWPORT });
    try {
      const page = await context.newPage();
      await page.goto(quillet.url);
      await page.waitForFunction(() => document.getElementById("status-text").textContent === "Ready");
      await openThroughEmptyView(page, db);
      await pickTable(page, "people");
      await watchBanner(page);
      await quillet.stop();
      // Nothing is pressed: the page learns it on its own.
      await page.waitForFunction(
        () => document.getElementById("sb-connected").textContent === "Quillet is not running",
      );
      await page.locator("#object-list .nav-name").getByText("big", { exact: true }).click();
      const shown = await page.evaluate(() => ({
        banners: window.__banners,
        rows: document.getElementById("rows").textContent,
        pager: document.getElementById("pager").hidden,
        properties: document.getElementById("properties").textContent.includes("could not be counted"),
        status: document.getElementById("status-text").textContent,
        apply: document.getElementById("cmd-edit").getAttribute("aria-description"),
      }));
      assert.deepEqual(shown, {
        banners: [GONE],
        rows: GONE,
        pager: true,
        properties: false,
        status: "Stopped",
        apply: GONE,
      });
      await screenshot(page, "program-gone-light.png");
      await setTheme(page, true);
      await screenshot(page, "program-gone-dark.png");
    } finally {
      await context.close();
      if (quillet.exitCode === null) await quillet.stop();
    }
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
