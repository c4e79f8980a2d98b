// The right-click menus, in Chromium against the loopback mode: the shell's menu
// (placing, keys, the text menu, items from a registry) and the page's menus on a
// cell, a heading and a document tab, by pointer and by keyboard.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { holdAnswers } from "./support/answers.mjs";
import { makeDatabase } from "./support/fixtures.mjs";
import { artifactPath as artifactPathFor, launchBrowser } from "./support/browser.mjs";
import {
  banner,
  openThroughEmptyView,
  pickTable,
  screenshot,
  setTheme,
  startPage,
  waitForTable,
} from "./support/page.mjs";

const LONG = "a note long enough to be clipped in its column, and then some more words after that";
const SQL = `
CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT NOT NULL, note TEXT);
INSERT INTO people VALUES (1, 'Ann', '${LONG}'), (2, 'Bob', NULL);
CREATE TABLE pairs (a INTEGER, b INTEGER, PRIMARY KEY (a, b));
INSERT INTO pairs VALUES (1, 2);
`;

// The open menu as the person reads it: label, and the reason when disabled.
async function readMenu(page) {
  await page.waitForSelector(".context-menu");
  return page.evaluate(() =>
    Array.from(document.querySelector(".context-menu").children).map((node) => {
      if (node.classList.contains("context-menu-separator")) return "---";
      const label = node.querySelector(".context-menu-label").textContent;
      const off = node.getAttribute("aria-disabled") === "true";
      return off ? `${label} (${node.title})` : label + (node.classList.contains("danger") ? " !" : "");
    }),
  );
}

describe("right-click menus", () => {
  let session;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "quillet-menus-"));
    session = await startPage();
  });

  after(async () => {
    await session?.close();
  });

  test("the shell's placing, stepping, shortcuts and registry items", async () => {
    const { page } = await session.newPage();
    const got = await page.evaluate(() => {
      const M = window.ContextMenu;
      const place = [
        [100, 120],
        [1200, 100],
        [100, 700],
        [2, 2],
      ].map(([x, y]) => M.place(x, y, 220, 300, 1280, 800));
      const tall = M.place(300, 400, 220, 2000, 1280, 800);
      const beside = [
        M.place(0, 0, 200, 150, 1280, 800, { left: 400, right: 620, top: 200 }),
        M.place(0, 0, 200, 150, 1280, 800, { left: 1000, right: 1220, top: 200 }),
      ];
      const entries = [
        { item: { label: "a" } },
        { separator: true },
        { item: { label: "b" } },
        { item: { label: "c" } },
      ];
      const steps = [
        M.step(entries, 0, 1),
        M.step(entries, 3, 1),
        M.step(entries, 0, -1),
        M.step(entries, 2, -1),
        M.step(entries, -1, 1),
        M.step([{ separator: true }], -1, 1),
      ];
      const keys = [
        M.shortcut("Mod+C", false),
        M.shortcut("Mod+C", true),
        M.shortcut("Shift+Delete", true),
        M.shortcut("", false),
      ];
      const registry = [
        { id: "paste", label: "Paste", icon: "paste", contexts: ["any"] },
        { id: "row-above", label: "Row above", icon: "up", contexts: ["table"] },
        { id: "bold", label: "Bold", icon: "check", contexts: ["text"] },
      ];
      const ran = [];
      const built = window.RegistryMenu.build({
        registry,
        context: "text",
        spec: [
          ["paste"],
          ["row-above"],
          [null],
          [{ command: "bold", label: "Strong" }],
          [{ group: "More", commands: ["row-above"] }],
        ],
        act: { run: (id) => ran.push(id), blocked: (id) => (id === "paste" ? "Nothing to paste." : false) },
      });
      built[built.length - 1].action();
      return {
        place,
        tall,
        beside,
        steps,
        keys,
        ran,
        built: built.map((i) => (i.separator ? "---" : i.label + (i.disabled ? " (" + i.disabled + ")" : ""))),
      };
    });
    assert.deepEqual(got.place, [
      { left: 100, top: 120 },
      { left: 980, top: 100 },
      { left: 100, top: 400 },
      { left: 4, top: 4 },
    ]);
    assert.deepEqual(got.tall, { left: 300, top: 4 });
    assert.deepEqual(got.beside, [
      { left: 618, top: 196 },
      { left: 802, top: 196 },
    ]);
    assert.deepEqual(got.steps, [2, 0, 3, 0, 0, -1]);
    assert.deepEqual(got.keys, ["Ctrl+C", "⌘C", "⇧⌫", ""]);
    assert.deepEqual(got.built, ["Paste (Nothing to paste.)", "---", "Strong"]);
    assert.deepEqual(got.ran, ["bold"]);
  });

  test("a cell, a heading and a tab each offer their own commands", async () => {
    const { page, seen } = await session.newPage();
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    await openThroughEmptyView(page, makeDatabase(dir, "people.db", SQL));
    await pickTable(page, "people");

    await page.locator('#rows tr[data-row="0"] td:nth-child(3)').click({ button: "right" });
    assert.deepEqual(await readMenu(page), [
      "Copy cell",
      "Copy row",
      "---",
      "Add row (Editing is off. Turn it on to add rows.)",
      "Delete row (Editing is off. Turn it on to delete rows.)",
      "---",
      "Filter…",
      "Sort",
      "Clear filter (No filter is set.)",
    ]);
    await screenshot(page, "menu-cell-light.png");
    await setTheme(page, true);
    await page.locator('#rows tr[data-row="0"] td:nth-child(3)').click({ button: "right" });
    await screenshot(page, "menu-cell-dark.png");
    await setTheme(page, false);
    await page.locator('#rows tr[data-row="0"] td:nth-child(3)').click({ button: "right" });
    await page.locator(".context-menu-item", { hasText: "Copy cell" }).click();
    await page.waitForFunction(() => document.getElementById("banner-text").textContent === "Copied.");
    assert.equal(
      await page.evaluate(() => navigator.clipboard.readText()),
      LONG,
      "a clipped cell copies its whole value",
    );
    await page.locator('#rows tr[data-row="1"] td:nth-child(2)').click({ button: "right" });
    await page.locator(".context-menu-item", { hasText: "Copy row" }).click();
    await page.waitForFunction(async () => (await navigator.clipboard.readText()).startsWith("2\t"));
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "2\tBob\tnull");

    await page.locator("#rows thead th", { hasText: "name" }).click({ button: "right" });
    assert.deepEqual(await readMenu(page), [
      "Copy column name",
      "---",
      "Sort",
      "Filter…",
      "Clear filter (No filter is set.)",
      "---",
      "Add column (Editing is off. Turn it on to add a column.)",
      "Columns…",
    ]);
    await page.locator(".context-menu-item", { hasText: "Copy column name" }).click();
    await page.waitForFunction(async () => (await navigator.clipboard.readText()) === "name");
    await page.locator("#rows thead th", { hasText: "name" }).click({ button: "right" });
    await page.locator(".context-menu-item", { hasText: "Filter…" }).click();
    assert.equal(await page.inputValue("#filter-column"), "name");
    assert.equal(await page.evaluate(() => document.activeElement.id), "filter-value");

    // A tab's menu acts on its own table, which it brings to the front first.
    await pickTable(page, "pairs");
    await page.locator("#doc-tabs .doc-tab", { hasText: "people" }).click({ button: "right" });
    await waitForTable(page, "people");
    assert.deepEqual(await readMenu(page), [
      "Filter…",
      "Sort",
      "Clear filter (No filter is set.)",
      "---",
      "Add row (Editing is off. Turn it on to add rows.)",
      "Add column (Editing is off. Turn it on to add a column.)",
      "---",
      "Columns…",
      "Indexes…",
      "Triggers…",
      "---",
      "Import… (Editing is off. Turn it on to import.)",
      "Export…",
    ]);
    await page.keyboard.press("Escape");
    await page.waitForSelector(".context-menu", { state: "detached" });

    // Nowhere else opens a menu of ours.
    for (const where of ["#object-list .nav-item", "#statusbar", "#grid-bar"]) {
      await page.locator(where).first().click({ button: "right" });
      assert.equal(await page.locator(".context-menu").count(), 0, where);
    }
    // A text field gets the text menu.
    await page.click('.ribbon-tab[data-tab="home"]');
    await page.fill("#find-anything", "peo");
    await page.locator("#find-anything").click({ button: "right" });
    assert.deepEqual(await readMenu(page), [
      "Cut (Select some text to cut it.)",
      "Copy (Select some text to copy it.)",
      "Paste",
      "---",
      "Select All",
    ]);
    await page.keyboard.press("Escape");
    assert.deepEqual(seen.errors, []);
  });

  test("the keyboard opens, walks and runs a menu; editing changes the reasons", async () => {
    const { page } = await session.newPage();
    await openThroughEmptyView(page, makeDatabase(dir, "keys.db", SQL));
    await pickTable(page, "people");
    const tab = page.locator("#doc-tabs .doc-tab", { hasText: "people" });
    await tab.focus();
    // Focusing scrolls the strip, and a scroll closes a menu: let it settle first.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await page.keyboard.press("Shift+F10");
    await page.waitForSelector(".context-menu");
    assert.equal(
      await page.evaluate(() => document.activeElement.textContent),
      "Filter…",
      "the first usable item has the focus",
    );
    await page.keyboard.press("ArrowUp");
    assert.equal(
      await page.evaluate(() => document.activeElement.textContent),
      "Export…",
      "up from the first wraps to the last",
    );
    await page.keyboard.press("Escape");
    await page.waitForSelector(".context-menu", { state: "detached" });
    assert.equal(
      await page.evaluate(() => document.activeElement.classList.contains("doc-tab")),
      true,
      "focus goes back",
    );

    await page.keyboard.press("ContextMenu");
    await page.waitForSelector(".context-menu");
    await page.keyboard.press("ArrowDown"); // Sort
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelector("#rows th.sorted .col-name")?.textContent === "id");
    assert.equal(await page.getAttribute("#rows th.sorted", "aria-sort"), "ascending");

    await page.click("#cmd-edit");
    await page.waitForSelector("#rows tr.draft");
    await page.locator('#rows tr[data-row="1"] td:nth-child(2)').click({ button: "right" });
    assert.match(
      await page.locator('#rows tr[data-row="1"]').getAttribute("class"),
      /current/,
      "the right-click made the row current",
    );
    const menu = await readMenu(page);
    assert.ok(menu.includes("Delete row !"), menu.join(", "));
    await page.locator(".context-menu-item", { hasText: "Delete row" }).click();
    await page.waitForFunction(() => document.querySelectorAll("#preview-list li").length === 1);
    assert.match(await page.locator('#rows tr[data-row="1"]').getAttribute("class"), /deleted/);

    await pickTable(page, "pairs");
    await page.locator('#rows tr[data-row="0"] td:nth-child(1)').click({ button: "right" });
    assert.ok(
      (await readMenu(page)).includes(
        "Delete row (This table has no single-column key, so a row cannot be identified.)",
      ),
    );
    await page.keyboard.press("Escape");
    assert.equal((await banner(page))?.problem ?? false, false);
  });

  test("a count that comes while a tab's menu is open leaves the tab where the focus goes back", async () => {
    const { page, seen } = await session.newPage();
    await openThroughEmptyView(page, makeDatabase(dir, "late-count.db", SQL));
    const count = await holdAnswers(page, "count_rows", (args) => args.object === "people");
    await pickTable(page, "people");
    const held = await count.next(1);
    const tab = page.locator("#doc-tabs .doc-tab", { hasText: "people" });
    await tab.focus();
    // Focusing scrolls the strip, and a scroll closes a menu: let it settle first.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await page.keyboard.press("Shift+F10");
    await page.waitForSelector(".context-menu");
    await held.release();
    await page.waitForFunction(() => document.getElementById("row-badge").textContent === "2 rows");
    assert.equal(await page.locator(".context-menu").count(), 1, "the menu stays open");
    await page.keyboard.press("Escape");
    await page.waitForSelector(".context-menu", { state: "detached" });
    assert.equal(
      await page.evaluate(() => document.activeElement.dataset.key),
      "table:people",
      "focus goes back to the tab",
    );
    assert.deepEqual(seen.errors, []);
  });

  test("the shared families follow the theme: status bar, modal, toast, format picker, question and menu", async () => {
    const ui = (name) => fileURLToPath(new URL(`../../ui/${name}`, import.meta.url));
    const browser = await launchBrowser();
    try {
      const page = await browser.newPage({ viewport: { width: 900, height: 560 } });
      await page.setContent(`<body style="margin:0;height:100vh;font-family:sans-serif;background:var(--cv-ui-bg)">
        <div class="modal"><div class="modal-content small"><div class="modal-header">A modal</div>
          <div class="modal-body"><label>Name <input value="text"></label></div>
          <div class="modal-footer"><button class="btn-secondary">Cancel</button><button class="btn-primary">Go</button></div></div></div>
        <div role="radiogroup" class="cv-format-cards" style="position:fixed;left:300px;top:30px;width:560px;z-index:150">
          <button role="radio" aria-checked="true" class="cv-format-card"><span class="cv-format-card-name">SQLite database</span>
            <span class="cv-format-card-ext">.sqlite</span><span class="cv-format-card-desc">Every table, as it is.</span></button>
          <button role="radio" aria-checked="false" class="cv-format-card"><span class="cv-format-card-name">CSV</span>
            <span class="cv-format-card-ext">.csv</span><span class="cv-format-card-desc">One table as plain text.</span></button></div>
        <p class="cv-loss-notice" style="position:fixed;left:300px;top:120px;width:536px;z-index:150">CSV keeps one table and no types.</p>
        <div class="toast-container"><div class="toast">Saved.</div><div class="toast error">Could not save.</div></div>
        <footer class="status-bar" style="position:fixed;left:0;right:0;bottom:0"><span class="saved">Saved</span><span class="unsaved">Unsaved</span>
          <button class="status-btn">?</button></footer></body>`);
      // The chrome sheet imports the menu sheet by a relative address, which a page made here cannot follow.
      for (const sheet of ["shell/theme.css", "shell/chrome.css", "shell/context-menu.css"])
        await page.addStyleTag({ path: ui(sheet) });
      for (const script of ["shell/icons.js", "shell/context-menu.js", "shell/close-guard.js", "question.js"])
        await page.addScriptTag({ path: ui(script) });
      await page.evaluate(() => {
        window.ContextMenu.open(
          [
            { label: "Copy cell", icon: "copy", shortcut: "Mod+C" },
            { separator: true },
            { label: "Delete row", icon: "deleteRow", danger: true },
            { label: "Off", disabled: "Not now." },
          ],
          { x: 40, y: 40, label: "Demo" },
        );
      });
      const colours = [];
      for (const theme of ["light", "dark"]) {
        await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
        colours.push(
          await page.evaluate(() =>
            ["status-bar", "modal-content", "toast", "context-menu", "cv-format-card", "cv-loss-notice"].map(
              (c) => getComputedStyle(document.querySelector("." + c)).backgroundColor,
            ),
          ),
        );
        await page.screenshot({ path: artifactPathFor(`families-${theme}.png`) });
      }
      for (let i = 0; i < colours[0].length; i++)
        assert.notEqual(colours[0][i], colours[1][i], "family " + i + " follows the theme");
      // The question is drawn as text, whatever the kind holds.
      const asked = page.evaluate(() => window.CorvCloseGuard.ask("<b>database</b>", "closing it"));
      await page.waitForSelector("dialog.cv-close-guard[open]");
      assert.equal(
        await page.locator("dialog.cv-close-guard p").textContent(),
        "This <b>database</b> has changes that are not saved. Save them before closing it?",
      );
      assert.equal(await page.evaluate(() => document.activeElement.textContent), "Save");
      await page.screenshot({ path: artifactPathFor("families-question-dark.png") });
      await page.keyboard.press("Escape");
      assert.equal(await asked, "cancel");
      assert.equal(await page.locator("dialog").count(), 0);

      // The page's own questions look the same: the answer named takes the focus,
      // Escape gives the cancel answer, a click gives its button's.
      const question = () =>
        page.evaluate(() =>
          window.QuilletQuestion.ask({
            title: "Export the shapes?",
            text: "<i>as text</i>",
            cancel: "cancel",
            focus: "wkt",
            className: "extra",
            answers: [
              { label: "Write WKT", value: "wkt", className: "cv-close-guard-save" },
              { label: "Descriptions", value: "descriptions" },
            ],
          }),
        );
      let answer = question();
      await page.waitForSelector("dialog.cv-close-guard.extra[open]");
      assert.deepEqual(
        await page.evaluate(() => [
          document.activeElement.textContent,
          document.querySelector("dialog p").textContent,
          document.querySelector("dialog").getAttribute("aria-labelledby") === document.querySelector("dialog h2").id,
        ]),
        ["Write WKT", "<i>as text</i>", true],
      );
      await page.keyboard.press("Escape");
      assert.equal(await answer, "cancel");
      answer = question();
      await page.click("dialog button:text('Descriptions')");
      assert.equal(await answer, "descriptions");
      assert.equal(await page.locator("dialog").count(), 0);
    } finally {
      await browser.close();
    }
  });
});
