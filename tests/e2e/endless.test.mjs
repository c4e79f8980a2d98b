// A file whose view never ends, browsed in Chromium through the loopback mode: the
// person can always move on to another table, sort, close the file and open it
// again, and never sees the answers of the reads left behind.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { makeDatabase } from "./support/fixtures.mjs";
import { banner, grid, openThroughEmptyView, pickTable, screenshot, startPage, text, waitForTable } from "./support/page.mjs";

const ENDLESS_SQL = `
CREATE TABLE t (x INTEGER);
INSERT INTO t VALUES (1), (2), (3);
CREATE VIEW v AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c;
`;

describe("a view without end", () => {
  let session;
  let file;

  before(async () => {
    session = await startPage();
    file = makeDatabase(session.quillet.home, "endless.db", ENDLESS_SQL);
  });

  after(async () => {
    await session?.close();
  });

  const rowBadge = (page) => page.evaluate(() => {
    const badge = document.getElementById("row-badge");
    return badge.hidden ? null : badge.textContent;
  });

  // No problem is shown: the answers of the stopped reads were dropped.
  async function noProblemShown(page, why) {
    const shown = await banner(page);
    assert.ok(!shown || !shown.problem, `${why}: ${JSON.stringify(shown)}`);
  }

  test("its endless count and sorted read give way to another table, to closing and to reopening", async () => {
    const { page, seen } = await session.newPage();
    await openThroughEmptyView(page, file);

    // The first page comes at once; its count never does.
    await pickTable(page, "v");
    assert.deepEqual((await grid(page)).rows.slice(0, 3), [["1"], ["2"], ["3"]]);
    assert.equal(await rowBadge(page), null);

    // Another table answers, count included, although the count of v still ran.
    await pickTable(page, "t");
    await page.waitForFunction(() => document.getElementById("row-badge").textContent === "3 rows");
    assert.deepEqual((await grid(page)).rows, [["1"], ["2"], ["3"]]);
    await noProblemShown(page, "the stopped count");

    // Back to v, sorted: the sorted read never ends either. Closing still closes.
    await pickTable(page, "v");
    await page.locator("#rows th", { hasText: "x" }).click();
    await screenshot(page, "endless-sorting.png");
    await page.click('.ribbon-tab[data-tab="file"]');
    await page.click("#cmd-close");
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => !document.getElementById("no-db").hidden);
    assert.equal(await text(page, "#sb-connected"), "No database open");
    await noProblemShown(page, "the stopped reads");

    // The same file opens again and browses.
    await openThroughEmptyView(page, file);
    await pickTable(page, "t");
    await page.waitForFunction(() => document.getElementById("row-badge").textContent === "3 rows");
    await waitForTable(page, "t");
    assert.deepEqual(seen.errors, []);
  });
});
