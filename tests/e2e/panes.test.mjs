// Resizable panes on their own, in Chromium: remembered widths, limits, the
// keyboard, the double click and the mouse, read back from the page.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";
import http from "node:http";
import { launchBrowser } from "./support/browser.mjs";

const panes = fileURLToPath(new URL("../../ui/shell/panes.js", import.meta.url));

describe("resizable panes", () => {
  let browser;
  let page;
  let server;

  before(async () => {
    // Local storage needs a real origin: a blank page served on the loopback.
    server = http.createServer((_, response) => {
      response.setHeader("Content-Type", "text/html");
      response.end(
        '<div style="display:flex"><div id="left" style="width:var(--left,268px)"></div>' +
          '<div id="handle" style="width:6px;height:300px"></div><div id="right" style="width:var(--right,280px)"></div></div>',
      );
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    browser = await launchBrowser();
    page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.addScriptTag({ path: panes });
  });

  after(async () => {
    await browser?.close();
    server?.close();
  });

  // Sets up one handle afresh with what storage holds; answers the width applied.
  const mount = (stored, edge = "start") =>
    page.evaluate(
      ([s, e]) => {
        if (window.pane) window.pane.destroy();
        localStorage.clear();
        if (s !== null) localStorage.setItem("corvane.pane.test", s);
        const options =
          e === "start"
            ? {
                handle: document.getElementById("handle"),
                variable: "--left",
                key: "test",
                min: 180,
                max: 560,
                initial: 268,
              }
            : {
                handle: document.getElementById("handle"),
                variable: "--right",
                key: "test",
                min: 220,
                max: 600,
                initial: 280,
                edge: "end",
              };
        window.pane = window.Panes.resizable(options);
        return window.pane.width();
      },
      [stored, edge],
    );

  const state = () =>
    page.evaluate(() => ({
      left: document.documentElement.style.getPropertyValue("--left"),
      right: document.documentElement.style.getPropertyValue("--right"),
      stored: localStorage.getItem("corvane.pane.test"),
      now: document.getElementById("handle").getAttribute("aria-valuenow"),
    }));

  test("a remembered width is read, clamped when applied, and nonsense counts as none", async () => {
    const cases = [
      [null, 268, "268px"],
      ["300", 300, "300px"],
      ["900", 560, "560px"],
      ["12", 180, "180px"],
      ["250.6px", 250.6, "250.6px"],
      ["wide", 268, "268px"],
      ["", 268, "268px"],
      ["Infinity", 268, "268px"],
    ];
    for (const [stored, width, property] of cases) {
      assert.equal(await mount(stored), width, String(stored));
      const seen = await state();
      assert.equal(seen.left, property, String(stored));
      assert.equal(seen.stored, stored, "applying does not rewrite what is stored");
    }
    const handle = await page.evaluate(() => {
      const h = document.getElementById("handle");
      return ["role", "aria-orientation", "aria-valuemin", "aria-valuemax", "tabindex", "aria-label"].map((a) =>
        h.getAttribute(a),
      );
    });
    assert.deepEqual(handle, ["separator", "vertical", "180", "560", "0", "Resize panel"]);
  });

  test("keys move the width by steps, to the limits, and back to the start, and remember it", async () => {
    const cases = [
      { edge: "start", keys: ["ArrowRight"], width: "284px", stored: "284" },
      { edge: "start", keys: ["ArrowLeft", "ArrowLeft"], width: "236px", stored: "236" },
      { edge: "start", keys: ["Shift+ArrowRight"], width: "316px", stored: "316" },
      { edge: "start", keys: ["End"], width: "560px", stored: "560" },
      { edge: "start", keys: ["Home", "ArrowLeft"], width: "180px", stored: "180" },
      { edge: "end", keys: ["Shift+ArrowRight"], width: "232px", stored: "232" },
      { edge: "end", keys: ["Shift+ArrowRight", "Home"], width: "220px", stored: "220" },
      { edge: "end", keys: ["ArrowLeft"], width: "296px", stored: "296" },
      { edge: "end", keys: ["End", "Enter"], width: "280px", stored: "280" },
      { edge: "start", keys: ["ArrowUp"], width: "268px", stored: null },
    ];
    for (const { edge, keys, width, stored } of cases) {
      await mount(null, edge);
      await page.focus("#handle");
      for (const key of keys) await page.keyboard.press(key);
      const seen = await state();
      assert.deepEqual(
        [edge === "start" ? seen.left : seen.right, seen.stored],
        [width, stored],
        `${edge}: ${keys.join(", ")}`,
      );
    }
  });

  test("a drag remembers once at the end; a double click forgets; the right button does nothing", async () => {
    await mount("300");
    const box = await page.locator("#handle").boundingBox();
    await page.mouse.move(box.x + 3, box.y + 50);
    await page.mouse.down();
    await page.mouse.move(box.x + 43, box.y + 50, { steps: 3 });
    const during = await state();
    assert.deepEqual([during.left, during.stored], ["340px", "300"], "nothing is stored mid-drag");
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("pane-resizing")), true);
    await page.mouse.up();
    assert.deepEqual([(await state()).left, (await state()).stored], ["340px", "340"]);
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("pane-resizing")), false);

    await page.mouse.move(box.x + 3, box.y + 50);
    await page.mouse.down({ button: "right" });
    await page.mouse.move(box.x + 103, box.y + 50, { steps: 3 });
    await page.mouse.up({ button: "right" });
    assert.equal((await state()).left, "340px");

    await page.dblclick("#handle");
    assert.deepEqual([(await state()).left, (await state()).stored], ["268px", null]);
    assert.equal(await page.evaluate(() => window.Panes.remembered("test")), null);
    assert.equal(await page.evaluate(() => window.Panes.resizable({})), null);
  });
});
