// The real window under a virtual display, driven for minutes on end: round after round
// of opening one of two files through GTK's own dialog, choosing tables, sorting, paging,
// filtering, switching the theme, closing a tab, and now and then reloading the page.
// The program runs with core dumps on; a crash puts gdb's backtrace into the test log.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { startTypist } from "./support/typist.mjs";
import { startWindowSession } from "./support/webdriver.mjs";
import { makeDatabase, SHOP_SQL } from "./support/fixtures.mjs";

const seconds = Number(process.env.QUILLET_SOAK_SECONDS || 180);
const crashLog = process.env.QUILLET_CRASH_LOG;
const FILES = ["shop.db", "depot.db"];

function crashReport() {
  return crashLog && existsSync(crashLog) ? readFileSync(crashLog, "utf8") : "";
}

describe("native window: a long session", () => {
  let window;
  before(async () => {
    if (crashLog) rmSync(crashLog, { force: true });
    window = await startWindowSession(({ home }) => {
      for (const name of FILES) makeDatabase(home, name, SHOP_SQL);
    });
  });
  after(async () => {
    await window?.stop();
    const report = crashReport();
    if (report) console.error(report);
  });

  // Runs `action` in the page, then waits until `ready` holds there; a wait that ends
  // without it says what the page showed.
  async function step(name, action, ready) {
    const seen = await window
      .run(
        `
      const done = arguments[arguments.length - 1];
      const $ = (id) => document.getElementById(id);
      try { ${action} } catch (e) { done({ failed: String(e) }); return; }
      const started = Date.now();
      const look = () => {
        let ok = false;
        try { ok = Boolean(${ready}); } catch (e) { ok = false; }
        if (ok) done(true);
        else if (Date.now() - started > 60000) done({ timedOut: true, title: $("table-title")?.textContent,
          status: $("status")?.textContent, banner: $("banner-text")?.textContent, db: $("db-name")?.textContent });
        else setTimeout(look, 50);
      };
      look();`,
      )
      .catch((error) => ({ lost: String(error), crash: crashReport() }));
    assert.equal(seen, true, `${name}: ${JSON.stringify(seen)}`);
  }

  const openIs = (name) => `$("db-name").textContent === ${JSON.stringify(name)} && !$("db-head").hidden`;
  const tableShown = (name) => `$("table-title").textContent === ${JSON.stringify(name)} &&
    document.querySelector("#rows table.grid:not([aria-busy])") !== null`;
  const arrow = (a) => `document.querySelector("#rows th.sorted .sort-arrow")?.textContent === "${a}"`;
  const click = (selector) => `document.querySelector(${JSON.stringify(selector)}).click();`;

  async function openThroughDialog(name, opener) {
    // The whole path: a leading "/" always opens the dialog's location entry, where a
    // bare name could start a search instead and Enter take the file chosen last time.
    const typing = startTypist(join(window.environment.home, name), window.environment.env);
    await typing.ready;
    await step(`start opening ${name}`, opener, "true");
    const typed = await typing.done;
    assert.equal(typed.code, 0, typed.lines.join(" "));
    await step(`open ${name}`, "", openIs(name));
  }

  const fromFilePage = `${click('.ribbon-tab[data-tab="file"]')} ${click("#cmd-open")}`;

  async function round(name, reload) {
    await openThroughDialog(name, reload ? click("#no-db-open") : fromFilePage);
    await step(
      "choose orders",
      click('#object-list .nav-item[data-name="orders"]'),
      `${tableShown("orders")} && $("row-badge").textContent === "1,247 rows"`,
    );
    const header = `Array.from(document.querySelectorAll("#rows th")).find((th) => th.querySelector(".col-name")?.textContent === "total").click();`;
    await step("sort ascending", header, arrow("▲"));
    await step("sort descending", header, arrow("▼"));
    for (const [number, rows] of [
      [2, "101 to 200"],
      [3, "201 to 300"],
    ]) {
      await step(
        `page ${number}`,
        click(`#page-numbers [data-page="${number}"]`),
        `$("status").textContent === "rows ${rows} of 1247"`,
      );
    }
    await step(
      "choose customers",
      click('#object-list .nav-item[data-name="customers"]'),
      `${tableShown("customers")} && $("row-badge").textContent === "40 rows"`,
    );
    await step(
      "filter",
      `${click("#cmd-filter-bar")}
      const column = $("filter-column"); column.value = "city"; column.dispatchEvent(new Event("change", { bubbles: true }));
      const value = $("filter-value"); value.value = "York"; value.dispatchEvent(new Event("input", { bubbles: true }));
      ${click("#filter-apply")}`,
      `$("row-badge").textContent === "10 rows (filtered)"`,
    );
    const dark = `document.documentElement.getAttribute("data-theme") === "dark"`;
    await step(
      "theme",
      `window.__wasDark = ${dark}; ${click('.ribbon-tab[data-tab="view"]')} ${click("#view-theme")}`,
      `(${dark}) !== window.__wasDark`,
    );
    await step("back home", click('.ribbon-tab[data-tab="home"]'), "true");
    await step(
      "close a tab",
      click('#doc-tabs [aria-label="Close customers"]'),
      `${tableShown("orders")} && !Array.from(document.querySelectorAll("#doc-tabs .doc-tab-name")).some((t) => t.textContent === "customers")`,
    );
    // Editing once a round: a deletion staged on the table on screen, then thrown away.
    // Editing is on once the grid is drawn again with its rows keyed: the grid drawn
    // before that cannot name a row, so a click on it picks nothing to delete.
    await step(
      "allow editing",
      click("#cmd-edit"),
      `$("sb-connected").textContent.startsWith("Connected: ") &&
      document.querySelector("#rows table.grid:not([aria-busy]) tbody tr.keyed") !== null`,
    );
    await step(
      "stage a deletion",
      `${click('#rows tbody tr[data-row="0"] td:nth-child(2)')} ${click("#cmd-delete-row")}`,
      `$("preview-list").children.length === 1`,
    );
    await step(
      "ask to discard",
      click("#cmd-discard"),
      `document.querySelector("dialog.cv-close-guard[open]") !== null`,
    );
    await step(
      "discard",
      click("dialog.cv-close-guard .cv-close-guard-save"),
      `$("preview-list").children.length === 0 && document.querySelector("dialog.cv-close-guard") === null`,
    );
  }

  async function reload() {
    await window.request("POST", "/refresh", {});
    await step("reloaded", "", `$("status-text").textContent === "Ready" && $("db-head").hidden`);
  }

  test(`the window stays up through ${seconds} s of browsing`, async () => {
    await step("page ready", "", `$("status-text").textContent === "Ready"`);
    const end = Date.now() + seconds * 1000;
    let rounds = 0;
    // Every third round starts from a reloaded page, which shows no file.
    while (Date.now() < end || rounds < 3) {
      const fresh = rounds % 3 === 0;
      if (fresh && rounds > 0) await reload();
      await round(FILES[rounds % 2], fresh);
      rounds++;
    }
    assert.equal(crashReport(), "");
    console.log(`# ${rounds} rounds in ${seconds} s`);
  });
});
