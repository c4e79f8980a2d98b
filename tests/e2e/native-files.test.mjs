// The real window started as `quillet FILE`: the file named on the command line is
// open when the page is up, its first rows on screen once its table is chosen.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { artifactPath } from "./support/browser.mjs";
import { makeDatabase } from "./support/fixtures.mjs";
import { startWindowSession } from "./support/webdriver.mjs";

describe("quillet FILE", () => {
  let window;
  let dir;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "quillet-native-file-"));
    const file = makeDatabase(
      dir,
      "harbour.sqlite",
      "CREATE TABLE boats (name TEXT, length REAL); INSERT INTO boats VALUES ('Tern', 7.5), ('Skua', 9.25);",
    );
    window = await startWindowSession(() => {}, [file]);
  });
  after(async () => {
    await window?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  test("opens the file at start and shows its first rows", async () => {
    const seen = await window.run(`
      const done = arguments[arguments.length - 1];
      const $ = (id) => document.getElementById(id);
      const opened = () => $("db-name").textContent === "harbour.sqlite" && !$("db-head").hidden;
      const rows = () => document.querySelector("#rows table.grid:not([aria-busy])");
      let chose = false;
      const wait = () => {
        if (!opened()) return setTimeout(wait, 50);
        if (!chose) {
          chose = true;
          const item = Array.from(document.querySelectorAll("#object-list .nav-item:not(.flat)"))
            .find((node) => node.querySelector(".nav-name").textContent === "boats");
          if (!item) return done({ error: "no boats in the navigator" });
          item.click();
        }
        const table = rows();
        if ($("table-title").textContent !== "boats" || !table) return setTimeout(wait, 50);
        done({
          title: document.querySelector(".cv-titlebar-title")?.textContent ?? document.title,
          cells: Array.from(table.querySelectorAll("tbody tr")).map((tr) =>
            Array.from(tr.children).map((td) => (td.querySelector(".cell-text") || td).textContent).slice(-2)),
        });
      };
      wait();`);
    assert.deepEqual(seen.cells, [
      ["Tern", "7.5"],
      ["Skua", "9.25"],
    ]);
    // Two frames, so the snapshot shows what the page drew.
    await window.run(`const done = arguments[arguments.length - 1];
      requestAnimationFrame(() => requestAnimationFrame(() => done(null)));`);
    const png = await window.request("GET", "/screenshot");
    writeFileSync(artifactPath("native-launch-file.png"), Buffer.from(png, "base64"));
  });
});
