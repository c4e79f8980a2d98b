// Page map benchmark: a layer of points and a layer of polygons, drawn by the page.
//
// Run after building quillet and the layer generator (not part of the test run):
//   QUILLET_BIN=build/main/app/quillet LAYERS_GEN=build/main/bench/layers_gen \
//     node bench/page_map.bench.mjs [rounds] [polygons] [points]
//
// It writes a GeoPackage with layers_gen (100,000 polygons and 1,000,000 points by
// default), starts `quillet --serve --scripted-dialogs` and opens the file in Debian's
// Chromium. Each round opens the file again and times, inside the page:
// - the read_layer calls alone for both layers (the reference), made through the page
//   API on an id of the bench's own;
// - from the click on the Map tab to the end of the first full drawing of both layers;
// - one full redraw, and one pan frame (the moving picture during a drag): the work
//   done in the animation frame, from the frame's start to a callback queued after
//   the map's own;
// - categories of the points by a column: from the choice to the legend, and the
//   longest gap between animation frames meanwhile (how long the page stood still).
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { median, runPageBench } from "./support/page_bench.mjs";

const ROUNDS = Number(process.argv[2]) || 5;
const POLYGONS = Number(process.argv[3]) || 100000;
const POINTS = Number(process.argv[4]) || 1000000;
const generator = process.env.LAYERS_GEN || "build/main/bench/layers_gen";

async function main() {
  await runPageBench(async ({ quillet, openPage }) => {
    const path = join(quillet.home, "layers.gpkg");
    console.log(
      execFileSync(generator, [path, String(POLYGONS), String(POINTS)])
        .toString()
        .trim(),
    );
    const page = await openPage();
    // Calls to the back end in flight: each round starts when the last one is quiet, so
    // that the previous round's reads by area do not stand in the queue before it.
    let inFlight = 0;
    const ipc = (request) => request.url().includes("/ipc/");
    page.on("request", (request) => {
      if (ipc(request)) inFlight += 1;
    });
    page.on("requestfinished", (request) => {
      if (ipc(request)) inFlight -= 1;
    });
    page.on("requestfailed", (request) => {
      if (ipc(request)) inFlight -= 1;
    });
    const quiet = async () => {
      for (let still = 0; still < 10;) {
        await new Promise((resolve) => setTimeout(resolve, 50));
        still = inFlight === 0 ? still + 1 : 0;
      }
    };
    const queue = (p) =>
      page.evaluate((q) => fetch("/test/dialog", { method: "POST", body: JSON.stringify({ path: q }) }), p);

    const benchId = await page.evaluate(async (p) => {
      await fetch("/test/dialog", { method: "POST", body: JSON.stringify({ path: p }) });
      const chosen = await window.__DESKTOP__.invoke("pick_database", {});
      await window.__DESKTOP__.invoke("open_database", { id: chosen.id, editing: false });
      return chosen.id;
    }, path);

    const readAlone = () =>
      page.evaluate(async (id) => {
        const start = performance.now();
        let vertices = 0;
        for (const layer of ["points", "polygons"]) {
          const answer = await window.__DESKTOP__.invoke("read_layer", { id, layer });
          for (const [, shapes] of answer.features)
            for (const s of shapes) for (const p of s.parts) vertices += p.length;
        }
        return { ms: performance.now() - start, vertices };
      }, benchId);

    const openAndDraw = () =>
      page.evaluate(
        () =>
          new Promise((resolve, reject) => {
            const tab = Array.from(document.querySelectorAll("#doc-tabs .doc-tab")).find((t) =>
              t.textContent.includes("Map"),
            );
            if (!tab) return reject(new Error("no Map tab"));
            const start = performance.now();
            tab.click();
            const look = () => {
              const map = window.QuilletMapView.current();
              if (
                map &&
                map.layers().length === 2 &&
                map.idle() &&
                map.view().drawn > 0 &&
                document.getElementById("map-note").textContent !== "Reading the layers..."
              ) {
                resolve(performance.now() - start);
              } else {
                setTimeout(look, 1);
              }
            };
            look();
          }),
      );

    // The work of the frame that runs the map's drawing.
    const frameWork = (what) =>
      page.evaluate(
        (w) =>
          new Promise((resolve) => {
            const map = window.QuilletMapView.current();
            if (w === "pan") map.panBy(3, 2);
            else map.redraw();
            requestAnimationFrame((frameStart) => resolve(performance.now() - frameStart));
          }),
        what,
      );

    // The panel is opened first and left to settle (its room changes the view, which
    // reads the cut-short layers again by area), so that only the categories are timed.
    const openStyling = async () => {
      await page.evaluate(() => {
        if (document.getElementById("map-style").hidden) document.getElementById("map-symbology").click();
        const layer = document.getElementById("style-layer");
        layer.value = "points";
        layer.dispatchEvent(new Event("change"));
      });
      await page.waitForFunction(() => window.QuilletMapView.current().idle());
      await new Promise((resolve) => setTimeout(resolve, 3000));
    };

    const classes = () =>
      page.evaluate(
        () =>
          new Promise((resolve) => {
            let longest = 0;
            let last = performance.now();
            let running = true;
            const tick = (now) => {
              longest = Math.max(longest, now - last);
              last = now;
              if (running) requestAnimationFrame(tick);
            };
            requestAnimationFrame(tick);
            const start = performance.now();
            const pick = document.getElementById("style-classes");
            pick.value = "name";
            pick.dispatchEvent(new Event("change"));
            const look = () => {
              if (document.querySelectorAll("#map-legend .legend-category").length > 0) {
                running = false;
                resolve({ ms: performance.now() - start, longest });
              } else {
                setTimeout(look, 1);
              }
            };
            look();
          }),
      );

    const read = [],
      first = [],
      pan = [],
      full = [],
      cat = [],
      still = [];
    let vertices = 0;
    for (let i = 0; i < ROUNDS; i++) {
      await queue(path);
      await page.click('.ribbon-tab[data-tab="file"]');
      await page.click("#cmd-open");
      await page.waitForFunction(
        () =>
          !document.getElementById("db-head").hidden &&
          Array.from(document.querySelectorAll("#doc-tabs .doc-tab")).some((t) => t.textContent.includes("Map")),
      );
      await quiet();
      const reference = await readAlone();
      read.push(reference.ms);
      await quiet();
      first.push(await openAndDraw());
      await page.evaluate(() => window.QuilletMapView.current().view().drawn);
      for (let k = 0; k < 5; k++) pan.push(await frameWork("pan"));
      await page.waitForFunction(() => window.QuilletMapView.current().idle());
      for (let k = 0; k < 3; k++) full.push(await frameWork("full"));
      vertices = reference.vertices;
      await openStyling();
      const c = await classes();
      cat.push(c.ms);
      still.push(c.longest);
      await page.evaluate(() => {
        const pick = document.getElementById("style-classes");
        pick.value = "";
        pick.dispatchEvent(new Event("change"));
        document.getElementById("map-symbology").click();
      });
    }
    const r = median(read);
    const line = (label, list, ratio) => {
      const m = median(list);
      console.log(
        `  ${label.padEnd(38)} median ${m.toFixed(1).padStart(8)} ms  (min ${Math.min(...list).toFixed(1)}, ` +
          `max ${Math.max(...list).toFixed(1)})` +
          (ratio ? `  ratio to the reads ${(m / r).toFixed(2)}` : ""),
      );
    };
    console.log(
      `page map: ${ROUNDS} rounds, ${POLYGONS} polygons and ${POINTS} points; the first reads hold ${vertices} vertices`,
    );
    line("read_layer calls alone (both layers)", read);
    line("Map tab to the first full drawing", first, true);
    line("one pan frame (moving picture)", pan);
    line("one full redraw", full);
    line("categories of the points to the legend", cat);
    line("longest frame gap meanwhile", still);
  });
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
