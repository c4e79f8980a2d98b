// Staging from the page: how long one cell edit takes, from the page's edit to the
// "Waiting to be applied" list drawn, with 1, 1,000 and 10,000 changes already
// staged. The list must not be redrawn whole for each new change.
//
// Run after building quillet (not part of the test run):
//   QUILLET_BIN=build/main/app/quillet node bench/staging_page.bench.mjs [rounds]
//
// It makes a table of 12,000 rows with the sqlite3 shell, opens it in Debian's
// Chromium through the loopback mode, switches editing on and shows the table. The
// changes that fill the list up to each level and the timed ones all go through the
// page's own edit flow; a timed round lasts until the list holds the new entry and a
// frame has been drawn. Each answer carries the whole list, so filling to 10,000
// takes a while.
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { median, runPageBench } from "./support/page_bench.mjs";

const ROUNDS = Number(process.argv[2]) || 20;
const LEVELS = [1, 1000, 10000];
const ROWS = 12000;

async function main() {
  await runPageBench(async ({ quillet, openPage }) => {
    const path = join(quillet.home, "staging.db");
    execFileSync("sqlite3", ["-bail", path], {
      input: `CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${ROWS})
        INSERT INTO notes SELECT i, 'note ' || i FROM n;`,
    });
    const page = await openPage();
    await page.evaluate((p) => fetch("/test/dialog", { method: "POST", body: JSON.stringify({ path: p }) }), path);
    await page.click("#no-db-open");
    await page.waitForFunction(() => document.getElementById("db-name").textContent === "staging.db");
    await page.click('#object-list .nav-item[data-name="notes"]');
    await page.waitForFunction(() => document.querySelector("#rows table.grid:not([aria-busy])") !== null);
    await page.click("#cmd-edit");
    await page.waitForSelector("#rows tr.draft");

    const timeOne = (row) =>
      page.evaluate(async (r) => {
        const list = document.getElementById("preview-list");
        const before = list.children.length;
        const td = document.querySelector('#rows tr[data-row="0"] td:nth-child(2)');
        const start = performance.now();
        await window.QuilletEditing.cellEdited({
          key: { column: "id", value: { type: "Integer", value: r + 1 } },
          column: "body",
          declared_type: "TEXT",
          text: "timed " + r + " " + Math.random(),
          cell: td,
        });
        if (list.children.length <= before && before !== 0) throw new Error("the list did not grow");
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
        return performance.now() - start;
      }, row);

    let staged = 0;
    console.log(`staging from the page: ${ROUNDS} rounds per level`);
    let next = 0;
    for (const level of LEVELS) {
      if (staged < level) {
        await page.evaluate(
          async ([a, b]) => {
            for (let row = a; row < b; row++) {
              await window.QuilletEditing.cellEdited({
                key: { column: "id", value: { type: "Integer", value: row + 1 } },
                column: "body",
                declared_type: "TEXT",
                text: "filled " + row,
                cell: null,
              });
            }
          },
          [next, level],
        );
        next = level;
        staged = level;
      }
      const times = [];
      for (let i = 0; i < ROUNDS; i++) {
        times.push(await timeOne(next));
        next += 1;
        staged += 1;
      }
      console.log(
        `  ${String(level).padStart(6)} staged   median ${median(times).toFixed(1).padStart(7)} ms  ` +
          `(min ${Math.min(...times).toFixed(1)}, max ${Math.max(...times).toFixed(1)})`,
      );
    }
  });
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
