// A question drawn over the page owns Escape while it is open: one Escape answers it
// as its cancel, and what lies behind it (the File page, the map's measuring) is left
// as it was.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { makeDatabase } from "./support/fixtures.mjs";
import { makeMetric } from "./support/geopackages.mjs";
import { openMap } from "./support/map-page.mjs";
import { openThroughEmptyView, pickTable, startPage, waitForBanner } from "./support/page.mjs";

const question = (page) => page.locator("dialog.cv-close-guard[open]");

async function escapeOnce(page, heading) {
  await question(page).waitFor();
  assert.equal(await question(page).locator("h2").textContent(), heading);
  await page.keyboard.press("Escape");
  await question(page).waitFor({ state: "detached" });
}

const staged = (page) => page.locator("#preview-list li").count();
const fileName = (page) => page.evaluate(() => document.getElementById("db-name").textContent);

describe("Escape answers the question on top", () => {
  let session;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "quillet-questions-"));
    session = await startPage();
  });
  after(async () => {
    await session?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  test("the close question over the File page and the Discard question: one Escape keeps the change", async () => {
    const { page, seen } = await session.newPage();
    const file = makeDatabase(
      dir,
      "kept.db",
      "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO t VALUES (1, 'a');",
    );
    await openThroughEmptyView(page, file);
    await page.click("#cmd-edit");
    await waitForBanner(page, "Editing.");
    await pickTable(page, "t");
    await page.locator('#rows tbody tr[data-row="0"] td:nth-child(2)').dblclick();
    await page.locator("#rows input.cell-editor").fill("b");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelectorAll("#preview-list li").length === 1);

    await page.click('.ribbon-tab[data-tab="file"]');
    await page.click("#cmd-close");
    await escapeOnce(page, "Unsaved changes");
    assert.equal(await page.locator("#backstage").isVisible(), true, "the File page is still up");
    assert.equal(await fileName(page), "kept.db");
    assert.equal(await staged(page), 1);
    // The next Escape is the File page's own.
    await page.keyboard.press("Escape");
    await page.locator("#backstage").waitFor({ state: "hidden" });

    await page.click("#cmd-discard");
    await escapeOnce(page, "Discard changes?");
    assert.equal(await staged(page), 1);
    assert.equal(await fileName(page), "kept.db");
    assert.deepEqual(seen.errors, []);
  });

  test("the shapes question over the map's measuring: one Escape cancels the export and keeps measuring", async () => {
    const { page, seen } = await session.newPage();
    await openThroughEmptyView(page, makeMetric(dir));
    await pickTable(page, "blocks");
    await openMap(page, 1);
    await page.click('.ribbon-tab[data-tab="map"]');
    await page.click("#map-measure");
    await page.click('.ribbon-tab[data-tab="home"]');
    await page.click("#cmd-export");
    await escapeOnce(page, "Export the shapes?");
    assert.equal(await page.evaluate(() => window.QuilletMapView.current().mode()), "measure");
    assert.equal(await page.getAttribute("#map-measure", "aria-pressed"), "true");
    assert.deepEqual(seen.errors, []);
  });
});
