// The real window under a virtual display, driven through WebKitWebDriver: the
// embedded page loads on its own scheme, a command makes the round trip through
// the bridge, and an inline script is blocked.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import net from "node:net";
import { artifactPath } from "./support/browser.mjs";
import { binary, isolatedEnvironment } from "./support/quillet.mjs";

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function webdriver(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await response.json();
  if (!response.ok) throw new Error(`${path}: ${json.value?.error} ${json.value?.message}`);
  return json.value;
}

describe("native window", () => {
  let driver;
  let base;
  let session;
  let environment;

  before(async () => {
    environment = isolatedEnvironment();
    const port = await freePort();
    driver = spawn("WebKitWebDriver", [`--port=${port}`], { env: environment.env, stdio: "ignore" });
    base = `http://127.0.0.1:${port}`;
    for (let i = 0; i < 100; i++) {
      try {
        await fetch(base + "/status");
        break;
      } catch {
        await new Promise((r) => setTimeout(r, 100));
      }
    }
    const created = await webdriver(base, "POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } } },
    });
    session = `/session/${created.sessionId}`;
  });

  after(async () => {
    if (session) await webdriver(base, "DELETE", session).catch(() => {});
    driver?.kill();
    environment?.cleanup();
  });

  const run = (script) => webdriver(base, "POST", `${session}/execute/async`, { script, args: [] });

  test("the window shows the embedded page and answers a command", async () => {
    assert.equal(await webdriver(base, "GET", `${session}/url`), "quillet://localhost/index.html");
    assert.equal(await webdriver(base, "GET", `${session}/title`), "Quillet");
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
    const png = await webdriver(base, "GET", `${session}/screenshot`);
    writeFileSync(artifactPath("native-window.png"), Buffer.from(png, "base64"));
  });

  test("a reload keeps the page's local storage", async () => {
    await run(`const done = arguments[arguments.length - 1];
      localStorage.setItem("quillet.test", "kept"); done(null);`);
    await webdriver(base, "POST", `${session}/refresh`, {});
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
