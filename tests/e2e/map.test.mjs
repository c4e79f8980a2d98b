// The map view in Chromium against the loopback mode, on GeoPackages written by
// ogr2ogr: the Map tab, drawing checked pixel by pixel, pan and zoom, identify and
// show in table, select, measure, a basemap served by the test, styling, labels,
// Map Properties and the notes for layers that cannot be drawn.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { makeDatabase, SHOP_SQL } from "./support/fixtures.mjs";
import {
  makeAttributesOnly,
  makeGrid,
  makeMetric,
  makeTrouble,
  makeTwoColumns,
  makeUnitless,
  makeWorld,
} from "./support/geopackages.mjs";
import {
  grid,
  openThroughEmptyView,
  openThroughFilePage,
  screenshot,
  setTheme,
  startPage,
  text,
} from "./support/page.mjs";
import { openMap, screenOf, settled } from "./support/map-page.mjs";

const PALETTE = ["#2f8f5b", "#d9622b", "#2d6fd1", "#b8860b", "#8e44ad", "#c0392b", "#16a085"];
const rgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));

function readTabs(page) {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll("#doc-tabs .doc-tab")).map(
      (tab) => (tab.classList.contains("active") ? "*" : "") + tab.querySelector(".doc-tab-name").textContent,
    ),
  );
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

// The canvas's pixel at a CSS point, as [r, g, b, a].
function pixel(page, x, y) {
  return page.evaluate(
    ([px, py]) => {
      const canvas = document.querySelector(".map-canvas");
      const dpr = window.devicePixelRatio || 1;
      return Array.from(canvas.getContext("2d").getImageData(Math.round(px * dpr), Math.round(py * dpr), 1, 1).data);
    },
    [x, y],
  );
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
  await page.waitForFunction(
    ([p, c, a]) => {
      const canvas = document.querySelector(".map-canvas");
      const dpr = window.devicePixelRatio || 1;
      const d = canvas.getContext("2d").getImageData(Math.round(p[0] * dpr), Math.round(p[1] * dpr), 1, 1).data;
      return [0, 1, 2].every((i) => Math.abs(d[i] - c[i]) <= 3) && (a === undefined || Math.abs(d[3] - a) <= 3);
    },
    [at, colour, alpha],
  );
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
      grid: makeGrid(home),
      twice: makeTwoColumns(home),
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
      assert.equal(
        await page.evaluate(() => document.getElementById("map-pan").disabled),
        true,
        "the map's tiles rest",
      );
      assert.deepEqual(seen.errors, []);
    }
  });

  test("the layers are drawn where the view puts them, and pan and zoom move them as computed", async () => {
    const { page, seen } = await session.newPage();
    await openThroughEmptyView(page, files.world);
    await openMap(page, 5);
    const map = await page.evaluate(() => ({
      layers: window.QuilletMapView.current()
        .layers()
        .map((l) => [l.name, l.colour, l.shapes, l.kind]),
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
    assert.deepEqual(
      await page.evaluate(() =>
        Array.from(document.querySelectorAll("#map-layer-list .map-layer-name")).map((n) => n.textContent),
      ),
      ["wells", "sites", "roads", "parcels", 'odd "quote" <b>layer</b>'],
      "names enter the page as text",
    );

    // The view fits x 0..24, y 0..11 with degrees narrowed by the cosine of 5.5°.
    const { width, height } = map.view;
    const aspect = Math.cos((5.5 * Math.PI) / 180);
    const scale = Math.max((24 * aspect) / width, 11 / height) * 1.08;
    assert.ok(Math.abs(map.view.aspect - aspect) < 1e-12);
    assert.ok(Math.abs(map.view.scale - scale) / scale < 1e-12);
    const at = ([x, y]) => [((x - 12) * aspect) / scale + width / 2, height / 2 - (y - 5.5) / scale];

    const well = at([2, 2]);
    assert.ok(
      near(await pixel(page, ...well), [...rgb(PALETTE[4]), 255]),
      "a well is drawn in its layer colour, over the parcel",
    );
    const parcel = await pixel(page, ...at([1, 8]));
    assert.ok(
      near(parcel, [...rgb(PALETTE[1]), Math.round(0.35 * 255)]),
      `the parcel is filled at its opacity: ${parcel}`,
    );
    assert.deepEqual(await pixel(page, ...at([5, 5])), [0, 0, 0, 0], "the hole stays open");
    const road = at([6, 11]);
    const across = [];
    for (let dy = -2; dy <= 2; dy++) across.push(await pixel(page, road[0], road[1] + dy));
    const strongest = across.reduce((a, b) => (b[3] > a[3] ? b : a));
    assert.ok(
      strongest[3] > 150 && near(strongest.slice(0, 3), rgb(PALETTE[2]), 3),
      `the road is stroked: ${across.join(" | ")}`,
    );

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
    await page.waitForFunction(
      () =>
        document.querySelectorAll("#map-identify-rows tr").length > 0 &&
        !document.getElementById("map-identify-show").disabled,
    );
    assert.equal(await text(page, "#map-identify-title"), "sites \u00B7 9007199254740993");
    const rows = await page.evaluate(() =>
      Array.from(document.querySelectorAll("#map-identify-rows tr")).map((tr) =>
        Array.from(tr.cells).map((td) => td.textContent),
      ),
    );
    assert.deepEqual(
      rows.map((r) => r[0]),
      ["name", "id", "geom"],
      "filled fields first, then the key and the geometry",
    );
    assert.deepEqual(rows[0], ["name", "North site"]);
    assert.deepEqual(rows[1], ["id", "7"]);
    assert.equal(
      await page.evaluate(() => window.QuilletMapView.current().selection()[0].fid),
      "9007199254740993",
      "the card's outline is the feature, its id kept whole",
    );
    assert.equal(await page.evaluate(() => document.getElementById("map-clear-selection").disabled), false);
    await page.click("#banner-close");
    await settled(page);
    await screenshot(page, "map-identify.png");

    await page.click("#map-identify-show");
    await page.waitForFunction(
      () =>
        document.getElementById("table-title").textContent === "sites" &&
        document.querySelector("#rows table.grid:not([aria-busy])") !== null &&
        !document.getElementById("map-view").offsetParent,
    );
    // The table's first page comes before the filtered read that replaces it.
    await page.waitForFunction(() => document.getElementById("row-badge").textContent === "1 row (filtered)");
    const { headers, rows: cells } = await grid(page);
    assert.deepEqual(
      cells.map((r) => r[headers.indexOf("id")]),
      ["7"],
    );
    assert.match(await text(page, "#status"), /^1 row\(s\) where id is 7\./);

    // Back on the map, nothing is read again; a click on empty ground closes the card and its outline.
    const reads = [];
    page.on("request", (request) => {
      if (request.url().includes("/ipc/read_layer")) reads.push(request.url());
    });
    await page.click('#doc-tabs .doc-tab:has-text("Map")');
    await page.waitForFunction(() => !document.getElementById("map-view").hidden);
    await settled(page);
    await clickAt(page, await screenOf(page, [16, 8]));
    await page.waitForFunction(() => !document.getElementById("map-identify-card").hidden);
    await clickAt(page, await screenOf(page, [14, 4]));
    await page.waitForFunction(() => document.getElementById("map-identify-card").hidden);
    assert.deepEqual(await page.evaluate(() => window.QuilletMapView.current().selection()), []);
    assert.deepEqual(reads, [], "the layers of this file were read once");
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
    const note = () =>
      page.evaluate(() => {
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
    assert.ok(
      near((await pixel(page, a[0] + 4.5, a[1])).slice(0, 3), rgb("#7a35e8"), 6),
      "the selection ring is in the accent",
    );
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
    // Escape while a path is being drawn takes it back and keeps measuring.
    await clickAt(page, await screenOf(page, [0.5, 0.5]));
    assert.equal(await readout(), "Click the next point.");
    await page.keyboard.press("Escape");
    assert.equal(await shown(page, "map-measure-box"), false);
    assert.equal(await page.evaluate(() => window.QuilletMapView.current().mode()), "measure");
    await clickAt(page, await screenOf(page, [0, 0]));
    assert.equal(await readout(), "Click the next point.");
    await clickAt(page, await screenOf(page, [1, 0]));
    assert.equal(await readout(), "Distance 111 km");
    await clickAt(page, await screenOf(page, [1, 1]));
    await clickAt(page, await screenOf(page, [0, 1]));
    const first = await screenOf(page, [0, 0]);
    await clickAt(page, [first[0] + 5, first[1] + 5]);
    assert.equal(await readout(), "Area 12,364 km\u00B2 \u00B7 perimeter 445 km");
    assert.equal(
      await page.evaluate(() => window.QuilletMapView.current().measure().points.length),
      4,
      "closing adds no point",
    );

    // Escape with a finished path empties it and goes back to Pan.
    await page.keyboard.press("Escape");
    assert.equal(await shown(page, "map-measure-box"), false);
    assert.equal(await page.evaluate(() => document.getElementById("map-pan").getAttribute("aria-pressed")), "true");
    assert.equal(await page.evaluate(() => window.QuilletMapView.current().mode()), "pan");
    assert.deepEqual(seen.errors, []);
  });

  test("a basemap served by the test draws its tiles under the layers, with its credit, at the same place and scale", async () => {
    const { page, seen } = await session.newPage();
    const tile = Buffer.from(
      await page.evaluate(() => {
        const c = document.createElement("canvas");
        c.width = c.height = 256;
        const g = c.getContext("2d");
        g.fillStyle = "#ff00ff";
        g.fillRect(0, 0, 256, 256);
        return c.toDataURL("image/png").split(",")[1];
      }),
      "base64",
    );
    const asked = [];
    await page.route("**/test-tiles/**", (route) => {
      asked.push(new URL(route.request().url()).pathname);
      return route.fulfill({ status: 200, contentType: "image/png", body: tile });
    });
    // A server that answers no tile, as a map without the network meets it.
    await page.route("**/no-tiles/**", (route) => route.abort("internetdisconnected"));
    await page.evaluate(() =>
      window.CorvMap.BASEMAPS.push(
        {
          id: "test",
          name: "Test tiles",
          url: location.origin + "/test-tiles/{z}/{x}/{y}.png",
          attribution: "Test tiles \u00A9 nobody",
          max: 19,
        },
        {
          id: "offline",
          name: "Offline",
          url: location.origin + "/no-tiles/{z}/{x}/{y}.png",
          attribution: "Offline \u00A9 nobody",
          max: 19,
        },
      ),
    );
    await openThroughEmptyView(page, files.world);
    await openMap(page, 5);
    assert.deepEqual(
      await page.evaluate(() =>
        Array.from(document.querySelectorAll("#basemap-pick option")).map((o) => o.textContent),
      ),
      ["OpenStreetMap", "OpenTopoMap", "Esri World Imagery", "Test tiles", "Offline"],
    );
    const before = await readFacts(page);
    assert.equal(before.Basemap, "none");
    assert.equal(before.CRS, "WGS 84 geodetic (4326)");
    assert.equal(before.Centre, "12.0000, 5.5000");
    assert.equal(before["Visible layers"], "5 / 5");
    assert.match(before.Scale, /^1:\d{1,3}(,\d{3})+$/);
    assert.equal(await shown(page, "map-attribution"), false);

    await page.selectOption("#basemap-pick", "test");
    await page.check("#basemap-on");
    const empty = await screenOf(page, [13, 9.5]);
    await waitForPixel(page, empty, [255, 0, 255], 255);
    await settled(page);
    assert.ok(asked.length > 0 && asked.every((p) => /^\/test-tiles\/\d+\/\d+\/\d+\.png$/.test(p)), asked.join(" "));
    assert.equal(await text(page, "#map-attribution"), "Test tiles \u00A9 nobody");
    assert.ok(
      near((await pixel(page, ...(await screenOf(page, [2, 2])))).slice(0, 3), rgb(PALETTE[4])),
      "the layers lie over the tiles",
    );
    const after = await readFacts(page);
    assert.equal(after.Basemap, "Test tiles");
    assert.equal(after.Centre, before.Centre, "the place stays");
    assert.equal(after.Scale, before.Scale, "the ground scale stays");
    assert.equal(await page.evaluate(() => window.QuilletMapView.current().projection()), "mercator");

    await page.uncheck("#basemap-on");
    await page.waitForFunction(() => document.getElementById("map-attribution").hidden);
    await settled(page);
    assert.deepEqual(await pixel(page, ...empty), [0, 0, 0, 0], "no tiles without a basemap");
    assert.equal((await readFacts(page)).Basemap, "none");
    await screenshot(page, "map-properties.png");

    // Tiles that fail are said once on the map, however many fail, and the word goes
    // with the basemap.
    const NO_TILES = "Offline tiles could not be loaded: the tile server is out of reach or refused them.";
    const noteLines = () =>
      page.evaluate(() => Array.from(document.querySelectorAll("#map-note .map-note-line"), (l) => l.textContent));
    await page.selectOption("#basemap-pick", "offline");
    await page.check("#basemap-on");
    await page.waitForFunction((n) => document.getElementById("map-note").textContent.includes(n), NO_TILES);
    // A closer view asks for other tiles, which fail too.
    const failed = await page.evaluate(() => window.QuilletMapView.current().tilesFailed());
    await page.evaluate(() => window.QuilletMapView.current().zoomBy(2));
    await page.waitForFunction((n) => window.QuilletMapView.current().tilesFailed() >= n + 2, failed);
    assert.deepEqual(
      (await noteLines()).filter((l) => l === NO_TILES),
      [NO_TILES],
    );
    assert.equal(await shown(page, "map-note"), true);
    await screenshot(page, "map-basemap-failed-light.png");
    await setTheme(page, true);
    await screenshot(page, "map-basemap-failed-dark.png");
    await setTheme(page, false);
    await page.selectOption("#basemap-pick", "test");
    await page.waitForFunction(() => document.getElementById("map-attribution").textContent.startsWith("Test tiles"));
    assert.deepEqual(
      (await noteLines()).filter((l) => l === NO_TILES),
      [],
    );
    await page.uncheck("#basemap-on");
    assert.deepEqual(seen.errors, []);
  });

  test("Layer Styling: categories fill the legend from the data, labels are ranked and drawn, a zero width draws no outline", async () => {
    const { page, seen } = await session.newPage();
    await openThroughEmptyView(page, files.world);
    await openMap(page, 5);
    await page.click('.ribbon-tab[data-tab="map"]');
    await page.click("#map-symbology");
    assert.equal(await shown(page, "map-style"), true);
    assert.equal(await shown(page, "properties"), false, "Layer Styling takes the properties panel's place");
    await page.selectOption("#style-layer", "wells");
    await page.waitForFunction(() =>
      Array.from(document.querySelectorAll("#style-labels option")).some((o) => o.textContent === "kind"),
    );
    await page.waitForFunction(
      () => document.querySelector("#style-labels option:nth-child(2)").textContent === "name",
    );
    assert.deepEqual(
      await page.evaluate(() =>
        Array.from(document.querySelectorAll("#style-labels option")).map((o) => o.textContent),
      ),
      ["None", "name", "kind", "fid"],
      "text that is there first, then numbers",
    );

    await page.selectOption("#style-classes", "kind");
    await page.waitForFunction(() => document.querySelectorAll("#map-legend .legend-category").length > 0);
    assert.deepEqual(
      await page.evaluate(() =>
        Array.from(document.querySelectorAll("#map-legend .legend-category")).map((li) => li.textContent),
      ),
      ["spring (2)", "<b>bore</b> (1)", "Other (1)"],
      "values from the file enter the page as text",
    );
    await settled(page);
    assert.ok(
      near(await pixel(page, ...(await screenOf(page, [2, 2]))), [...rgb("#2f8f5b"), 255]),
      "a spring is drawn in the first category colour",
    );
    assert.ok(
      near(await pixel(page, ...(await screenOf(page, [12, 6]))), [...rgb("#9aa0a6"), 255]),
      "a well of no kind is Other",
    );

    await page.selectOption("#style-labels", "name");
    await page.waitForFunction(() => window.QuilletMapView.current().labelled() === 4);
    await page.click("#banner-close");
    await setTheme(page, true);
    await page.click('.ribbon-tab[data-tab="map"]');
    await settled(page);
    await screenshot(page, "map-styling-dark.png");
    await setTheme(page, false);
    await page.click('.ribbon-tab[data-tab="map"]');

    // Parcels drawn with a zero line width and no fill show nothing at their edge.
    await page.selectOption("#style-layer", "parcels");
    const edge = await screenOf(page, [0, 5]);
    await page.fill("#style-opacity", "0");
    await page.locator("#style-opacity").dispatchEvent("input");
    await settled(page);
    assert.ok((await pixel(page, edge[0], edge[1]))[3] > 0, "the outline is drawn at width 1.2");
    await page.fill("#style-width", "0");
    await settled(page);
    assert.equal((await pixel(page, edge[0], edge[1]))[3], 0, "a zero width draws no stroke");
    await page.fill("#style-fill", "#123456");
    assert.equal(
      await page.evaluate(
        () =>
          window.QuilletMapView.current()
            .layers()
            .find((l) => l.name === "parcels").style.fill,
      ),
      "#123456",
    );

    await screenshot(page, "map-styling.png");
    await page.click("#map-symbology");
    assert.equal(await shown(page, "properties"), true, "closing it brings the properties panel back");
    assert.deepEqual(seen.errors, []);
  });

  test("the map refuses colours it cannot check, bounds its zoom and leaves out coordinates that are not finite", async () => {
    const { page, seen } = await session.newPage();
    await openThroughEmptyView(page, files.world);
    await openMap(page, 5);
    const result = await page.evaluate(() => {
      const map = window.QuilletMapView.current();
      const style = () => map.layers().find((l) => l.name === "wells").style;
      const out = {};
      const cases = [
        [{ fill: "red" }, "fill"],
        [{ fill: "#ABCDEF" }, "fill"],
        [{ stroke: "#abc" }, "stroke"],
        [{ stroke: "url(#x)" }, "stroke"],
        [{ width: 20 }, "width"],
        [{ width: -1 }, "width"],
        [{ opacity: "x" }, "opacity"],
        [{ opacity: 2 }, "opacity"],
      ];
      out.styles = cases.map(([change, field]) => {
        map.setStyle("wells", change);
        return style()[field];
      });
      for (let i = 0; i < 3000; i++) map.zoomBy(2);
      const inward = map.view().scale;
      for (let i = 0; i < 6000; i++) map.zoomBy(0.5);
      const outward = map.view().scale;
      out.scales = [inward, outward].map((s) => Number.isFinite(s) && s > 0);
      out.centre = [map.view().cx, map.view().cy].every(Number.isFinite);
      map.setLayers([
        {
          name: "given",
          colour: "javascript:x",
          style: { fill: "#zzzzzz", stroke: "#010203" },
          geometry: {
            features: [
              [
                1,
                [
                  {
                    kind: "line",
                    parts: [
                      [
                        [10, 10],
                        [null, null],
                        [12, 12],
                      ],
                    ],
                  },
                ],
              ],
            ],
            extent: null,
            layer_extent: null,
          },
        },
        {
          name: "empty",
          geometry: { features: [[2, [{ kind: "point", parts: [[[null, 5]]] }]]], extent: null, layer_extent: null },
        },
      ]);
      const layers = map.layers();
      out.layers = layers.map((l) => [l.name, l.colour, l.style.fill, l.style.stroke, l.shapes, l.extent]);
      return out;
    });
    assert.deepEqual(result.styles, ["#8e44ad", "#abcdef", "#8e44ad", "#8e44ad", 12, 0, 0, 1]);
    assert.deepEqual(result.scales, [true, true]);
    assert.equal(result.centre, true);
    assert.deepEqual(result.layers, [
      ["empty", PALETTE[1], PALETTE[1], PALETTE[1], 0, null],
      ["given", PALETTE[0], PALETTE[0], "#010203", 1, [10, 10, 12, 12]],
    ]);
    assert.deepEqual(seen.errors, []);
  });

  test("what cannot be drawn is said in the note, and the rest still draws", async () => {
    const { page, seen } = await session.newPage();
    await openThroughEmptyView(page, files.trouble);
    await openMap(page, 2);
    const note = await text(page, "#map-note");
    assert.match(note, /^ghost: .+ mangled: 2 geometries could not be read\.$/);
    assert.ok(
      near(await pixel(page, ...(await screenOf(page, [1, 1]))), [...rgb(PALETTE[0]), 255]),
      "the readable layer is drawn",
    );
    assert.deepEqual(seen.errors, []);
  });

  test("layers in metres or in units the file does not name: measuring, scale and the basemap say so", async () => {
    const { page, seen } = await session.newPage();
    await openThroughEmptyView(page, files.metric);
    await openMap(page, 1);
    assert.equal(await page.evaluate(() => document.getElementById("basemap-on").disabled), true);
    assert.equal(
      await text(page, "#basemap-why"),
      "A basemap needs layers in degrees. These are in WGS 84 / Pseudo-Mercator, and reprojecting them is not built yet.",
    );
    assert.equal((await readFacts(page)).CRS, "WGS 84 / Pseudo-Mercator (3857)");
    assert.equal((await readFacts(page)).Centre, "500, 500");
    assert.equal(await shown(page, "map-scale"), true);
    await page.click('.ribbon-tab[data-tab="map"]');
    await page.click("#map-measure");
    await clickAt(page, await screenOf(page, [0, 0]));
    await clickAt(page, await screenOf(page, [1000, 500]));
    assert.equal(await text(page, "#map-measure-box"), "Distance 1.12 km");

    const other = await session.newPage();
    await openThroughEmptyView(other.page, files.local);
    await openMap(other.page, 1);
    const facts = await readFacts(other.page);
    assert.equal(facts.CRS, "site grid (990001)");
    assert.equal(facts.Scale, "unknown: the file does not say what its units are");
    assert.equal(await shown(other.page, "map-scale"), false);
    await other.page.click('.ribbon-tab[data-tab="map"]');
    await other.page.click("#map-measure");
    await clickAt(other.page, await screenOf(other.page, [0, 0]));
    await clickAt(other.page, await screenOf(other.page, [50, 0]));
    assert.equal(
      await text(other.page, "#map-measure-box"),
      "This file does not say what its units are, so nothing can be measured.",
    );
    assert.deepEqual(seen.errors.concat(other.seen.errors), []);
  });

  test("a layer cut short is read again by area as the view settles, so zooming in fills it in", async () => {
    const { page, seen } = await session.newPage();
    await openThroughEmptyView(page, files.grid);
    await openMap(page, 1);
    assert.equal(
      await text(page, "#map-note"),
      "grid: the first 50,000 features are drawn, not all of them; the part on screen is read as you move the map.",
    );
    const top = [1.2, 2.0];
    assert.equal(await page.evaluate(() => window.QuilletMapView.current().hitTest(0, 0)), null);
    const missing = await page.evaluate((p) => {
      const map = window.QuilletMapView.current();
      map.fit([1.1, 1.9, 1.3, 2.0]);
      return p;
    }, top);
    await page.waitForFunction((p) => {
      const map = window.QuilletMapView.current();
      const v = map.view();
      const hit = map.hitTest(
        ((p[0] - v.cx) * v.aspect) / v.scale + v.width / 2,
        v.height / 2 - (p[1] - v.cy) / v.scale,
      );
      return hit !== null && map.idle();
    }, missing);
    const shapes = await page.evaluate(() => window.QuilletMapView.current().layers()[0].shapes);
    assert.ok(shapes > 0 && shapes < 50000, `the layer holds the area read: ${shapes}`);
    assert.ok(
      near(await pixel(page, ...(await screenOf(page, top))), [...rgb(PALETTE[0]), 255]),
      "the top row is drawn",
    );
    assert.deepEqual(seen.errors, []);
  });

  test("Map Layers: order, visibility, the pointer's coordinates, and room for the map in a narrow window", async () => {
    const { page, seen } = await session.newPage();
    await openThroughEmptyView(page, files.world);
    await openMap(page, 5);
    await page.click('.ribbon-tab[data-tab="map"]');
    const order = () =>
      page.evaluate(() =>
        window.QuilletMapView.current()
          .layers()
          .map((l) => l.name),
      );
    const enabled = (id) => page.evaluate((i) => !document.getElementById(i).disabled, id);
    assert.deepEqual(
      [await enabled("map-layer-up"), await enabled("map-layer-down")],
      [false, false],
      "no layer chosen",
    );
    await page.locator("#map-layer-list .map-layer", { hasText: "wells" }).click();
    assert.deepEqual([await enabled("map-layer-up"), await enabled("map-layer-down")], [false, true], "the top layer");
    await page.click("#map-layer-down");
    assert.deepEqual((await order()).slice(0, 2), ["sites", "wells"]);
    await page.locator("#map-layer-list .map-layer", { hasText: "parcels" }).click();
    await page.click("#map-layer-up");
    await page.click("#map-layer-up");
    await page.click("#map-layer-up");
    assert.deepEqual(await order(), ["parcels", "sites", "wells", "roads", 'odd "quote" <b>layer</b>']);
    assert.equal(await enabled("map-layer-up"), false);
    await settled(page);
    const well = await screenOf(page, [8, 8]);
    // The parcel's fill at 35 per cent now lies over the well's purple.
    const over = [0, 1, 2].map((i) => Math.round(0.35 * rgb(PALETTE[1])[i] + 0.65 * rgb(PALETTE[4])[i]));
    assert.ok(
      near(await pixel(page, ...well), [...over, 255]),
      `the parcel lies over the well: ${await pixel(page, ...well)}`,
    );

    // Zoom to Layer fits the chosen layer: the road runs along y = 11 from x 0 to 24.
    await page.locator("#map-layer-list .map-layer", { hasText: "roads" }).click();
    await page.click("#map-zoom-layer");
    await settled(page);
    assert.equal((await readFacts(page)).Centre, "12.0000, 11.0000");
    await page.click("#map-ctl-home");
    await settled(page);
    assert.equal((await readFacts(page)).Centre, "12.0000, 5.5000");

    // Hiding a layer takes it off the map and out of the legend.
    await page.locator("#map-layer-list .map-layer", { hasText: "parcels" }).locator("input").click();
    await settled(page);
    assert.ok(near(await pixel(page, ...well), [...rgb(PALETTE[4]), 255]));
    assert.equal((await readFacts(page))["Visible layers"], "4 / 5");
    assert.equal(await page.locator("#map-legend li", { hasText: "parcels" }).count(), 0);

    const box = await canvasBox(page);
    const point = await screenOf(page, [3, 4]);
    await page.mouse.move(box.x + point[0], box.y + point[1]);
    assert.match(
      await text(page, "#map-coords"),
      /^(2\.99\d{3}|3\.00\d{3}), (3\.99\d{3}|4\.00\d{3}) {2}\(WGS 84 geodetic\)$/,
    );

    // Narrow: Map Layers floats over the map; narrower: the navigator folds to its rail.
    const classes = () =>
      page.evaluate(() => [
        document.getElementById("map-view").classList.contains("float-layers"),
        document.getElementById("workspace").classList.contains("nav-rail"),
      ]);
    assert.deepEqual(await classes(), [false, false]);
    await page.setViewportSize({ width: 1100, height: 800 });
    await page.waitForFunction(() => document.getElementById("map-view").classList.contains("float-layers"));
    assert.deepEqual(await classes(), [true, false]);
    await page.setViewportSize({ width: 900, height: 800 });
    await page.waitForFunction(() => document.getElementById("workspace").classList.contains("nav-rail"));
    assert.equal(await shown(page, "objects-rail"), true);
    await page.click("#objects-rail");
    assert.equal(await page.evaluate(() => document.getElementById("workspace").classList.contains("nav-open")), true);
    await screenshot(page, "map-narrow-rail.png");
    await page.keyboard.press("Escape");
    assert.equal(await page.evaluate(() => document.getElementById("workspace").classList.contains("nav-open")), false);
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.waitForFunction(
      () =>
        !document.getElementById("workspace").classList.contains("nav-rail") &&
        !document.getElementById("map-view").classList.contains("float-layers"),
    );
    assert.deepEqual(seen.errors, []);
  });

  test("two geometry columns of one table are two layers the map tells apart", async () => {
    const { page, seen } = await session.newPage();
    await openThroughEmptyView(page, files.twice);
    await openMap(page, 2);
    const layers = await page.evaluate(() =>
      window.QuilletMapView.current()
        .layers()
        .map((l) => [l.name, l.extent]),
    );
    assert.deepEqual(layers, [
      ["sites.outline", [1, 1, 1, 1]],
      ["sites.geom", [3, 2, 3, 2]],
    ]);
    assert.ok(near(await pixel(page, ...(await screenOf(page, [1, 1]))), [...rgb(PALETTE[1]), 255]));
    assert.ok(near(await pixel(page, ...(await screenOf(page, [3, 2]))), [...rgb(PALETTE[0]), 255]));
    assert.deepEqual(seen.errors, []);
  });

  test("the wheel zooms about the pointer, a double-click zooms in by 2, and Ctrl with the wheel zooms the map, not the page", async () => {
    const { page, seen } = await session.newPage();
    await openThroughEmptyView(page, files.world);
    await openMap(page, 5);
    const scale = () => page.evaluate(() => window.QuilletMapView.current().view().scale);
    const box = await canvasBox(page);
    const well = await screenOf(page, [8, 8]);
    const cases = [
      ["wheel", async () => page.mouse.wheel(0, -100), 1.2],
      [
        "ctrl-wheel",
        async () => {
          await page.keyboard.down("Control");
          await page.mouse.wheel(0, 100);
          await page.keyboard.up("Control");
        },
        1 / 1.2,
      ],
      ["double-click", async () => page.mouse.dblclick(box.x + well[0], box.y + well[1]), 2],
    ];
    for (const [name, act, factor] of cases) {
      await page.mouse.move(box.x + well[0], box.y + well[1]);
      const before = await scale();
      await act();
      await page.waitForFunction((b) => window.QuilletMapView.current().view().scale !== b, before);
      await settled(page);
      const after = await scale();
      assert.ok(Math.abs(before / after - factor) < 1e-9, `${name}: ${before / after}`);
      // Wheel events carry whole pixels, so the point under the pointer can drift by a fraction of one.
      assert.ok(near(await screenOf(page, [8, 8]), well, 1), `${name} keeps the point under the pointer`);
    }
    assert.equal(await page.evaluate(() => window.visualViewport.scale), 1, "the page itself is not zoomed");
    assert.deepEqual(seen.errors, []);
  });

  test("a file opened while the map reads another draws none of the first file's layers; closing empties the map", async () => {
    const { page, seen } = await session.newPage();
    const held = [];
    let inFlight = 0;
    page.on("request", (r) => {
      if (r.url().includes("/ipc/")) inFlight += 1;
    });
    page.on("requestfinished", (r) => {
      if (r.url().includes("/ipc/")) inFlight -= 1;
    });
    let release = false;
    await page.route("**/ipc/read_layer", (route) => (release ? route.continue() : held.push(route)));
    await openThroughEmptyView(page, files.world);
    await page.click('#doc-tabs .doc-tab:has-text("Map")');
    await page.waitForFunction(() => document.getElementById("map-note").textContent === "Reading the layers...");
    while (held.length === 0) await new Promise((resolve) => setImmediate(resolve));
    await openThroughFilePage(page, files.trouble);
    release = true;
    for (const route of held) await route.continue();
    await openMap(page, 2);
    // The first file's reading, answered late, stops at its first answer.
    await page.waitForFunction(() => window.QuilletMapView.current().idle());
    while (inFlight > 0) await new Promise((resolve) => setTimeout(resolve, 20));
    assert.deepEqual(
      await page.evaluate(() =>
        window.QuilletMapView.current()
          .layers()
          .map((l) => l.name),
      ),
      ["mangled", "fine"],
    );

    await page.click('.ribbon-tab[data-tab="file"]');
    await page.click("#cmd-close");
    await page.waitForFunction(() => !document.getElementById("no-db").hidden);
    assert.equal(await shown(page, "map-view"), false);
    assert.deepEqual(await page.evaluate(() => window.QuilletMapView.current().layers()), []);
    assert.equal(await page.evaluate(() => document.getElementById("map-pan").disabled), true);
    assert.deepEqual(seen.errors, []);
  });
});
