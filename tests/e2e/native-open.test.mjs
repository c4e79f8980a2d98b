// The real window under a virtual display: a file chosen in GTK's own file dialog
// opens, and choosing a table draws its first page of rows.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { artifactPath } from "./support/browser.mjs";
import { startTypist } from "./support/typist.mjs";
import { startWindowSession, whenReady } from "./support/webdriver.mjs";
import { makeDatabase, SHOP_SQL } from "./support/fixtures.mjs";

describe("native window: opening a file", () => {
  let window;
  before(async () => {
    // The dialog starts in the home folder (no Documents folder there).
    window = await startWindowSession(({ home }) => makeDatabase(home, "shop.db", SHOP_SQL));
  });
  after(async () => {
    await window?.stop();
  });

  const run = (script) => window.run(script);

  const when = (ready, answer) => whenReady(window, ready, answer);

  test("a file chosen in the file dialog opens and its first page of rows shows", async () => {
    await when(`document.getElementById("status-text").textContent === "Ready"`, `true`);
    const typing = startTypist("shop.db", window.environment.env);
    await typing.ready;
    await run(`const done = arguments[arguments.length - 1];
      document.getElementById("no-db-open").click(); done(null);`);
    const typed = await typing.done;
    assert.equal(typed.code, 0, typed.lines.join(" "));

    const opened = await when(
      `!document.getElementById("db-head").hidden`,
      `({
      name: document.getElementById("db-name").textContent,
      connected: document.getElementById("sb-connected").textContent,
      tables: Array.from(document.querySelectorAll('#object-list .nav-entries[aria-label="Tables"] .nav-name')).map((n) => n.textContent),
    })`,
    );
    assert.equal(opened.timedOut, undefined, JSON.stringify(opened));
    assert.equal(opened.name, "shop.db");
    assert.equal(opened.connected, "Read-only: shop.db");
    assert.deepEqual(opened.tables, ["<img src=x onerror=alert(1)>", "customers", "line_items", "orders"]);

    await run(`const done = arguments[arguments.length - 1];
      document.querySelector('#object-list .nav-item[data-name="orders"]').click(); done(null);`);
    const page = await when(
      `document.querySelector("#rows table.grid:not([aria-busy])") !== null && document.getElementById("row-badge").textContent !== ""`,
      `({
      rows: Number(document.querySelector("#rows table.grid").getAttribute("aria-rowcount")) - 1,
      first: Array.from(document.querySelectorAll("#rows tbody tr:first-child td")).map((td) => td.textContent),
      badge: document.getElementById("row-badge").textContent,
      status: document.getElementById("status").textContent,
    })`,
    );
    assert.equal(page.timedOut, undefined, JSON.stringify(page));
    assert.equal(page.rows, 100);
    assert.deepEqual(page.first, ["1", "8→", "37.25", "2", "2024-01-02", "order number 1"]);
    assert.equal(page.badge, "1,247 rows");
    assert.equal(page.status, "rows 1 to 100 of 1247");
    const png = await window.request("GET", "/screenshot");
    writeFileSync(artifactPath("native-open-orders.png"), Buffer.from(png, "base64"));
  });
});
