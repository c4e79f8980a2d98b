// Whole files, as the person meets them: a new project, a plain SQLite copy, the
// Recent list, Close, show in folder, and a file named when Quillet starts.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, statSync, unlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { makeDatabase, makeWorkspace } from "./support/fixtures.mjs";
import { launchBrowser } from "./support/browser.mjs";
import { startLoopback } from "./support/quillet.mjs";
import {
  holdAnswers,
  trackAnswers,
  trackRequestsAndAnswers,
  waitForAnswers,
  waitForSentAnswers,
} from "./support/answers.mjs";
import {
  banner,
  grid,
  openThroughFilePage,
  pickTable,
  queueDialog,
  screenshot,
  setTheme,
  startPage,
  text,
  texts,
  waitForEditableTable,
  waitForFile,
  waitForTable,
} from "./support/page.mjs";

const sqlite = (path, sql) => execFileSync("sqlite3", [path, sql]).toString().trim();

const NEW_PROJECT = "New project. It is an ordinary SQLite database, and every other tool can read it.";

async function dialogsAsked(page) {
  return page.evaluate(() => fetch("/test/dialogs").then((r) => r.json()));
}

async function openFilePage(page, which = "open") {
  if (!(await page.locator("#backstage").isVisible())) await page.click('.ribbon-tab[data-tab="file"]');
  await page.click(`.backstage-item[data-page="${which}"]`);
}

// Waits for a banner that holds the words, then reads it.
async function waitForBanner(page, words) {
  await page.waitForFunction(
    (w) => !document.getElementById("banner").hidden && document.getElementById("banner-text").textContent.includes(w),
    words,
  );
  return banner(page);
}

// Brings up the File page, whose Open page reads the Recent list, and waits until the
// list it read is drawn: the list read when the page last came up, before the file
// opened since, stays on screen until then. The page tracks its requests and answers
// (trackRequestsAndAnswers).
async function showRecent(page) {
  assert.equal(await page.locator("#backstage").isVisible(), false, "the File page comes up anew");
  await openFilePage(page);
  await waitForSentAnswers(page, "/ipc/recent_databases");
}

// Presses the mouse on an element and keeps it down.
async function press(page, locator) {
  const box = await locator.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
}

const navEntry = (page, name) =>
  page
    .locator("#object-list .nav-item:not(.flat)")
    .filter({ has: page.locator(".nav-name").getByText(name, { exact: true }) })
    .first();

async function recentEntries(page) {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll("#recent-list .recent-entry")).map((entry) => ({
      name: entry.querySelector(".recent-name").textContent,
      when: Boolean(entry.querySelector(".recent-when")),
      place: entry.querySelector(".recent-place")?.textContent ?? null,
    })),
  );
}

describe("files", () => {
  let session;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "quillet-files-"));
    session = await startPage();
  });
  after(async () => {
    await session?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  test("New Project makes a project, opens it for editing, and refuses what it must not touch", async () => {
    const { page, seen } = await session.newPage(trackAnswers);
    const target = join(dir, "project.quil");
    await queueDialog(page, target);
    await page.click("#no-db-new");
    await waitForFile(page, "project.quil");
    assert.deepEqual(await banner(page), { text: NEW_PROJECT, problem: false });
    assert.equal(await page.locator("#backstage").isVisible(), false);
    assert.deepEqual(await texts(page, ".ribbon-tab.active"), ["Home"]);
    assert.equal(await page.locator("#db-head.read-only").count(), 0, "a new project opens for editing");
    assert.equal(sqlite(target, "PRAGMA application_id"), "1364543820");
    assert.equal(
      sqlite(
        target,
        "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type='table' ORDER BY name)",
      ),
      "quillet_about,quillet_layout,quillet_query",
    );
    assert.match(sqlite(target, "SELECT value FROM quillet_about WHERE key='generator'"), /^Corvane Quillet /);
    const asked = (await dialogsAsked(page)).at(-1);
    assert.equal(asked.kind, "save");
    assert.equal(asked.default_name, "project.quil");
    assert.deepEqual(
      asked.filters.map((f) => f.name),
      ["Quillet project", "SQLite database"],
    );

    // Cancelled: no notice, the window stays on the project.
    await page.evaluate(() => document.getElementById("banner-close").click());
    await queueDialog(page, null);
    await openFilePage(page);
    await page.click("#cmd-new");
    await page.waitForFunction(async () => (await fetch("/test/dialogs").then((r) => r.json())).length >= 2);
    // Nothing is said once the cancelled one has answered.
    await waitForAnswers(page, "/ipc/new_project", 2);
    assert.equal(await banner(page), null);
    assert.equal(await text(page, "#db-name"), "project.quil");

    // The file open in this window is never replaced, and a file in use elsewhere neither.
    await queueDialog(page, target);
    await page.click("#cmd-new");
    assert.deepEqual(await waitForBanner(page, "is open in Quillet"), {
      text: "project.quil is open in Quillet. Close it first, or choose another name.",
      problem: true,
    });
    const busy = makeDatabase(dir, "busy.db", "CREATE TABLE t (a); INSERT INTO t VALUES (1);");
    writeFileSync(busy + "-journal", "x");
    await queueDialog(page, busy);
    await page.click("#cmd-new");
    assert.deepEqual(await waitForBanner(page, "in use by another program"), {
      text: `${busy} is in use by another program, or was not closed cleanly. Close it, or choose another name.`,
      problem: true,
    });
    assert.equal(sqlite(busy, "SELECT count(*) FROM t"), "1");
    assert.equal(await text(page, "#db-name"), "project.quil");
    assert.deepEqual(seen.errors, []);
  });

  test("Save as SQLite writes a copy without the project's tables, and Close leaves an empty window", async () => {
    const { page, seen } = await session.newPage();
    const survey = makeDatabase(
      dir,
      "survey.quil",
      `PRAGMA application_id = 1364543820;
      CREATE TABLE quillet_query (name TEXT PRIMARY KEY, sql TEXT NOT NULL, created TEXT);
      INSERT INTO quillet_query VALUES ('q', 'SELECT 1', '');
      CREATE TABLE birds (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO birds VALUES (1, 'wren'), (2, 'robin');`,
    );
    await openThroughFilePage(page, survey);
    await openFilePage(page, "save");
    assert.equal(await page.locator("#cmd-save-sqlite").isEnabled(), true);
    await screenshot(page, "files-save-light.png");
    const copy = join(dir, "survey copy.sqlite");
    await queueDialog(page, copy);
    await page.click("#cmd-save-sqlite");
    assert.deepEqual(await waitForBanner(page, "Written to"), {
      text: "Written to survey copy.sqlite: the data, without the Quillet marks or the saved queries.",
      problem: false,
    });
    assert.equal((await dialogsAsked(page)).at(-1).default_name, "survey.sqlite");
    assert.equal(sqlite(copy, ".tables"), "birds");
    assert.equal(sqlite(copy, "PRAGMA application_id"), "0");
    assert.equal(sqlite(copy, "SELECT group_concat(name) FROM birds"), "wren,robin");
    assert.equal(sqlite(survey, "SELECT count(*) FROM quillet_query"), "1", "the source is untouched");

    // The file itself as the target is refused; a cancelled dialog says nothing.
    await queueDialog(page, survey);
    await page.click('.ribbon-tab[data-tab="file"]');
    await openFilePage(page, "save");
    await page.click("#cmd-save-sqlite");
    assert.deepEqual(await waitForBanner(page, "being copied"), {
      text: `${survey} is the database being copied. Choose another name.`,
      problem: true,
    });

    await openFilePage(page, "open");
    await page.click("#cmd-close");
    await page.waitForFunction(() => document.getElementById("db-head").hidden);
    assert.equal(await text(page, "#table-title"), "Open a database to begin");
    assert.equal(await page.locator("#no-db").isVisible(), true);
    assert.equal(await text(page, ".cv-titlebar-title"), "Quillet");
    assert.equal(await page.locator("#cmd-close").isEnabled(), false);
    assert.equal(await page.locator("#cmd-save-sqlite").isEnabled(), false);
    assert.deepEqual(seen.errors, []);
  });

  test("the Recent list shows the files opened last and reopens one", async () => {
    const { page, seen } = await session.newPage(trackRequestsAndAnswers);
    const folder = join(dir, "recent");
    execFileSync("mkdir", ["-p", folder]);
    const files = ["first.db", "second.db", "third.db"].map((name) =>
      makeDatabase(folder, name, `CREATE TABLE t (name TEXT); INSERT INTO t VALUES ('${name}');`),
    );
    // Openings within one second keep their order: the later line wins a tie.
    for (const file of files) await openThroughFilePage(page, file);
    await showRecent(page);
    assert.ok((await recentEntries(page)).length >= 3);
    const listed = await recentEntries(page);
    assert.deepEqual(
      listed.slice(0, 3).map((e) => e.name),
      ["third.db", "second.db", "first.db"],
    );
    assert.ok(listed.slice(0, 3).every((e) => e.when && e.place === folder));
    await screenshot(page, "files-recent-light.png");
    await setTheme(page, true);
    await openFilePage(page);
    await screenshot(page, "files-recent-dark.png");
    await setTheme(page, false);

    await openFilePage(page);
    await page.locator("#recent-list .recent-entry", { hasText: "first.db" }).click();
    await waitForFile(page, "first.db");
    await pickTable(page, "t");
    assert.deepEqual(
      (await grid(page)).rows.map((r) => r.at(-1)),
      ["first.db"],
    );

    // A file deleted while the list shows it is named when it is clicked, and drops out.
    await openFilePage(page);
    await page.waitForFunction(() => document.querySelector("#recent-list .recent-name")?.textContent === "first.db");
    unlinkSync(files[1]);
    await page.locator("#recent-list .recent-entry", { hasText: "second.db" }).click();
    assert.deepEqual(await waitForBanner(page, "second.db"), {
      text: `second.db is no longer in ${folder}`,
      problem: true,
    });
    await page.waitForFunction(
      () =>
        !Array.from(document.querySelectorAll("#recent-list .recent-name")).some((n) => n.textContent === "second.db"),
    );
    assert.equal(await text(page, "#db-name"), "first.db", "the window stays on the file it had");
    await openFilePage(page);
    await page.waitForFunction(() => document.querySelector("#recent-list .recent-name")?.textContent === "first.db");
    const names = (await recentEntries(page)).map((e) => e.name);
    assert.equal(names.includes("second.db"), false);
    assert.deepEqual(names.slice(0, 2), ["first.db", "third.db"]);
    assert.deepEqual(seen.errors, []);
  });

  test("what the window says of the file stays true: a copy without what waits, a write that runs, the size after it", async () => {
    const { page, seen } = await session.newPage();
    const db = makeDatabase(
      dir,
      "sales.db",
      `CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO people VALUES (1, 'Ann');
      CREATE TABLE big (id INTEGER PRIMARY KEY, v TEXT CHECK (v <> 'bad'));`,
    );
    await openThroughFilePage(page, db);
    await page.click("#cmd-edit");
    await waitForBanner(page, "Editing");
    await pickTable(page, "people");
    await waitForEditableTable(page, "people");
    const cell = page.locator("#rows tbody tr[data-row='0'] td:nth-child(2)");
    await cell.dblclick();
    await cell.locator("input.cell-editor").fill("Annie");
    await cell.locator("input.cell-editor").press("Enter");
    await page.waitForFunction(() => document.getElementById("preview-list").children.length === 1);

    // The copy is the file as it is: the change waiting is not in it, and the notice says so.
    const copy = join(dir, "sales copy.sqlite");
    await queueDialog(page, copy);
    await page.click('.ribbon-tab[data-tab="file"]');
    await openFilePage(page, "save");
    await page.click("#cmd-save-sqlite");
    assert.deepEqual(await waitForBanner(page, "Written to"), {
      text:
        "Written to sales copy.sqlite: the data, without the Quillet marks or the saved queries. " +
        "1 change(s) waiting to be applied are not in the copy.",
      problem: false,
    });
    assert.equal(sqlite(copy, "SELECT name FROM people"), "Ann");
    await page.click("#backstage-back");
    await page.click("#cmd-apply");
    await page.waitForFunction(() => document.getElementById("preview").hidden);

    const planImport = async (name, lines) => {
      const csv = join(dir, name);
      writeFileSync(csv, "v\n" + lines.join("\n") + "\n");
      await queueDialog(page, csv);
      await page.click("#cmd-import");
      await waitForBanner(page, "Nothing has been written.");
    };
    // The window is asked to close as Apply is pressed: the import runs, and the
    // question says so.
    const applyAndClose = () =>
      page.evaluate(() => {
        document.getElementById("cmd-apply").click();
        window.__DESKTOP__.__emit("close-requested", {});
        const dialog = document.querySelector("dialog.cv-close-guard[open]");
        return {
          running: dialog.classList.contains("cv-close-guard-running"),
          heading: dialog.querySelector("h2").textContent,
          text: dialog.querySelector("p").textContent,
          answers: Array.from(dialog.querySelectorAll("button"), (b) => b.textContent),
          focused: document.activeElement.textContent,
        };
      });
    const RUNNING = {
      running: true,
      heading: "Still writing",
      text:
        "Quillet is still importing into sales.db. Closing now stops it, and nothing of it is written. " +
        "Wait for it to finish, or close now?",
      answers: ["Wait", "Close now", "Cancel"],
      focused: "Wait",
    };

    // An import that fails leaves it waiting: the question is drawn again about that.
    await pickTable(page, "big");
    await planImport("bad.csv", ["ok", "bad"]);
    assert.deepEqual(await applyAndClose(), RUNNING);
    await page.waitForFunction(() => document.querySelector("dialog.cv-close-guard:not(.cv-close-guard-running)"));
    assert.deepEqual(
      await page.evaluate(() => [
        document.querySelector("dialog.cv-close-guard h2").textContent,
        document.querySelector("dialog.cv-close-guard p").textContent,
        document.querySelectorAll("dialog.cv-close-guard").length,
      ]),
      ["Unsaved changes", "This database has changes that are not saved. Save them before closing?", 1],
    );
    assert.equal((await banner(page)).problem, true, "the import's failure is on the banner");
    await page.click("dialog.cv-close-guard .cv-close-guard-cancel");
    assert.equal(sqlite(db, "SELECT count(*) FROM big"), "0");

    // One that is written takes the question away, and the file's size is read again.
    const sizeBefore = await text(page, "#sb-size");
    const rows = 60000;
    await planImport(
      "big.csv",
      Array.from({ length: rows }, (_, i) => "a value long enough to make the file grow " + i),
    );
    assert.deepEqual(await applyAndClose(), RUNNING);
    await page.waitForFunction(
      () => !document.querySelector("dialog.cv-close-guard") && document.getElementById("preview").hidden,
    );
    assert.equal(sqlite(db, "SELECT count(*) FROM big"), String(rows));
    const megabytes = statSync(db).size / 1048576;
    assert.ok(megabytes > 1, `the import grew the file: ${megabytes} MB`);
    const sizeAfter = `${Math.round(megabytes * 10) / 10} MB`;
    await page.waitForFunction((size) => document.getElementById("sb-size").textContent === size, sizeAfter);
    assert.notEqual(sizeBefore, sizeAfter);
    assert.deepEqual(seen.errors, []);
  });

  test("a workspace chosen through Open opens its first database and counts the missing ones", async () => {
    const { page, seen } = await session.newPage();
    const there = makeDatabase(dir, "there.db", "CREATE TABLE t (name TEXT); INSERT INTO t VALUES ('here');");
    const workspace = (name, databases) => makeWorkspace(dir, name, databases);
    const one = workspace("one-missing.quil", [there, join(dir, "moved-away.db")]);
    await queueDialog(page, one);
    await page.click("#no-db-open");
    await waitForFile(page, "there.db");
    assert.deepEqual(await waitForBanner(page, "no longer"), {
      text: "1 database(s) in it are no longer where it says.",
      problem: true,
    });
    await pickTable(page, "t");
    assert.deepEqual(
      (await grid(page)).rows.map((r) => r.at(-1)),
      ["here"],
    );

    await page.click('.ribbon-tab[data-tab="file"]');
    await page.click("#cmd-close");
    await page.waitForFunction(() => document.getElementById("db-head").hidden);
    await page.click("#backstage-back");
    const none = workspace("all-missing.quil", [join(dir, "a-gone.db"), join(dir, "b-gone.db")]);
    await queueDialog(page, none);
    await page.click("#no-db-open");
    assert.deepEqual(await waitForBanner(page, "no longer"), {
      text: "2 database(s) in it are no longer where it says.",
      problem: true,
    });
    assert.equal(await page.locator("#no-db").isVisible(), true, "nothing opened");

    // A damaged package is refused with the reader's sentence.
    const damaged = join(dir, "damaged.quil");
    writeFileSync(damaged, "PK but nothing after it, not even an end record");
    await queueDialog(page, damaged);
    await page.click("#no-db-open");
    assert.deepEqual(await waitForBanner(page, "not a document"), {
      text: "not a document: i/o error: not a readable zip package: there is no end-of-directory record at its end",
      problem: true,
    });
    assert.deepEqual(seen.errors, []);
  });

  test("save_workspace and open_workspace work for a caller other than the page", async () => {
    const { page, seen } = await session.newPage();
    const db = makeDatabase(dir, "kept.db", "CREATE TABLE t (a);");
    await openThroughFilePage(page, db);
    const invoke = (command, args) =>
      page.evaluate(
        ([c, a]) =>
          fetch("/ipc/" + c, { method: "POST", body: JSON.stringify(a) }).then(async (r) => ({
            status: r.status,
            body: await r.json(),
          })),
        [command, args],
      );
    const target = join(dir, "saved", "work.quil");
    await queueDialog(page, target);
    const queries = [
      { title: "all", sql: "SELECT * FROM t" },
      { title: "all", sql: "SELECT * FROM t" },
    ];
    const saved = await invoke("save_workspace", { queries });
    assert.equal(saved.status, 200);
    assert.equal(saved.body.path, target);
    assert.ok(saved.body.databases >= 1);
    assert.equal(saved.body.dropped_paths, 0);
    execFileSync("unzip", ["-tqq", target]);
    assert.equal((await dialogsAsked(page)).at(-1).default_name, "workspace.quil");

    await queueDialog(page, target);
    const opened = await invoke("open_workspace", {});
    assert.equal(opened.status, 200);
    assert.ok(opened.body.databases.some((d) => d.name === "kept.db"));
    assert.deepEqual(opened.body.queries, queries);
    assert.equal(opened.body.problem, null);
    // Files other pages opened and tests deleted since are counted, not opened.
    assert.equal(opened.body.databases.length + opened.body.missing, saved.body.databases);

    await queueDialog(page, null);
    assert.deepEqual(await invoke("open_workspace", {}), { status: 200, body: null });
    assert.equal((await invoke("save_workspace", {})).status, 400, "no queries, no dialog");
    assert.deepEqual(seen.errors, []);
  });

  test("a table, a tab or a Recent file pressed while an answer draws its list anew is still chosen", async () => {
    const { page, seen } = await session.newPage(trackRequestsAndAnswers);
    const folder = join(dir, "pressed");
    execFileSync("mkdir", ["-p", folder]);
    const other = makeDatabase(
      folder,
      "pressed-other.db",
      "CREATE TABLE t (name TEXT); INSERT INTO t VALUES ('other');",
    );
    const db = makeDatabase(
      folder,
      "pressed.db",
      `CREATE TABLE a (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO a VALUES (1, 'in a');
      CREATE TABLE b (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO b VALUES (1, 'in b');
      CREATE INDEX b_name ON b (name);`,
    );
    await openThroughFilePage(page, other);

    // The file's facts, which list its indexes, come while a table is pressed.
    const facts = await holdAnswers(page, "file_facts", () => true);
    await openThroughFilePage(page, db);
    const factsHeld = await facts.next(1);
    await press(page, navEntry(page, "a"));
    factsHeld.release();
    await waitForSentAnswers(page, "/ipc/file_facts");
    await page.mouse.up();
    await waitForTable(page, "a");
    assert.deepEqual(
      (await grid(page)).rows.map((r) => r.at(-1)),
      ["in a"],
    );
    // What the facts drew waited for the press, and is drawn.
    await page.waitForFunction(() => document.querySelector('#object-list .nav-section[data-section="indexes"]'));

    // The count of another table comes while the first one's tab is pressed.
    const counts = await holdAnswers(page, "count_rows", (args) => args.object === "b");
    await pickTable(page, "b");
    const countHeld = await counts.next(1);
    await press(page, page.locator("#doc-tabs .doc-tab", { hasText: "a" }));
    countHeld.release();
    await waitForSentAnswers(page, "/ipc/count_rows");
    await page.mouse.up();
    await waitForTable(page, "a");
    assert.deepEqual(
      (await grid(page)).rows.map((r) => r.at(-1)),
      ["in a"],
    );

    // The Recent list read again comes while one of its files is pressed.
    await showRecent(page);
    await page.click("#backstage-back");
    const lists = await holdAnswers(page, "recent_databases", () => true);
    await openFilePage(page);
    const listHeld = await lists.next(1);
    await press(page, page.locator("#recent-list .recent-entry", { hasText: "pressed-other.db" }));
    listHeld.release();
    await waitForSentAnswers(page, "/ipc/recent_databases");
    await page.mouse.up();
    await waitForFile(page, "pressed-other.db");
    assert.deepEqual(seen.errors, []);
  });

  test("show in folder waits for a file and names a file that has gone", async () => {
    const { page, seen } = await session.newPage();
    await page.click('.ribbon-tab[data-tab="file"]');
    const button = page.locator("#backstage .reveal-item");
    assert.equal(await button.textContent(), "Open containing folder");
    assert.equal(await button.isEnabled(), false);
    assert.equal(await page.locator("#reveal-why").isVisible(), true);
    assert.equal(await text(page, "#reveal-why"), "Needs a saved file");
    await screenshot(page, "files-reveal-light.png");
    await page.click('.ribbon-tab[data-tab="file"]');

    const gone = makeDatabase(dir, "gone.db", "CREATE TABLE t (a);");
    await openThroughFilePage(page, gone);
    await page.click('.ribbon-tab[data-tab="file"]');
    await page.waitForFunction(() => !document.querySelector(".reveal-item").disabled);
    assert.equal(await page.locator("#reveal-why").isVisible(), false);
    assert.equal(await button.getAttribute("title"), "Show this file in the file manager");
    unlinkSync(gone);
    await button.click();
    assert.deepEqual(await waitForBanner(page, "no longer"), { text: "The file is no longer there.", problem: true });
    assert.deepEqual(seen.errors, []);
  });
});

describe("the shared file bar", () => {
  test("reads as a bar under the ribbon in both themes", async () => {
    const session = await startPage();
    try {
      const { page, seen } = await session.newPage();
      // The family is the suite's; this application shows no such bar of its own, so
      // the test puts one under the ribbon to see it drawn.
      await page.evaluate(() => {
        const bar = document.createElement("div");
        bar.className = "cv-file-bar";
        bar.id = "test-file-bar";
        const words = document.createElement("span");
        words.className = "cv-file-bar-text";
        words.textContent = "survey.quil changed on disk since it was opened.";
        const confirm = document.createElement("span");
        confirm.className = "cv-file-confirm";
        confirm.textContent = "Reload it?";
        for (const label of ["Reload", "Keep mine"]) {
          const button = document.createElement("button");
          button.type = "button";
          button.textContent = label;
          confirm.append(button);
        }
        bar.append(words, confirm);
        document.getElementById("ribbon").after(bar);
      });
      const look = () =>
        page.evaluate(() => {
          const bar = getComputedStyle(document.getElementById("test-file-bar"));
          const button = getComputedStyle(document.querySelector("#test-file-bar button"));
          return {
            display: bar.display,
            background: bar.backgroundColor,
            radius: button.borderRadius,
            cursor: button.cursor,
          };
        });
      const light = await look();
      assert.equal(light.display, "flex");
      assert.notEqual(light.background, "rgba(0, 0, 0, 0)");
      assert.equal(light.radius, "6px");
      assert.equal(light.cursor, "pointer");
      await screenshot(page, "files-file-bar-light.png");
      await setTheme(page, true);
      assert.notEqual((await look()).background, "rgba(0, 0, 0, 0)");
      await screenshot(page, "files-file-bar-dark.png");
      await page.evaluate(() => {
        document.getElementById("test-file-bar").hidden = true;
      });
      assert.equal((await look()).display, "none");
      assert.deepEqual(seen.errors, []);
    } finally {
      await session.close();
    }
  });
});

describe("a file named when Quillet starts", () => {
  test("is opened for browsing as soon as the page is up", async () => {
    const dir = mkdtempSync(join(tmpdir(), "quillet-launch-"));
    const file = makeDatabase(
      dir,
      "birds.sqlite",
      "CREATE TABLE birds (name TEXT); INSERT INTO birds VALUES ('wren'), ('robin');",
    );
    const quillet = await startLoopback(["--scripted-dialogs", join(dir, "notes.txt"), file]);
    const browser = await launchBrowser();
    try {
      const page = await browser.newPage();
      const errors = [];
      page.on("pageerror", (error) => errors.push(error.message));
      await page.goto(quillet.url);
      await waitForFile(page, "birds.sqlite");
      assert.deepEqual(await banner(page), { text: "Read-only: opened for browsing.", problem: false });
      await pickTable(page, "birds");
      assert.deepEqual(
        (await grid(page)).rows.map((r) => r.at(-1)),
        ["wren", "robin"],
      );
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
      await quillet.stop();
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
