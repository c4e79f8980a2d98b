// A GeoPackage as other tools leave it: an R-tree of a deleted layer, a view over a
// dropped table, a layer defined by a view and curved shapes. It opens, says what it
// could not read, and draws the rest; with something to say of every layer, the note
// still leaves the drawing in sight.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { makeLeftovers, makeNoted } from "./support/geopackages.mjs";
import { openMap, screenOf, settled } from "./support/map-page.mjs";
import { banner, grid, openThroughEmptyView, screenshot, setTheme, startPage, text } from "./support/page.mjs";

const navKinds = (page) =>
  page.evaluate(() =>
    Object.fromEntries(
      Array.from(document.querySelectorAll("#object-list .nav-item")).map((item) => [
        item.querySelector(".nav-name").textContent,
        item.querySelector(".nav-kind").textContent,
      ]),
    ),
  );

// How far the canvas's pixel at a CSS point is from the blank map's.
function inked(page, [x, y]) {
  return page.evaluate(
    ([px, py]) => {
      const canvas = document.querySelector(".map-canvas");
      const dpr = window.devicePixelRatio || 1;
      const context = canvas.getContext("2d");
      const at = (u, v) => context.getImageData(Math.round(u * dpr), Math.round(v * dpr), 1, 1).data;
      const here = at(px, py);
      const blank = at(2, 2);
      return Math.max(...[0, 1, 2].map((i) => Math.abs(here[i] - blank[i])));
    },
    [x, y],
  );
}

describe("a file other tools left behind", () => {
  let session;
  let file;

  before(async () => {
    session = await startPage();
    file = makeLeftovers(session.quillet.home);
  });

  after(async () => {
    await session?.close();
  });

  test("it opens, names what it could not read, and draws every layer it can", async () => {
    const { page, seen } = await session.newPage();
    await openThroughEmptyView(page, file);
    const notice = await banner(page);
    assert.ok(notice, "the opening notice shows");
    assert.match(notice.text, /GeoPackage, 3 layers\. 2 objects could not be read; they are listed without columns\.$/);
    const kinds = await navKinds(page);
    assert.equal(kinds.rtree_buildings_geom, "unreadable");
    assert.equal(kinds.stale, "unreadable");
    assert.equal(kinds.depots, "table");
    assert.match(
      await page.locator('#object-list .nav-item[data-name="stale"]').first().getAttribute("title"),
      /^stale: its columns could not be read: no such table: main\.gone$/,
    );

    // Chosen, the broken view answers SQLite's sentence.
    await page.locator('#object-list .nav-item[data-name="stale"]').first().click();
    await page.waitForFunction(() =>
      /no such table: main\.gone/.test(document.getElementById("banner-text").textContent),
    );
    await page.click("#banner-close");

    await openMap(page, 3);
    assert.equal(
      await text(page, "#map-note"),
      "arcs: 2 curved shapes are drawn with straight segments between their points, not as arcs. " +
        "north: 1 feature has no id in code and is not drawn.",
    );
    // A place, a depot of the view and the arc's middle vertex are drawn.
    for (const at of [
      [2, 2],
      [12, 4],
      [4, 6],
      [22, 9],
      [4, 12],
    ]) {
      assert.ok((await inked(page, await screenOf(page, at))) > 40, `something is drawn at ${at}`);
    }
    // The depot whose code is NULL is not.
    assert.ok((await inked(page, await screenOf(page, [16, 11]))) < 10, "nothing is drawn at the depot with no id");
    await screenshot(page, "leftovers-map-light.png");
    await setTheme(page, true);
    await settled(page);
    await screenshot(page, "leftovers-map-dark.png");
    await setTheme(page, false);
    assert.deepEqual(seen.errors, []);
  });

  test("a view layer's feature is identified by its INTEGER column and shown in the view's table", async () => {
    const { page, seen } = await session.newPage();
    await openThroughEmptyView(page, file);
    await openMap(page, 3);
    await page.click('.ribbon-tab[data-tab="map"]');
    await page.click("#map-identify");
    const box = await page.locator(".map-canvas").boundingBox();
    const at = await screenOf(page, [22, 9]);
    await page.mouse.click(box.x + at[0], box.y + at[1]);
    await page.waitForFunction(
      () =>
        document.querySelectorAll("#map-identify-rows tr").length > 0 &&
        !document.getElementById("map-identify-show").disabled,
    );
    assert.equal(await text(page, "#map-identify-title"), "north \u00B7 10");
    const rows = await page.evaluate(() =>
      Array.from(document.querySelectorAll("#map-identify-rows tr")).map((tr) =>
        Array.from(tr.cells).map((td) => td.textContent),
      ),
    );
    assert.deepEqual(rows.slice(0, 2), [
      ["name", "New depot"],
      ["code", "10"],
    ]);

    await page.click("#map-identify-show");
    await page.waitForFunction(
      () =>
        document.getElementById("table-title").textContent === "north" &&
        document.getElementById("row-badge").textContent === "1 row (filtered)",
    );
    const { headers, rows: cells } = await grid(page);
    assert.deepEqual(
      cells.map((r) => r[headers.indexOf("name")]),
      ["New depot"],
    );
    assert.deepEqual(seen.errors, []);
  });
});

// The share of the canvas that the note box covers.
function noteCover(page) {
  return page.evaluate(() => {
    const canvas = document.querySelector(".map-canvas").getBoundingClientRect();
    const box = document.getElementById("map-notes").getBoundingClientRect();
    const w = Math.max(0, Math.min(canvas.right, box.right) - Math.max(canvas.left, box.left));
    const h = Math.max(0, Math.min(canvas.bottom, box.bottom) - Math.max(canvas.top, box.top));
    return (w * h) / (canvas.width * canvas.height);
  });
}

// The note's lines as they show: those the fold hides are left out.
const shownLines = (page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll("#map-note .map-note-line"))
      .filter((line) => line.getClientRects().length > 0)
      .map((line) => line.textContent),
  );

describe("a file with something to say about every layer", () => {
  let session;
  let file;

  before(async () => {
    session = await startPage();
    file = makeNoted(session.quillet.home);
  });

  after(async () => {
    await session?.close();
  });

  test("the notes fold after their first lines and leave the drawing in sight", async () => {
    const { page, seen } = await session.newPage();
    await openThroughEmptyView(page, file);
    await openMap(page, 7);
    // Layers come in name order.
    const lines = [
      "bends: 4 curved shapes are drawn with straight segments between their points, not as arcs.",
      "coded: 2 features have no id in code and are not drawn.",
      "loops: 2 curved shapes are drawn with straight segments between their points, not as arcs.",
      "marsh: 2 curved shapes are drawn with straight segments between their points, not as arcs.",
      "mixed: 1 geometry could not be read.",
      "mixed: 1 curved shape is drawn with straight segments between its points, not as arcs.",
      "ponds: 4 curved shapes are drawn with straight segments between their points, not as arcs.",
      "tracks: 2 geometries could not be read.",
    ];
    // Every line is in the note, which still reads as one run of sentences.
    assert.equal(await text(page, "#map-note"), lines.join(" "));
    assert.deepEqual(await shownLines(page), lines.slice(0, 2));
    assert.equal(await text(page, "#map-note-more"), "Show 6 more notes");
    assert.equal(await page.getAttribute("#map-note-more", "aria-expanded"), "false");
    const folded = await noteCover(page);
    assert.ok(folded <= 0.2, `the folded notes cover ${Math.round(folded * 100)}% of the canvas`);
    await screenshot(page, "map-notes-folded-light.png");

    // Unfolded, every line shows, and the box stays within the map.
    await page.click("#map-note-more");
    await page.waitForFunction(() => document.getElementById("map-note-more").getAttribute("aria-expanded") === "true");
    assert.deepEqual(await shownLines(page), lines);
    assert.equal(await text(page, "#map-note-more"), "Show fewer notes");
    const stage = await page.locator("#map-stage").boundingBox();
    const open = await page.locator("#map-notes").boundingBox();
    assert.ok(
      open.y >= stage.y && open.y + open.height <= stage.y + stage.height,
      "the open notes stay within the map",
    );
    await screenshot(page, "map-notes-open-light.png");
    await setTheme(page, true);
    await settled(page);
    await screenshot(page, "map-notes-open-dark.png");
    await page.click("#map-note-more");
    await page.waitForFunction(
      () => document.getElementById("map-note-more").getAttribute("aria-expanded") === "false",
    );
    assert.deepEqual(await shownLines(page), lines.slice(0, 2));
    assert.ok((await noteCover(page)) <= 0.2);
    await screenshot(page, "map-notes-folded-dark.png");
    await setTheme(page, false);

    // A note of one line has nothing to fold.
    await page.click('.ribbon-tab[data-tab="map"]');
    await page.click("#map-select");
    await page.mouse.click(...(await canvasPoint(page, [38, 8])));
    await page.waitForFunction(() => document.getElementById("map-note").textContent === "1 feature selected.");
    assert.equal(await page.isHidden("#map-note-more"), true);
    assert.deepEqual(seen.errors, []);
  });
});

// Where a point in layer coordinates lands on the page.
async function canvasPoint(page, at) {
  const box = await page.locator(".map-canvas").boundingBox();
  const [x, y] = await screenOf(page, at);
  return [box.x + x, box.y + y];
}
