// The map's rules that need no page, run in Node: the wheel and pinch zoom's
// factors and its handling of events, and the map view's ground arithmetic,
// scale bar and categories, each script loaded as the page loads it.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { runInThisContext } from "node:vm";

for (const file of ["common.js", "values.js", "shell/wheel-zoom.js", "mapview.js"]) {
  runInThisContext(readFileSync(new URL("../../ui/" + file, import.meta.url), "utf8"), { filename: file });
}
const W = globalThis.CorvWheelZoom;
const M = globalThis.QuilletMapView.pure;
const V = globalThis.QuilletValues;

const close = (a, b, digits = 9) => assert.ok(Math.abs(a - b) < 10 ** -digits, `${a} is not ${b}`);

// A wheel event as the engine gives it, recording what was done to it.
function wheel(fields) {
  const event = { deltaY: 0, deltaMode: 0, ctrlKey: false, metaKey: false, clientX: 10, clientY: 20, ...fields };
  event.prevented = false;
  event.stopped = false;
  event.preventDefault = () => (event.prevented = true);
  event.stopPropagation = () => (event.stopped = true);
  return event;
}

// A target that keeps its one wheel listener so a test can fire events at it.
function target() {
  const t = { listeners: [] };
  t.addEventListener = (type, listener, options) => t.listeners.push({ type, listener, options });
  t.removeEventListener = (type, listener) => (t.listeners = t.listeners.filter((l) => l.listener !== listener));
  t.fire = (event) => t.listeners.forEach((l) => l.listener(event));
  return t;
}

describe("wheel and pinch zoom", () => {
  test("the factor of one event", () => {
    const cases = [
      [{ deltaY: 0 }, 1.1, 1],
      [{ deltaY: -100 }, 1.1, 1.1],
      [{ deltaY: 100 }, 1.2, 1 / 1.2],
      [{ deltaY: -2 }, 1.1, Math.exp(0.02)],
      [{ deltaY: -8 }, 1.1, Math.exp(0.08)],
      [{ deltaY: -3, deltaMode: 1 }, 1.1, 1.1 ** 0.48],
      [{ deltaY: -4000 }, 1.1, 1.1 ** 3],
      [{ deltaY: 49 }, 1.1, Math.exp(-0.49)],
      [{ deltaY: 50 }, 1.1, 1.1 ** -0.5],
      [{ deltaY: -1, deltaMode: 2 }, 1.1, 1.1 ** 3],
      [{ deltaY: -100 }, 0.9, 1.1],
    ];
    for (const [fields, notch, factor] of cases) close(W.factorFor(wheel(fields), notch), factor);
    // A pinch out and back in lands where it began.
    close(W.factorFor(wheel({ deltaY: -8 }), 1.1) * W.factorFor(wheel({ deltaY: 8 }), 1.1), 1, 12);
  });

  test("only Ctrl, or Cmd on a Mac, makes a zoom gesture", () => {
    const cases = [
      [{ ctrlKey: true }, false, true],
      [{ metaKey: true }, true, true],
      [{ metaKey: true }, false, false],
      [{}, true, false],
    ];
    for (const [fields, mac, wanted] of cases)
      assert.equal(W.wants(wheel(fields), mac), wanted, JSON.stringify(fields));
  });

  test("a value zoom is held to its range and calls nothing at the bound; a plain wheel is left alone", () => {
    const t = target();
    let value = 2.45;
    const sets = [];
    W.attach({ target: t, isMac: false, get: () => value, set: (v) => sets.push((value = v)), min: 0.5, max: 2.5 });
    assert.equal(t.listeners[0].options.capture, true);
    assert.equal(t.listeners[0].options.passive, false);
    const plain = wheel({ deltaY: -300 });
    t.fire(plain);
    assert.deepEqual([plain.prevented, sets], [false, []]);
    t.fire(wheel({ deltaY: -300, ctrlKey: true }));
    assert.deepEqual(sets, [2.5]);
    const further = wheel({ deltaY: -100, ctrlKey: true });
    t.fire(further);
    assert.deepEqual(sets, [2.5], "no call at the bound");
    assert.equal(further.prevented, true, "the engine's page zoom stays stopped");
  });

  test("a factor zoom gets the factor and the pointer unchanged; a declining application still stops the engine", () => {
    const t = target();
    const seen = [];
    let allow = true;
    const zoom = W.attach({
      target: t,
      isMac: false,
      notch: 1.2,
      enabled: () => allow,
      zoomBy: (k, at) => seen.push([k, at]),
    });
    const event = wheel({ deltaY: -100, ctrlKey: true, clientX: 33, clientY: 44 });
    t.fire(event);
    assert.deepEqual(seen, [[1.2, { clientX: 33, clientY: 44 }]]);
    assert.equal(event.stopped, true);
    allow = false;
    const declined = wheel({ deltaY: -100, ctrlKey: true });
    t.fire(declined);
    assert.deepEqual([seen.length, declined.prevented, declined.stopped], [1, true, false]);
    zoom.detach();
    assert.equal(t.listeners.length, 0);
  });

  test("with a scroller, the content point under the pointer stays under it", () => {
    const t = target();
    let value = 1;
    const scroller = { scrollLeft: 100, scrollTop: 50, getBoundingClientRect: () => ({ left: 10, top: 20 }) };
    W.attach({ target: t, isMac: false, get: () => value, set: (v) => (value = v), scroller: () => scroller });
    t.fire(wheel({ deltaY: -100, ctrlKey: true, clientX: 110, clientY: 120 }));
    // The point 200, 150 of the content at scale 1 is 220, 165 at 1.1: still 100, 100 into the scroller.
    close(scroller.scrollLeft, 200 * 1.1 - 100);
    close(scroller.scrollTop, 150 * 1.1 - 100);
  });
});

describe("the map's ground arithmetic", () => {
  test("the scale bar is a round distance near 100 pixels", () => {
    const cases = [
      [3.7, "200 m", 54],
      [10, "1 km", 100],
      [0.0037, "0.2 m", 54],
      [1, "100 m", 100],
      [25000, "2,000 km", 80],
    ];
    for (const [m, label, pixels] of cases) {
      const bar = M.scaleBar(m);
      assert.deepEqual([bar.label, bar.pixels], [label, pixels], String(m));
    }
    assert.equal(Math.round(1 / globalThis.QuilletMapView.METRES_PER_CSS_PIXEL), 3780);
  });

  test("distances and areas on the sphere and in the plane", () => {
    const square = [
      [0, 0],
      [1, 0],
      [1, 1],
      [0, 1],
    ];
    assert.equal(M.lengthText(M.segmentMetres([0, 0], [1, 0], "degree")), "111 km");
    assert.equal(M.areaText(M.areaSquareMetres(square, "degree")), "12,364 km\u00B2");
    const cases = [
      [M.lengthText(999.4), "999 m"],
      [M.lengthText(1000), "1.00 km"],
      [M.lengthText(99999), "100.00 km"],
      [M.lengthText(123456), "123 km"],
      [M.areaText(999999), "999,999 m\u00B2"],
      [M.areaText(2.5e6), "2.50 km\u00B2"],
      [M.areaText(3e8), "300 km\u00B2"],
      [M.segmentMetres([0, 0], [3, 4], "US survey foot"), (5 * 1200) / 3937],
      [
        M.areaSquareMetres(
          [
            [0, 0],
            [10, 0],
            [10, 10],
            [0, 10],
          ],
          "foot",
        ),
        100 * 0.3048 ** 2,
      ],
      [M.metresPerUnit("feet"), null],
      [M.metresPerUnit(null), null],
    ];
    for (const [actual, expected] of cases) {
      if (typeof expected === "number") close(actual, expected);
      else assert.equal(actual, expected);
    }
  });

  test("categories: commonest first, ties by text, eleven colours and Other", () => {
    const int = (value) => ({ type: "Integer", value });
    const text = (value) => ({ type: "Text", value });
    const twelve = Array.from({ length: 12 }, (_, i) => [i + 1, text("v" + String(i).padStart(2, "0"))]);
    const made = M.categorize(twelve, V.display);
    assert.equal(made.categories.length, 12);
    assert.deepEqual(made.categories.at(-1), { value: "Other", colour: "#9aa0a6", count: 1 });
    assert.equal(made.classes.get("12"), undefined, "the twelfth value is drawn as Other");
    const mixed = M.categorize(
      [
        [1, text("b")],
        [2, text("a")],
        [3, { type: "Null" }],
        [4, { type: "Real", value: 3 }],
        [5, int(3)],
        [6, text("b")],
        ["9007199254740993", text("a")],
      ],
      V.display,
    );
    assert.deepEqual(
      mixed.categories.map((c) => [c.value, c.count]),
      [
        ["a", 2],
        ["b", 2],
        ["3", 1],
        ["3.0", 1],
        ["Other", 1],
      ],
    );
    assert.equal(mixed.classes.get("9007199254740993"), mixed.categories[0].colour);
  });
});
