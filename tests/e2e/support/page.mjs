// The application page in Chromium against `quillet --serve --scripted-dialogs`,
// with the few moves every page test makes: queue a dialog answer, open a file,
// choose a table, and read what the person sees.
import { launchBrowser, artifactPath } from "./browser.mjs";
import { startLoopback } from "./quillet.mjs";

export const VIEWPORT = { width: 1440, height: 900 };

// `args` and `options` go to startLoopback: plain `--serve` draws the page's own dialogs.
// `options.slow` goes to launchBrowser: the slow mode of this test's browser.
export async function startPage(args, options) {
  const quillet = await startLoopback(args, {}, options);
  const browser = await launchBrowser(options?.slow);
  const session = { quillet, browser, contexts: [] };
  session.newPage = async (init) => {
    const context = await browser.newContext({ viewport: VIEWPORT });
    session.contexts.push(context);
    if (init) await context.addInitScript(init);
    const page = await context.newPage();
    const seen = { errors: [], dialogs: [] };
    page.on("pageerror", (error) => seen.errors.push(error.message));
    page.on("dialog", (dialog) => {
      seen.dialogs.push(dialog.message());
      dialog.dismiss().catch(() => {});
    });
    await page.goto(quillet.url);
    await page.waitForFunction(() => document.getElementById("status-text").textContent === "Ready");
    return { page, seen };
  };
  session.close = async () => {
    await browser.close();
    await quillet.stop();
  };
  return session;
}

export async function queueDialog(page, path) {
  const status = await page.evaluate(
    (p) => fetch("/test/dialog", { method: "POST", body: JSON.stringify({ path: p }) }).then((r) => r.status),
    path,
  );
  if (status !== 200) throw new Error(`the dialog answer was refused: ${status}`);
}

export async function openThroughFilePage(page, path) {
  await queueDialog(page, path);
  await page.click('.ribbon-tab[data-tab="file"]');
  await page.click("#cmd-open");
  await waitForFile(page, path.split("/").pop());
}

export async function openThroughEmptyView(page, path) {
  await queueDialog(page, path);
  await page.click("#no-db-open");
  await waitForFile(page, path.split("/").pop());
}

export async function waitForFile(page, name) {
  await page.waitForFunction(
    (n) => document.getElementById("db-name").textContent === n && !document.getElementById("db-head").hidden,
    name,
  );
}

// Chooses a table in the navigator and waits for its rows and its count.
export async function pickTable(page, name) {
  await page
    .locator("#object-list .nav-item:not(.flat)")
    .filter({ has: page.locator(".nav-name").getByText(name, { exact: true }) })
    .first()
    .click();
  await waitForTable(page, name);
}

// The grid draws the rows in view at once; the rest come as it scrolls. A grid still
// shown, inert, while the next view of the table is read is not yet the table's.
export async function waitForTable(page, name) {
  await page.waitForFunction(
    (n) =>
      document.getElementById("table-title").textContent === n &&
      document.querySelector("#rows table.grid:not([inert])") !== null,
    name,
  );
}

export const text = (page, selector) => page.locator(selector).textContent();

export async function texts(page, selector) {
  return page.locator(selector).allTextContents();
}

// What the grid shows: the header names (without sort arrows) and the cell texts.
export async function grid(page) {
  const { headers, rows } = await gridIn(page, "#rows");
  return { headers, rows };
}

// Reads a whole grid as the person would: it holds only the rows in view, so it is
// scrolled through from top to bottom and put back where it was.
export async function gridIn(page, host) {
  return page.evaluate(async (selector) => {
    const box = document.querySelector(selector);
    const table = box.querySelector("table.grid");
    if (!table) return { headers: [], rows: [] };
    const headers = Array.from(table.querySelectorAll("thead th")).map(
      (th) => th.querySelector(".col-name").textContent,
    );
    const read = (tr) => Array.from(tr.children).map((td) => (td.querySelector(".cell-text") || td).textContent);
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const kept = box.scrollTop;
    const found = new Map();
    const marks = new Map();
    const step = Math.max(1, box.clientHeight - 40);
    for (let top = 0; ; top += step) {
      box.scrollTop = top;
      await frame();
      for (const tr of table.tBodies[0].querySelectorAll("tr[data-row]")) {
        found.set(Number(tr.dataset.row), read(tr));
        marks.set(Number(tr.dataset.row), tr.querySelectorAll(".ref-mark").length);
      }
      if (box.scrollTop + box.clientHeight >= box.scrollHeight - 1) break;
    }
    box.scrollTop = kept;
    await frame();
    const rows = Array.from(found.keys())
      .sort((a, b) => a - b)
      .map((r) => found.get(r));
    for (const tr of table.tBodies[0].querySelectorAll("tr:not([data-row]):not(.grid-gap)")) rows.push(read(tr));
    let referenceMarks = 0;
    for (const count of marks.values()) referenceMarks += count;
    return { headers, rows, referenceMarks };
  }, host);
}

export async function pageNumbers(page) {
  return page.evaluate(() =>
    Array.from(document.getElementById("page-numbers").children).map((n) =>
      n.classList.contains("active") ? `[${n.textContent}]` : n.textContent,
    ),
  );
}

export async function banner(page) {
  return page.evaluate(() => {
    const element = document.getElementById("banner");
    return element.hidden
      ? null
      : { text: document.getElementById("banner-text").textContent, problem: element.classList.contains("problem") };
  });
}

// Waits for a banner whose text starts with the words, then reads it.
export async function waitForBanner(page, start) {
  await page.waitForFunction((w) => {
    const b = document.getElementById("banner");
    return !b.hidden && document.getElementById("banner-text").textContent.startsWith(w);
  }, start);
  return banner(page);
}

export async function screenshot(page, name) {
  await page.screenshot({ path: artifactPath(name) });
}

export async function setTheme(page, dark) {
  const now = await page.evaluate(() => document.documentElement.getAttribute("data-theme") === "dark");
  if (now === dark) return;
  const tab = await page.evaluate(() => document.querySelector(".ribbon-tab.active")?.dataset.tab);
  await page.click('.ribbon-tab[data-tab="view"]');
  await page.click("#view-theme");
  if (tab) await page.click(`.ribbon-tab[data-tab="${tab}"]`);
}

// Waits until the grid of the table on screen takes edits. Rows read before editing
// was on stay on screen, and take gestures, until the rows read again for editing are
// drawn in their place; a row picked in them is forgotten then.
export async function waitForEditableTable(page, name) {
  await page.waitForFunction(
    (n) =>
      document.getElementById("table-title").textContent === n &&
      document.querySelector("#rows table.grid:not([inert]) td.editable") !== null,
    name,
  );
}

// Chooses the table on screen again and waits for the rows this choice read: the grid
// before stays, and takes gestures, until they are drawn in its place. A grid drawn by
// an earlier read between the wait's start and the click is not the one this read.
export async function pickTableAgain(page, name) {
  await page.evaluate(() => {
    window.__gridAtPick = null;
    document.getElementById("object-list").addEventListener(
      "click",
      () => {
        const shown = document.querySelector("#rows table.grid");
        window.__gridAtPick = shown ? Number(shown.dataset.grid) : 0;
      },
      { capture: true, once: true },
    );
  });
  await page
    .locator("#object-list .nav-item:not(.flat)")
    .filter({ has: page.locator(".nav-name").getByText(name, { exact: true }) })
    .first()
    .click();
  await page.waitForFunction((n) => {
    const shown = document.querySelector("#rows table.grid:not([inert])");
    return (
      document.getElementById("table-title").textContent === n &&
      window.__gridAtPick !== null &&
      shown !== null &&
      Number(shown.dataset.grid) > window.__gridAtPick
    );
  }, name);
}
