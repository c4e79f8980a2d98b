// Page grid benchmark: how long a click on a table takes to become a drawn grid
// of 500 rows by 20 columns, next to how long the read_rows call alone takes.
//
// Run after building quillet (not part of the test run):
//   QUILLET_BIN=build/main/app/quillet node bench/page_grid.bench.mjs [rounds]
//
// It makes a fixture database with the sqlite3 shell in a temporary folder, starts
// `quillet --serve --scripted-dialogs`, opens the file in Debian's Chromium, sets
// 500 rows per page and then, each round, goes back to a one-row table, closes the
// wide table's tab, clicks the wide table in the navigator (a fresh pick: its
// keys, then its rows, at the top of a new grid) and waits until the grid's first
// rows are drawn, then jumps to its end and waits
// until its last row is drawn; it notes the longest task meanwhile, and then
// scrolls the grid through. The read_rows reference is the same call made from
// the page through the page API, answered and parsed. All are timed inside the
// page with performance.now(); the ratio says what choosing and drawing add to
// the read itself.
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { median, runPageBench } from "./support/page_bench.mjs";

const ROUNDS = Number(process.argv[2]) || 25;
const WARMUP = 3;
const COLUMNS = 20;
const ROWS = 5000;

function fixtureSql() {
  const names = Array.from({ length: COLUMNS - 1 }, (_, i) => `c${String(i + 1).padStart(2, "0")}`);
  const types = ["INTEGER", "TEXT", "REAL", "TEXT"];
  const columns = names.map((name, i) => `${name} ${types[i % types.length]}`).join(", ");
  const values = names
    .map((_, i) => {
      switch (i % 4) {
        case 0:
          return "i * " + (i + 3);
        case 1:
          return `'value ' || i || ' in column ${i + 1} with some length'`;
        case 2:
          return `CASE WHEN i % 11 = 0 THEN NULL ELSE i / ${i + 7}.0 END`;
        default:
          return "printf('%08d', i)";
      }
    })
    .join(", ");
  return `
    CREATE TABLE small (id INTEGER PRIMARY KEY, word TEXT);
    INSERT INTO small VALUES (1, 'one');
    CREATE TABLE wide (id INTEGER PRIMARY KEY, ${columns});
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${ROWS})
    INSERT INTO wide SELECT i, ${values} FROM n;`;
}

async function main() {
  await runPageBench(async ({ quillet, openPage }) => {
    const path = join(quillet.home, "wide.db");
    execFileSync("sqlite3", ["-bail", path], { input: fixtureSql() });
    const page = await openPage();
    await page.evaluate((p) => fetch("/test/dialog", { method: "POST", body: JSON.stringify({ path: p }) }), path);
    await page.click("#no-db-open");
    await page.waitForFunction(() => document.getElementById("db-name").textContent === "wide.db");
    await page.click('#object-list .nav-item[data-name="small"]');
    await page.waitForSelector("#page-size", { state: "visible" });
    await page.selectOption("#page-size", "500");
    await page.waitForFunction(() => document.getElementById("status").textContent === "rows 1 to 1 of 1");

    // Times, from the click, the first frame that shows the new grid (its first
    // rows) and, after the grid jumps to its end at once, the frame that shows its
    // last row: every one of the 500 rows is then in reach of the person. The
    // longest task in between says how long input could have waited.
    const clickToGrid = () =>
      page.evaluate(
        () =>
          new Promise((resolve) => {
            const host = document.getElementById("rows");
            const before = host.querySelector("table");
            const item = document.querySelector('#object-list .nav-item[data-name="wide"]');
            const times = { longest: 0 };
            const tasks = new PerformanceObserver((list) => {
              for (const entry of list.getEntries()) times.longest = Math.max(times.longest, entry.duration);
            });
            tasks.observe({ type: "longtask" });
            const afterFrame = (then) => requestAnimationFrame(() => setTimeout(then, 0));
            const lastRow = () => host.querySelector('table.grid tbody tr[data-row="499"]');
            const start = performance.now();
            const observer = new MutationObserver(() => {
              const table = host.querySelector("table.grid");
              if (!table || table === before || !table.tBodies[0].querySelector("tr[data-row]")) return;
              observer.disconnect();
              afterFrame(() => {
                times.first = performance.now() - start;
                host.scrollTop = host.scrollHeight;
                const wait = () => {
                  if (!lastRow()) return afterFrame(wait);
                  afterFrame(() => {
                    times.whole = performance.now() - start;
                    // Long tasks are reported after they end; one more frame lets the last arrive.
                    afterFrame(() => {
                      tasks.disconnect();
                      resolve(times);
                    });
                  });
                };
                wait();
              });
            });
            observer.observe(host, { childList: true, subtree: true });
            item.click();
          }),
      );

    // Scrolls the drawn grid from top to bottom a wheel step (100 px) per frame and
    // answers the slowest step: from the scroll to the frame that shows it.
    const scrollThrough = () =>
      page.evaluate(async () => {
        const host = document.getElementById("rows");
        const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
        host.scrollTop = 0;
        await frame();
        let slowest = 0;
        while (host.scrollTop + host.clientHeight < host.scrollHeight - 1) {
          const start = performance.now();
          host.scrollTop += 100;
          await frame();
          slowest = Math.max(slowest, performance.now() - start);
        }
        return slowest;
      });

    const readAlone = () =>
      page.evaluate(async () => {
        const start = performance.now();
        const page = await window.__DESKTOP__.invoke("read_rows", {
          id: window.__benchId,
          object: "wide",
          offset: 0,
          limit: 500,
          order: null,
          descending: false,
        });
        const elapsed = performance.now() - start;
        if (page.rows.length !== 500 || page.columns.length !== 20) throw new Error("unexpected page");
        return elapsed;
      });

    // The page keeps its file's id to itself: the reference opens the same file
    // under an id of its own, the way the page did.
    const fileId = await page.evaluate(async (p) => {
      await fetch("/test/dialog", { method: "POST", body: JSON.stringify({ path: p }) });
      const chosen = await window.__DESKTOP__.invoke("pick_database", {});
      await window.__DESKTOP__.invoke("open_database", { id: chosen.id, editing: false });
      return chosen.id;
    }, path);
    await page.evaluate((id) => {
      window.__benchId = id;
    }, fileId);

    const first = [];
    const whole = [];
    const longest = [];
    const scrolling = [];
    const read = [];
    for (let i = 0; i < WARMUP + ROUNDS; i++) {
      await page.click('#object-list .nav-item[data-name="small"]');
      await page.waitForFunction(() => document.getElementById("status").textContent === "rows 1 to 1 of 1");
      const close = page.locator('#doc-tabs button[aria-label="Close wide"]');
      if (await close.count()) await close.click();
      await page.waitForFunction(() => !document.querySelector('#doc-tabs button[aria-label="Close wide"]'));
      const times = await clickToGrid();
      await page.waitForFunction(() => document.getElementById("row-badge").textContent !== "");
      const r = await readAlone();
      const slowest = await scrollThrough();
      if (i >= WARMUP) {
        first.push(times.first);
        whole.push(times.whole);
        longest.push(times.longest);
        scrolling.push(slowest);
        read.push(r);
      }
    }
    const r = median(read);
    const line = (label, list) => {
      const m = median(list);
      console.log(
        `  ${label.padEnd(30)} median ${m.toFixed(1).padStart(7)} ms  (min ${Math.min(...list).toFixed(1)}, ` +
          `max ${Math.max(...list).toFixed(1)})  ratio to the read ${(m / r).toFixed(2)}`,
      );
    };
    console.log(`page grid: ${ROUNDS} rounds, 500 rows x ${COLUMNS} columns`);
    line("read_rows call alone", read);
    line("click to first rows drawn", first);
    line("click to row 500 drawn", whole);
    line("slowest 100 px scroll step", scrolling);
    console.log(
      `  ${"longest task (input waits)".padEnd(30)} median ${median(longest).toFixed(1).padStart(7)} ms  ` +
        `(max ${Math.max(...longest).toFixed(1)}; 0 means none over 50 ms)`,
    );
  });
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
