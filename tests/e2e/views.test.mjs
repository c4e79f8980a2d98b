// What the grid says it shows, in Chromium against the loopback mode: a full page
// of a filtered read is "the first" of them, a followed reference moves the
// navigator's mark, the integrity findings are no table, and an old problem does
// not outlive the view it was about.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { makeDatabase, SHOP_SQL } from "./support/fixtures.mjs";
import { banner, openThroughEmptyView, pickTable, startPage, text, waitForTable } from "./support/page.mjs";

const visible = (page, selector) => page.locator(selector).isVisible();

describe("what the grid says it shows", () => {
  let session;
  let shop;

  before(async () => {
    shop = makeDatabase(mkdtempSync(join(tmpdir(), "quillet-views-")), "shop.db", SHOP_SQL);
    session = await startPage();
  });

  after(async () => {
    await session?.close();
  });

  test("a filtered read that fills its page says these are the first rows", async () => {
    const { page } = await session.newPage();
    await openThroughEmptyView(page, shop);
    await pickTable(page, "orders");
    const cases = [
      {
        value: "1",
        status: "The first 50 rows where quantity is 1. This is a filtered view: choose the table again for all of it.",
        badge: "first 50 rows (filtered)",
      },
      {
        value: "99",
        status: "0 row(s) where quantity is 99. This is a filtered view: choose the table again for all of it.",
        badge: "0 rows (filtered)",
      },
    ];
    for (const c of cases) {
      if (await page.locator("#filter-bar").isHidden()) await page.click("#cmd-filter-bar");
      await page.selectOption("#filter-column", "quantity");
      await page.fill("#filter-value", c.value);
      await page.press("#filter-value", "Enter");
      await page.waitForFunction((s) => document.getElementById("status").textContent === s, c.status);
      assert.equal(await text(page, "#row-badge"), c.badge);
    }
  });

  test("a followed reference marks its table in the navigator", async () => {
    const { page } = await session.newPage();
    await openThroughEmptyView(page, shop);
    await pickTable(page, "orders");
    await page.locator("#rows tbody tr:first-child .ref-mark").click();
    await waitForTable(page, "customers");
    await page.waitForFunction(
      () => document.querySelector("#object-list .nav-item.active")?.dataset.name === "customers",
    );
    assert.equal(await page.locator("#object-list .nav-item.active").count(), 1);
  });

  test("the integrity findings are titled as such, without the table's controls, and a page turn leaves them", async () => {
    const { page } = await session.newPage();
    await openThroughEmptyView(page, shop);
    await pickTable(page, "orders");
    // Counted before the check takes the grid: the line under the page turned to names it.
    await page.waitForFunction(() => document.getElementById("row-badge").textContent === "1,247 rows");
    await page.click("#cmd-checks");
    await page.waitForSelector("#rows .findings");
    assert.equal(await text(page, "#table-title"), "Integrity");
    assert.equal(await visible(page, "#table-kind"), false, "not called a table");
    for (const id of [
      "#cmd-refresh",
      "#cmd-filter-bar",
      "#cmd-sort-bar",
      "#cmd-add-row-bar",
      "#cmd-delete-row-bar",
      "#row-badge",
      "#page-numbers",
    ]) {
      assert.equal(await visible(page, id), false, id);
    }
    await page.click('.ribbon-tab[data-tab="data"]');
    await page.click("#cmd-next");
    await waitForTable(page, "orders");
    assert.equal(await page.locator("#rows .findings").count(), 0);
    assert.equal(await visible(page, "#table-kind"), true);
    assert.equal(await text(page, "#status"), "rows 101 to 200 of 1247");
  });

  test("a problem from an earlier action goes when another view takes the grid", async () => {
    const { page } = await session.newPage();
    await openThroughEmptyView(page, shop);
    await pickTable(page, "orders");
    await page.click("#cmd-vacuum");
    assert.equal((await banner(page)).problem, true);
    await pickTable(page, "customers");
    await page.waitForFunction(() => document.getElementById("banner").hidden);
    // A notice that is no problem keeps its own time.
    await page.click("#cmd-edit");
    await page.waitForFunction(() => document.getElementById("banner-text").textContent.startsWith("Editing."));
    await pickTable(page, "orders");
    assert.equal((await banner(page))?.problem, false);
  });
});
