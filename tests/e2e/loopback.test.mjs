// The page in Chromium against `quillet --serve --scripted-dialogs`: the page API,
// scripted dialogs, refused operations, the content security policy and the
// server's own guards.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, artifactPath } from "./support/browser.mjs";
import { request, startLoopback } from "./support/quillet.mjs";
import { mkdirSync } from "node:fs";
import { join } from "node:path";

describe("loopback mode", () => {
  let quillet;
  let browser;
  let page;

  before(async () => {
    quillet = await startLoopback();
    browser = await launchBrowser();
    page = await browser.newPage();
    await page.goto(quillet.url);
    await page.waitForFunction(() => document.getElementById("status-text").textContent === "Ready");
  });

  after(async () => {
    await browser?.close();
    await quillet?.stop();
  });

  const invoke = (name, args) =>
    page.evaluate(
      ([n, a]) =>
        window.__DESKTOP__.invoke(n, a).then(
          (value) => ({ value }),
          (error) => ({ error }),
        ),
      [name, args],
    );

  test("the page loads from the embedded files and reaches the back end", async () => {
    assert.equal(await page.title(), "Quillet");
    assert.deepEqual(await invoke("titlebar_default", {}), { value: true });
    await page.screenshot({ path: artifactPath("loopback-start.png") });
  });

  test("commands answer their errors as plain strings", async () => {
    assert.deepEqual(await invoke("read_rowz", {}), { error: "Command read_rowz not found" });
    assert.deepEqual(await invoke("read_rows", { object: "t" }), {
      error: "invalid args `id` for command `read_rows`: command read_rows missing required key id",
    });
  });

  test("a scripted dialog answers pick_database and is listed", async () => {
    const maps = join(quillet.home, "maps");
    mkdirSync(maps);
    const queued = await page.evaluate(
      async (path) => {
        const r = await fetch("/test/dialog", { method: "POST", body: JSON.stringify({ path }) });
        return r.status;
      },
      join(maps, "town.gpkg"),
    );
    assert.equal(queued, 200);
    const picked = await invoke("pick_database", {});
    assert.equal(picked.value.name, "town.gpkg");
    assert.match(picked.value.id, /^[0-9a-f]{32}$/);
    // The queue is empty now: the next dialog is cancelled.
    assert.deepEqual(await invoke("pick_database", {}), { value: null });

    const asked = await page.evaluate(() => fetch("/test/dialogs").then((r) => r.json()));
    assert.equal(asked.length, 2);
    assert.deepEqual(asked[0].filters, [
      { name: "Databases", extensions: ["gpkg", "sqlite", "sqlite3", "db", "quil"] },
    ]);
    assert.equal(asked[0].kind, "open");
    assert.equal(asked[0].start_folder, quillet.home, "no Documents folder: the home folder");
    assert.equal(asked[1].start_folder, maps, "the next dialog starts where the last one chose");
  });

  test("built-in operations are checked against the table", async () => {
    assert.deepEqual(await invoke("plugin:window|show", {}), {
      error: "plugin:window|show is not allowed for the window main",
    });
    const minimise = await page.evaluate(() => window.__DESKTOP__.window.minimize().catch((e) => e));
    assert.equal(minimise, "Command plugin:window|minimize not found");
    const unlisten = await page.evaluate(() =>
      window.__DESKTOP__.event.listen("resized", () => {}).then((f) => typeof f),
    );
    assert.equal(unlisten, "function");
  });

  test("an inline script does not run and a style attribute does", async () => {
    const result = await page.evaluate(async () => {
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true;";
      document.body.append(script);
      const box = document.createElement("div");
      box.setAttribute("style", "width: 123px");
      document.body.append(box);
      await new Promise((r) => setTimeout(r, 50));
      return { ran: window.__inlineRan === true, width: box.getBoundingClientRect().width };
    });
    assert.deepEqual(result, { ran: false, width: 123 });
  });

  test("the server refuses requests without the token or from elsewhere", async () => {
    const { port, token } = quillet;
    const call = { method: "POST", path: "/ipc/can_update_in_place", body: "{}" };
    assert.equal((await request(port, call)).status, 403);
    assert.equal((await request(port, { ...call, headers: { "X-Quillet-Token": "0".repeat(32) } })).status, 403);
    assert.equal(
      (await request(port, { ...call, headers: { "X-Quillet-Token": token, Host: `evil.example:${port}` } })).status,
      403,
    );
    assert.equal(
      (await request(port, { ...call, headers: { "X-Quillet-Token": token, Origin: "http://evil.example" } })).status,
      403,
    );
    const ok = await request(port, { ...call, headers: { "X-Quillet-Token": token } });
    assert.equal(ok.status, 200);
    assert.equal(ok.body, "true");
    // A missing page file is answered with index.html, never a file from disk.
    const missing = await request(port, { path: "/../../etc/passwd", headers: { "X-Quillet-Token": token } });
    assert.equal(missing.status, 200);
    assert.match(missing.body, /<title>Quillet<\/title>/);
  });
});
