// The real window under a virtual display: a GeoPackage chosen in GTK's own file
// dialog opens, and its Map tab draws the layers in WebKitGTK's canvas.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { artifactPath } from "./support/browser.mjs";
import { startTypist } from "./support/typist.mjs";
import { startWindowSession, whenReady } from "./support/webdriver.mjs";
import { makeWorld } from "./support/geopackages.mjs";

describe("native window: the map", () => {
  let window;
  before(async () => {
    window = await startWindowSession(({ home }) => makeWorld(home));
  });
  after(async () => {
    await window?.stop();
  });

  const when = (ready, answer) =>
    whenReady(window, ready, answer, `{ note: (document.getElementById("map-note") || {}).textContent }`);

  test("a GeoPackage opened in the window shows its layers on the map", async () => {
    await when(`document.getElementById("status-text").textContent === "Ready"`, `true`);
    const typing = startTypist("world.gpkg", window.environment.env);
    await typing.ready;
    await window.run(`const done = arguments[arguments.length - 1];
      document.getElementById("no-db-open").click(); done(null);`);
    const typed = await typing.done;
    assert.equal(typed.code, 0, typed.lines.join(" "));

    const tab = await when(
      `document.querySelector("#doc-tabs .doc-tab:last-child .doc-tab-name")`,
      `document.querySelector("#doc-tabs .doc-tab:last-child .doc-tab-name").textContent`,
    );
    assert.equal(tab, "Map");
    await window.run(`const done = arguments[arguments.length - 1];
      document.querySelector("#doc-tabs .doc-tab:last-child").click(); done(null);`);
    const drawn = await when(
      `window.QuilletMapView.current() && window.QuilletMapView.current().layers().length === 5 &&
        window.QuilletMapView.current().idle() && window.QuilletMapView.current().view().drawn > 0`,
      `(() => {
      const map = window.QuilletMapView.current();
      const v = map.view();
      // Well A at 2, 2 lies where the view puts it, in its layer's colour.
      const x = (2 - v.cx) * v.aspect / v.scale + v.width / 2;
      const y = v.height / 2 - (2 - v.cy) / v.scale;
      const dpr = window.devicePixelRatio || 1;
      const canvas = document.querySelector(".map-canvas");
      return { drawn: v.drawn, pixel: Array.from(canvas.getContext("2d").getImageData(Math.round(x * dpr), Math.round(y * dpr), 1, 1).data),
        layers: Array.from(document.querySelectorAll("#map-layer-list .map-layer-name")).map((n) => n.textContent) };
    })()`,
    );
    assert.equal(drawn.timedOut, undefined, JSON.stringify(drawn));
    assert.deepEqual(drawn.layers, ["wells", "sites", "roads", "parcels", 'odd "quote" <b>layer</b>']);
    assert.equal(drawn.drawn, 10);
    assert.deepEqual(drawn.pixel, [0x8e, 0x44, 0xad, 255]);
    const png = await window.request("GET", "/screenshot");
    writeFileSync(artifactPath("native-map.png"), Buffer.from(png, "base64"));
  });
});
