// The real window under a virtual display, driven through WebKitWebDriver: the
// embedded page loads on its own scheme, a command makes the round trip through
// the bridge, and an inline script is blocked.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { artifactPath } from "./support/browser.mjs";
import { startWindowSession } from "./support/webdriver.mjs";

describe("native window", () => {
  let window;
  before(async () => {
    window = await startWindowSession();
  });
  after(async () => {
    await window?.stop();
  });

  const run = (script) => window.run(script);

  test("the window shows the embedded page and answers a command", async () => {
    assert.equal(await window.request("GET", "/url"), "quillet://localhost/index.html");
    assert.equal(await window.request("GET", "/title"), "Quillet");
    const result = await run(`
      const done = arguments[arguments.length - 1];
      const wait = () => document.getElementById("status-text").textContent === "Ready"
        ? window.__DESKTOP__.invoke("read_rows", {}).catch((e) => e).then((error) =>
            window.__DESKTOP__.invoke("titlebar_default", {}).then((value) => done({ value, error })))
        : setTimeout(wait, 50);
      wait();`);
    assert.deepEqual(result, {
      value: true,
      error: "invalid args `id` for command `read_rows`: command read_rows missing required key id",
    });
    const png = await window.request("GET", "/screenshot");
    writeFileSync(artifactPath("native-window.png"), Buffer.from(png, "base64"));
  });

  test("a reload keeps the page's local storage", async () => {
    await run(`const done = arguments[arguments.length - 1];
      localStorage.setItem("quillet.test", "kept"); done(null);`);
    await window.request("POST", "/refresh", {});
    const value = await run(`const done = arguments[arguments.length - 1];
      done(localStorage.getItem("quillet.test"));`);
    assert.equal(value, "kept");
  });

  test("an inline script is blocked and outside operations are refused", async () => {
    const result = await run(`
      const done = arguments[arguments.length - 1];
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true;";
      document.body.append(script);
      setTimeout(() => window.__DESKTOP__.invoke("plugin:window|show", {}).catch((e) => e)
        .then((refused) => window.__DESKTOP__.window.isMaximized()
          .then((maximized) => done({ ran: window.__inlineRan === true, refused, maximized }))), 50);`);
    assert.deepEqual(result, {
      ran: false,
      refused: "plugin:window|show is not allowed for the window main",
      maximized: false,
    });
  });

  test("an open More menu keeps its titles aside, so the web view's tooltips cannot cover its items, through a layout", async () => {
    const result = await run(`
      const done = arguments[arguments.length - 1];
      const titled = (more) => more.querySelectorAll("[title]").length;
      const kept = (more) => more.querySelectorAll("[data-more-title]").length;
      const later = (check, then) => (check() ? then() : setTimeout(() => later(check, then), 20));
      document.documentElement.style.width = "520px";
      window.RibbonFit.layout();
      const more = Array.from(document.querySelectorAll(".ribbon-panel details.group-more"))
        .find((d) => !d.hidden && d.getClientRects().length > 0);
      if (!more) {
        done({ error: "no More menu at 520 pixels" });
      } else {
        const before = titled(more);
        more.querySelector("summary").click();
        later(() => more.open && kept(more) > 0, () => {
          // A layout while the menu is open (the window resized) takes its items out
          // and sheds them again, and names the menu's button anew.
          window.RibbonFit.layout();
          const open = { titled: titled(more), kept: kept(more) };
          more.open = false;
          later(() => kept(more) === 0, () => {
            const closed = titled(more);
            document.documentElement.style.width = "";
            window.RibbonFit.layout();
            done({ before, open, closed });
          });
        });
      }`);
    assert.equal(result.error, undefined, result.error);
    assert.ok(result.before > 1, JSON.stringify(result));
    assert.deepEqual(result.open, { titled: 0, kept: result.before });
    assert.equal(result.closed, result.before, "closed, the titles are back");
  });
});
