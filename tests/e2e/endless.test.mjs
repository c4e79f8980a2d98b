// A file whose view never ends, browsed in Chromium through the loopback mode: the
// person can always move on to another table, sort, close the file and open it
// again, and never sees the answers of the reads left behind.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { makeDatabase } from "./support/fixtures.mjs";
import {
  banner,
  grid,
  openThroughEmptyView,
  pickTable,
  screenshot,
  startPage,
  text,
  waitForTable,
} from "./support/page.mjs";
import { request, startLoopback } from "./support/quillet.mjs";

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

  const rowBadge = (page) =>
    page.evaluate(() => {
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

describe("leaving while a read never ends", () => {
  test("the program ends at once when asked to, its endless count still running", async () => {
    const quillet = await startLoopback();
    const file = makeDatabase(quillet.home, "endless.db", ENDLESS_SQL);
    const call = async (name, args) => {
      const answer = await request(quillet.port, {
        method: "POST",
        path: `/ipc/${name}`,
        headers: { "X-Quillet-Token": quillet.token },
        body: JSON.stringify(args),
      });
      return answer.body === "" ? null : JSON.parse(answer.body);
    };
    const queued = await request(quillet.port, {
      method: "POST",
      path: "/test/dialog",
      headers: { "X-Quillet-Token": quillet.token },
      body: JSON.stringify({ path: file }),
    });
    assert.equal(queued.status, 200);
    const { id } = await call("pick_database", {});
    await call("open_database", { id, editing: false });
    // Never answered; the request ends with the program.
    const counting = request(quillet.port, {
      method: "POST",
      path: "/ipc/count_rows",
      headers: { "X-Quillet-Token": quillet.token },
      body: JSON.stringify({ id, object: "v" }),
    }).catch((error) => error);
    // A command without a database does not wait for the count.
    assert.equal((await call("about_info", {})).app, "Quillet");
    await quillet.stop(); // SIGTERM, then waits for the exit
    assert.ok((await counting) instanceof Error, "the count never answered");
  });
});
