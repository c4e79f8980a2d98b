// The page's panes across window widths, in Chromium: the side panes give way,
// down to their narrowest, before the table pane goes under a usable width.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { openThroughEmptyView, pickTable, screenshot, setTheme, startPage } from "./support/page.mjs";

const CENTRE_MIN = 300;

// The boxes of the panes and of what the empty table pane shows, and whatever of
// it lies outside the table pane or the window, or is cut inside its own box.
const measure = (page) =>
  page.evaluate(() => {
    const box = (id) => document.getElementById(id).getBoundingClientRect();
    const table = box("table");
    const cut = [];
    for (const node of document.querySelectorAll("#no-db h1, #no-db p, #no-db button")) {
      const r = node.getBoundingClientRect();
      const inside = r.left >= table.left - 0.5 && r.right <= table.right + 0.5 && r.right <= window.innerWidth + 0.5;
      const top = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      const covered = !top || !(top === node || node.contains(top));
      if (!inside || covered || node.scrollWidth > node.clientWidth + 1) cut.push(node.textContent.trim());
    }
    const workspace = document.getElementById("workspace");
    return {
      objects: Math.round(box("objects").width),
      properties: Math.round(box("properties").width),
      table: Math.round(table.width),
      overflow: workspace.scrollWidth - workspace.clientWidth,
      cut,
    };
  });

describe("panes across window widths", () => {
  let session;

  before(async () => {
    session = await startPage();
  });

  after(async () => {
    await session?.close();
  });

  test("the empty table pane is whole at every width; the side panes keep their widths while there is room", async () => {
    const { page } = await session.newPage();
    const cases = [
      { width: 1440, objects: 268, properties: 280 },
      { width: 960, objects: 268, properties: 280 },
      { width: 720 },
    ];
    for (const dark of [false, true]) {
      await setTheme(page, dark);
      for (const { width, objects, properties } of cases) {
        await page.setViewportSize({ width, height: 800 });
        await page.waitForFunction((w) => document.documentElement.clientWidth === w, width);
        const seen = await measure(page);
        const label = `${width} px${dark ? ", dark" : ""}: ${JSON.stringify(seen)}`;
        assert.deepEqual(seen.cut, [], label);
        assert.ok(seen.overflow <= 0, label);
        assert.ok(seen.table >= CENTRE_MIN, label);
        assert.ok(seen.objects >= 180 && seen.properties >= 220, label);
        if (objects !== undefined) assert.deepEqual([seen.objects, seen.properties], [objects, properties], label);
        if (width === 720) await screenshot(page, `layout-start-720-${dark ? "dark" : "light"}.png`);
      }
    }
  });

  test("remembered wide panes give way in a narrow window and come back in a wide one", async () => {
    const { page } = await session.newPage(() => {
      localStorage.setItem("corvane.pane.quillet.objects", "560");
      localStorage.setItem("corvane.pane.quillet.properties", "600");
    });
    await page.setViewportSize({ width: 720, height: 800 });
    await page.waitForFunction(() => document.documentElement.clientWidth === 720);
    const narrow = await measure(page);
    assert.deepEqual(narrow.cut, [], JSON.stringify(narrow));
    // The properties panel is at its narrowest; the navigator has what is left.
    assert.equal(narrow.properties, 220, JSON.stringify(narrow));
    assert.ok(narrow.objects >= 180 && narrow.objects < 268 && narrow.table >= CENTRE_MIN, JSON.stringify(narrow));
    await page.setViewportSize({ width: 1920, height: 800 });
    await page.waitForFunction(() => document.documentElement.clientWidth === 1920);
    const wide = await measure(page);
    assert.deepEqual([wide.objects, wide.properties, wide.table >= CENTRE_MIN], [560, 600, true], JSON.stringify(wide));
  });

  test("the navigator's rail holds 40 px and shows only its button; opened, the navigator lies over its neighbour", async () => {
    const { page } = await session.newPage();
    await page.setViewportSize({ width: 1440, height: 800 });
    // The page fits the map's panes to a new size a frame later, folding the rail away
    // when no map is shown: let that pass before the rail is set by hand.
    await page.waitForFunction(() => document.documentElement.clientWidth === 1440);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const look = () =>
      page.evaluate(() => {
        const objects = document.getElementById("objects").getBoundingClientRect();
        const title = document.querySelector("#objects .pane-title");
        const rail = document.getElementById("objects-rail");
        const titleBox = title.getBoundingClientRect();
        const onTop =
          title.offsetParent !== null &&
          document.getElementById("objects").contains(document.elementFromPoint(titleBox.left + 4, titleBox.top + 4));
        return {
          objects: Math.round(objects.width),
          tableLeft: Math.round(document.getElementById("table").getBoundingClientRect().left),
          rail: rail.offsetParent !== null ? rail.textContent : null,
          title: onTop,
          handle: document.getElementById("objects-handle").offsetParent !== null,
        };
      });
    const cases = [
      { classes: [], expected: { objects: 268, rail: null, title: true, handle: true } },
      { classes: ["nav-rail"], expected: { objects: 40, rail: "Navigator", title: false, handle: false } },
      { classes: ["nav-rail", "nav-open"], expected: { objects: 268, rail: null, title: true, handle: false } },
    ];
    const lefts = [];
    for (const { classes, expected } of cases) {
      await page.evaluate((c) => {
        const workspace = document.getElementById("workspace");
        workspace.classList.remove("nav-rail", "nav-open");
        workspace.classList.add(...c);
      }, classes);
      const seen = await look();
      lefts.push(seen.tableLeft);
      delete seen.tableLeft;
      assert.deepEqual(seen, expected, classes.join(" ") || "unfolded");
      if (classes.length) await screenshot(page, `layout-${classes.join("-")}-light.png`);
    }
    assert.equal(lefts[2], lefts[1], "opening the rail moves nothing beside it");
    assert.equal(lefts[1], 40, "the rail takes 40 px and no handle");
  });

  test("a table at 1440 and at 720 px in both themes", async () => {
    const path = join(session.quillet.home, "layout.db");
    const rows = Array.from(
      { length: 60 },
      (_, i) => `(${i + 1}, 'item ${i + 1}', ${(i * 3.25).toFixed(2)}, ${i % 7 ? `'note ${i}'` : "NULL"})`,
    );
    execFileSync("sqlite3", [
      path,
      `CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, price REAL, note TEXT);
      INSERT INTO items VALUES ${rows.join(", ")};`,
    ]);
    const { page } = await session.newPage();
    await openThroughEmptyView(page, path);
    await pickTable(page, "items");
    for (const dark of [false, true]) {
      await setTheme(page, dark);
      for (const width of [1440, 720]) {
        await page.setViewportSize({ width, height: 800 });
        await page.waitForFunction((w) => document.documentElement.clientWidth === w, width);
        const bar = await page.evaluate(() => {
          const table = document.getElementById("table").getBoundingClientRect();
          const refresh = document.getElementById("cmd-refresh").getBoundingClientRect();
          return { table: table.width, inside: refresh.right <= table.right + 0.5 };
        });
        assert.ok(bar.table >= CENTRE_MIN && bar.inside, `${width}: ${JSON.stringify(bar)}`);
        await screenshot(page, `layout-table-${width}-${dark ? "dark" : "light"}.png`);
      }
    }
  });
});
