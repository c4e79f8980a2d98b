// The map view in Chromium against the loopback mode, on GeoPackages written by
// ogr2ogr: the Map tab, drawing checked pixel by pixel, pan and zoom, identify and
// show in table, select, measure, a basemap served by the test, styling, labels,
// Map Properties and the notes for layers that cannot be drawn.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { makeDatabase, SHOP_SQL } from "./support/fixtures.mjs";
import { makeAttributesOnly, makeMetric, makeTrouble, makeUnitless, makeWorld } from "./support/geopackages.mjs";
import { banner, grid, openThroughEmptyView, screenshot, setTheme, startPage, text } from "./support/page.mjs";

const PALETTE = ["#2f8f5b", "#d9622b", "#2d6fd1", "#b8860b", "#8e44ad", "#c0392b", "#16a085"];
const rgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));

function readTabs(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll("#doc-tabs .doc-tab")).map((tab) =>
    (tab.classList.contains("active") ? "*" : "") + tab.querySelector(".doc-tab-name").textContent));
}

function readFacts(page) {
  return page.evaluate(() => {
    const list = document.getElementById("prop-facts");
    const names = Array.from(list.querySelectorAll("dt")).map((dt) => dt.textContent);
    const values = Array.from(list.querySelectorAll("dd")).map((dd) => dd.textContent);
    return Object.fromEntries(names.map((name, i) => [name, values[i]]));
  });
}

const shown = (page, id) => page.evaluate((i) => !document.getElementById(i).hidden, id);

// Opens the Map tab and waits until every layer of the file was read and drawn.
async function openMap(page, layers) {
  await page.click('#doc-tabs .doc-tab:has-text("Map")');
  await page.waitForFunction((n) => {
    const map = window.QuilletMapView.current();
    return map && map.layers().length === n && document.getElementById("map-note").textContent !== "Reading the layers...";
  }, layers);
  await settled(page);
}

// Waits until the map has drawn everything it was asked to.
async function settled(page) {
  await page.waitForFunction(() => window.QuilletMapView.current().idle());
}

// The canvas's pixel at a CSS point, as [r, g, b, a].
function pixel(page, x, y) {
  return page.evaluate(([px, py]) => {
    const canvas = document.querySelector(".map-canvas");
    const dpr = window.devicePixelRatio || 1;
    return Array.from(canvas.getContext("2d").getImageData(Math.round(px * dpr), Math.round(py * dpr), 1, 1).data);
  }, [x, y]);
}

// Where a point in layer coordinates lands on the canvas, from the view alone.
function screenOf(page, lonlat) {
  return page.evaluate((p) => {
    const map = window.QuilletMapView.current();
    const v = map.view();
    const d = map.fromLonLat(p);
    return [(d[0] - v.cx) * v.aspect / v.scale + v.width / 2, v.height / 2 - (d[1] - v.cy) / v.scale];
  }, lonlat);
}

// The canvas's place on the page, for pointer events.
async function canvasBox(page) {
  return page.locator(".map-canvas").boundingBox();
}

async function clickAt(page, p, { shift = false } = {}) {
  const box = await canvasBox(page);
  if (shift) await page.keyboard.down("Shift");
  await page.mouse.click(box.x + p[0], box.y + p[1]);
  if (shift) await page.keyboard.up("Shift");
}

const near = (actual, expected, tolerance = 3) =>
  expected.every((value, i) => Math.abs(actual[i] - value) <= tolerance);

async function waitForPixel(page, at, colour, alpha) {
  await page.waitForFunction(([p, c, a]) => {
    const canvas = document.querySelector(".map-canvas");
    const dpr = window.devicePixelRatio || 1;
    const d = canvas.getContext("2d").getImageData(Math.round(p[0] * dpr), Math.round(p[1] * dpr), 1, 1).data;
    return [0, 1, 2].every((i) => Math.abs(d[i] - c[i]) <= 3) && (a === undefined || Math.abs(d[3] - a) <= 3);
  }, [at, colour, alpha]);
}

describe("the map view", () => {
  let session;
  let files;

  before(async () => {
    session = await startPage();
    const home = session.quillet.home;
    files = {
      shop: makeDatabase(home, "shop.db", SHOP_SQL),
      world: makeWorld(home),
      metric: makeMetric(home),
      trouble: makeTrouble(home),
      local: makeUnitless(home),
      attributes: makeAttributesOnly(home),
    };
  });

  after(async () => {
    await session?.close();
  });

  test("the Map tab appears only for a GeoPackage with layers to draw", async () => {
    for (const [file, tabs] of [
      [files.shop, ["*No table chosen"]],
      [files.attributes, ["*No table chosen"]],
      [files.world, ["*No table chosen", "Map"]],
    ]) {
      const { page, seen } = await session.newPage();
      await openThroughEmptyView(page, file);
      assert.deepEqual(await readTabs(page), tabs, file);
      assert.equal(await page.evaluate(() => document.getElementById("map-pan").disabled), true, "the map's tiles rest");
      assert.deepEqual(seen.errors, []);
    }
  });

  test("the layers are drawn where the view puts them, and pan and zoom move them as computed", async () => {
    const { page, seen } = await session.newPage();
    await openThroughEmptyView(page, files.world);
    await openMap(page, 5);
    const map = await page.evaluate(() => ({
      layers: window.QuilletMapView.current().layers().map((l) => [l.name, l.colour, l.shapes, l.kind]),
      view: window.QuilletMapView.current().view(),
    }));
    // File order (by name) is drawing order, bottom first; colours by position.
    assert.deepEqual(map.layers, [
      ["wells", PALETTE[4], 4, "point"],
      ["sites", PALETTE[3], 2, "point"],
      ["roads", PALETTE[2], 1, "line"],
      ["parcels", PALETTE[1], 2, "polygon"],
      ['odd "quote" <b>layer</b>', PALETTE[0], 1, "point"],
    ]);
    assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll("#map-layer-list .map-layer-name")).map((n) => n.textContent)),
      ["wells", "sites", "roads", "parcels", 'odd "quote" <b>layer</b>'], "names enter the page as text");

    // The view fits x 0..24, y 0..11 with degrees narrowed by the cosine of 5.5°.
    const { width, height } = map.view;
    const aspect = Math.cos((5.5 * Math.PI) / 180);
    const scale = Math.max((24 * aspect) / width, 11 / height) * 1.08;
    assert.ok(Math.abs(map.view.aspect - aspect) < 1e-12);
    assert.ok(Math.abs(map.view.scale - scale) / scale < 1e-12);
    const at = ([x, y]) => [(x - 12) * aspect / scale + width / 2, height / 2 - (y - 5.5) / scale];

    const well = at([2, 2]);
    assert.ok(near(await pixel(page, ...well), [...rgb(PALETTE[4]), 255]), "a well is drawn in its layer colour, over the parcel");
    const parcel = await pixel(page, ...at([1, 8]));
    assert.ok(near(parcel, [...rgb(PALETTE[1]), Math.round(0.35 * 255)]), `the parcel is filled at its opacity: ${parcel}`);
    assert.deepEqual(await pixel(page, ...at([5, 5])), [0, 0, 0, 0], "the hole stays open");
    const road = at([6, 11]);
    const across = [];
    for (let dy = -2; dy <= 2; dy++) across.push(await pixel(page, road[0], road[1] + dy));
    const strongest = across.reduce((a, b) => (b[3] > a[3] ? b : a));
    assert.ok(strongest[3] > 150 && near(strongest.slice(0, 3), rgb(PALETTE[2]), 3), `the road is stroked: ${across.join(" | ")}`);

    // Dragging moves the picture by the pointer's travel.
    const box = await canvasBox(page);
    await page.mouse.move(box.x + 300, box.y + 300);
    await page.mouse.down();
    await page.mouse.move(box.x + 350, box.y + 320, { steps: 4 });
    await page.mouse.move(box.x + 400, box.y + 340, { steps: 4 });
    await page.mouse.up();
    const moved = [well[0] + 100, well[1] + 40];
    await waitForPixel(page, moved, rgb(PALETTE[4]), 255);
    await settled(page);
    assert.ok(near(await screenOf(page, [2, 2]), moved, 0.01));

    // Zooming in about the centre doubles every distance from the centre.
    await page.click("#map-ctl-in");
    const centre = [width / 2, height / 2];
    const zoomed = [centre[0] + 2 * (moved[0] - centre[0]), centre[1] + 2 * (moved[1] - centre[1])];
    await waitForPixel(page, zoomed, rgb(PALETTE[4]), 255);
    await settled(page);
    assert.ok(near(await screenOf(page, [2, 2]), zoomed, 0.01));
    await page.click("#map-ctl-out");
    await waitForPixel(page, moved, rgb(PALETTE[4]), 255);
    await settled(page);

    await screenshot(page, "map-light.png");
    await setTheme(page, true);
    await settled(page);
    await screenshot(page, "map-dark.png");
    assert.deepEqual(seen.errors, []);
  });

  test("identify shows the feature's card by its rowid, and Show in table selects its row by its key", async () => {
    const { page, seen } = await session.newPage();
    await openThroughEmptyView(page, files.world);
    await openMap(page, 5);
    await page.click('.ribbon-tab[data-tab="map"]');
    await page.click("#map-identify");
    assert.equal(await page.evaluate(() => document.querySelector(".map-canvas").dataset.mode), "identify");
    // The north site's rowid is beyond 2^53 and its key column "id" holds 7.
    await clickAt(page, await screenOf(page, [16, 8]));
    await page.waitForFunction(() => document.querySelectorAll("#map-identify-rows tr").length > 0 &&
      !document.getElementById("map-identify-show").disabled);
    assert.equal(await text(page, "#map-identify-title"), "sites \u00B7 9007199254740993");
    const rows = await page.evaluate(() => Array.from(document.querySelectorAll("#map-identify-rows tr")).map((tr) =>
      Array.from(tr.cells).map((td) => td.textContent)));
    assert.deepEqual(rows.map((r) => r[0]), ["name", "id", "geom"], "filled fields first, then the key and the geometry");
    assert.deepEqual(rows[0], ["name", "North site"]);
    assert.deepEqual(rows[1], ["id", "7"]);
    assert.equal(await page.evaluate(() => window.QuilletMapView.current().selection()[0].fid), "9007199254740993",
      "the card's outline is the feature, its id kept whole");
    assert.equal(await page.evaluate(() => document.getElementById("map-clear-selection").disabled), false);

    await page.click("#map-identify-show");
    await page.waitForFunction(() => document.getElementById("table-title").textContent === "sites" &&
      document.querySelector("#rows table.grid:not([aria-busy])") !== null && !document.getElementById("map-view").offsetParent);
    const { headers, rows: cells } = await grid(page);
    assert.deepEqual(cells.map((r) => r[headers.indexOf("id")]), ["7"]);
    assert.equal(await text(page, "#row-badge"), "1 row (filtered)");
    assert.match(await text(page, "#status"), /^1 row\(s\) where id is 7\./);

    // Back on the map, a click on empty ground closes the card and its outline.
    await page.click('#doc-tabs .doc-tab:has-text("Map")');
    await page.waitForFunction(() => !document.getElementById("map-view").hidden);
    await settled(page);
    await clickAt(page, await screenOf(page, [16, 8]));
    await page.waitForFunction(() => !document.getElementById("map-identify-card").hidden);
    await clickAt(page, await screenOf(page, [14, 4]));
    await page.waitForFunction(() => document.getElementById("map-identify-card").hidden);
    assert.deepEqual(await page.evaluate(() => window.QuilletMapView.current().selection()), []);
    assert.deepEqual(seen.errors, []);
  });

  test("select takes a feature, Shift adds and takes out, an empty click clears; the selection is drawn in the accent", async () => {
    const { page, seen } = await session.newPage();
    await openThroughEmptyView(page, files.world);
    await openMap(page, 5);
    await page.click('.ribbon-tab[data-tab="map"]');
    await page.click("#map-select");
    const a = await screenOf(page, [2, 2]);
    const b = await screenOf(page, [8, 8]);
    const note = () => page.evaluate(() => {
      const n = document.getElementById("map-note");
      return n.hidden ? null : n.textContent;
    });
    const steps = [
      [a, {}, "1 feature selected."],
      [b, { shift: true }, "2 features selected."],
      [b, { shift: true }, "1 feature selected."],
      // A click in the parcel's hole is a click on nothing.
      [await screenOf(page, [5, 5]), {}, null],
    ];
    for (const [at, options, expected] of steps) {
      await clickAt(page, at, options);
      await page.waitForFunction((e) => {
        const n = document.getElementById("map-note");
        return (n.hidden ? null : n.textContent) === e;
      }, expected);
    }
    await clickAt(page, a);
    await page.waitForFunction(() => document.getElementById("map-note").textContent === "1 feature selected.");
    await settled(page);
    assert.ok(near((await pixel(page, a[0] + 4.5, a[1])).slice(0, 3), rgb("#7a35e8"), 6), "the selection ring is in the accent");
    await page.click("#map-clear-selection");
    assert.equal(await note(), null);
    assert.equal(await page.evaluate(() => document.getElementById("map-clear-selection").disabled), true);
    assert.deepEqual(seen.errors, []);
  });

  test("measuring in degrees: a distance, a closed square's area, and Escape", async () => {
    const { page, seen } = await session.newPage();
    await openThroughEmptyView(page, files.world);
    await openMap(page, 5);
    await page.click('.ribbon-tab[data-tab="map"]');
    await page.evaluate(() => window.QuilletMapView.current().fit([-0.5, -0.5, 1.5, 1.5]));
    await settled(page);
    await page.click("#map-measure");
    const readout = () => text(page, "#map-measure-box");
    await clickAt(page, await screenOf(page, [0, 0]));
    assert.equal(await readout(), "Click the next point.");
    await clickAt(page, await screenOf(page, [1, 0]));
    assert.equal(await readout(), "Distance 111 km");
    await clickAt(page, await screenOf(page, [1, 1]));
    await clickAt(page, await screenOf(page, [0, 1]));
    const first = await screenOf(page, [0, 0]);
    await clickAt(page, [first[0] + 5, first[1] + 5]);
    assert.equal(await readout(), "Area 12,364 km\u00B2 \u00B7 perimeter 445 km");
    assert.equal(await page.evaluate(() => window.QuilletMapView.current().measure().points.length), 4, "closing adds no point");

    // Escape with a finished path empties it and goes back to Pan.
    await page.keyboard.press("Escape");
    assert.equal(await shown(page, "map-measure-box"), false);
    assert.equal(await page.evaluate(() => document.getElementById("map-pan").getAttribute("aria-pressed")), "true");
    assert.equal(await page.evaluate(() => window.QuilletMapView.current().mode()), "pan");
    assert.deepEqual(seen.errors, []);
  });
});
