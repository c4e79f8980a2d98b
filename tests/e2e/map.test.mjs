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

async function clickAt(page, p, options) {
  const box = await canvasBox(page);
  await page.mouse.click(box.x + p[0], box.y + p[1], options);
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
});
