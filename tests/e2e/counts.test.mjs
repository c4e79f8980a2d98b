// A table's count is remembered with its tab and shown when the tab comes back, unless
// the rows read then show it stale: the pager and the status line never state a range
// their count contradicts.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { makeDatabase } from "./support/fixtures.mjs";
import { openThroughEmptyView, pageNumbers, pickTable, startPage, waitForTable } from "./support/page.mjs";
import { trackRequests } from "./support/answers.mjs";

// Every call the page sends, by its path, as it sends it.
const sent = (page, path) => page.evaluate((p) => window.__sent.filter((s) => s === p).length, path);

const tab = (page, name) => page.locator(`#doc-tabs .doc-tab[data-key="table:${name}"]`);

describe("remembered counts", () => {
  let session;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "quillet-counts-"));
    session = await startPage();
  });
  after(async () => {
    await session?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  test("a table grown by another program is counted again; one left alone shows its remembered count", async () => {
    const { page, seen } = await session.newPage(trackRequests);
    const file = makeDatabase(
      dir,
      "twenty.db",
      "CREATE TABLE t (id INTEGER PRIMARY KEY); CREATE TABLE other (id INTEGER PRIMARY KEY);" +
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) INSERT INTO t SELECT i FROM n;",
    );
    await openThroughEmptyView(page, file);
    await pickTable(page, "t");
    await page.waitForFunction(() => document.getElementById("row-badge").textContent === "20 rows");
    await pickTable(page, "other");
    execFileSync("sqlite3", [file, "INSERT INTO t VALUES (21), (22), (23)"]);

    await tab(page, "t").click();
    await waitForTable(page, "t");
    // 23 rows came back where 20 were counted: never "rows 1 to 23 of 20".
    const status = await page.locator("#status").textContent();
    assert.ok(status === "rows 1 to 23" || status === "rows 1 to 23 of 23", status);
    await page.waitForFunction(() => document.getElementById("row-badge").textContent === "23 rows");
    assert.equal(await page.locator("#status").textContent(), "rows 1 to 23 of 23");
    assert.deepEqual(await pageNumbers(page), ["[1]"]);

    await tab(page, "other").click();
    await waitForTable(page, "other");
    const counts = await sent(page, "/ipc/count_rows");
    await tab(page, "t").click();
    await waitForTable(page, "t");
    assert.equal(await page.locator("#row-badge").textContent(), "23 rows");
    assert.equal(await page.locator("#status").textContent(), "rows 1 to 23 of 23");
    assert.equal(await sent(page, "/ipc/count_rows"), counts, "no count sent for a table left alone");
    assert.deepEqual(seen.errors, []);
  });
});
