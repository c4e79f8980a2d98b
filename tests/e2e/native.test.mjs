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
});
