// The loopback mode as a whole program: plain `quillet --serve` has no native
// dialogs, so the page draws its own, listing folders through the back end; the tab
// asks before it leaves waiting work, and a page that loads anew drops that work and
// says so.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { makeDatabase, SHOP_SQL } from "./support/fixtures.mjs";
import { request, startLoopback } from "./support/quillet.mjs";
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
  pickTable,
  screenshot,
  startPage,
  VIEWPORT,
  waitForEditableTable,
  waitForFile,
} from "./support/page.mjs";

const TAKEN_OVER_STATUS =
  "Quillet was opened in another tab, which now works on the files. Load this tab again to go on here.";
const sqlite = (path, sql) => execFileSync("sqlite3", [path, sql]).toString().trim();

// The dialog as the person sees it.
function dialogState(page) {
  return page.evaluate(() => {
    const dialog = document.getElementById("file-dialog");
    if (!dialog || !dialog.open) return null;
    const entries = Array.from(dialog.querySelectorAll(".file-dialog-entry"));
    return {
      title: document.getElementById("file-dialog-title").textContent,
      path: document.getElementById("file-dialog-path").value,
      name: document.getElementById("file-dialog-name-field").hidden
        ? null
        : document.getElementById("file-dialog-name").value,
      folders: entries.filter((e) => e.classList.contains("folder")).map((e) => e.textContent),
      files: entries.filter((e) => e.classList.contains("file")).map((e) => e.textContent),
      filters: Array.from(document.querySelectorAll("#file-dialog-filter option")).map((o) => o.textContent),
      accept: document.getElementById("file-dialog-accept").textContent,
      acceptEnabled: !document.getElementById("file-dialog-accept").disabled,
      problem: document.getElementById("file-dialog-problem").hidden
        ? null
        : document.getElementById("file-dialog-problem").textContent,
    };
  });
}

// Waits until the dialog is open on the folder and has drawn its list.
async function waitForDialog(page, folder) {
  await page.waitForFunction((f) => {
    const dialog = document.getElementById("file-dialog");
    return (
      dialog &&
      dialog.open &&
      document.getElementById("file-dialog-list").dataset.folder === f &&
      document.querySelector("#file-dialog-list li") !== null
    );
  }, folder);
  return dialogState(page);
}

// Opens a file by typing its path in the dialog's path box.
async function openByPath(page, path) {
  await page.click("#no-db-open");
  await page.waitForFunction(() => document.getElementById("file-dialog")?.open);
  await page.locator("#file-dialog-path").fill(path);
  await page.locator("#file-dialog-path").press("Enter");
  await page.waitForFunction(() => document.querySelector('#file-dialog-list [aria-selected="true"]'));
  await page.click("#file-dialog-accept");
  await waitForFile(page, path.split("/").pop());
}

// Lists the folder typed into the dialog's path box, and waits until the listing it
// asked for is drawn: the dialog may already show that folder, from its first listing
// still under way, which the typed one then replaces. The page tracks its requests and
// answers (trackRequestsAndAnswers).
async function listTyped(page, folder) {
  await page.locator("#file-dialog-path").fill(folder);
  await page.locator("#file-dialog-path").press("Enter");
  await waitForSentAnswers(page, "/dialog/list");
  return waitForDialog(page, folder);
}

const entry = (page, name) => page.locator("#file-dialog-list .file-dialog-entry", { hasText: name }).first();
const pending = (page) => page.evaluate(() => fetch("/dialog/pending").then((r) => r.json()));

describe("the page's own file dialogs", () => {
  let session;
  let home;
  let outside;

  before(async () => {
    session = await startPage([]);
    home = session.quillet.home;
    mkdirSync(join(home, "data", "archive"), { recursive: true });
    mkdirSync(join(home, "data", ".secret"), { recursive: true });
    makeDatabase(join(home, "data"), "shop.sqlite", SHOP_SQL);
    writeFileSync(join(home, "data", "notes.txt"), "not a database\n");
    writeFileSync(join(home, "data", "Upper.DB"), "");
    execFileSync("mkfifo", [join(home, "data", "pipe.db")]);
    outside = mkdtempSync(join(tmpdir(), "quillet-outside-"));
    makeDatabase(outside, "elsewhere.db", "CREATE TABLE t (a); INSERT INTO t VALUES (1);");
  });
  after(async () => {
    await session?.close();
    rmSync(outside, { recursive: true, force: true });
  });

  test("Open goes through the page's dialog: folders, matching files only, then the chosen file opens", async () => {
    const { page, seen } = await session.newPage(trackAnswers);
    await page.click("#no-db-open");
    // The dialog waits in the back end once the page draws it.
    await page.waitForFunction(() => document.getElementById("file-dialog")?.open);
    const start = (await pending(page)).start_folder;
    assert.ok(start === home || start.startsWith(home + "/"), `the dialog starts in the home: ${start}`);
    let shown = await waitForDialog(page, start);
    assert.equal(shown.title, "Open");
    assert.equal(shown.name, null, "an open dialog has no name box");
    assert.deepEqual(shown.filters, ["Databases (*.gpkg, *.sqlite, *.sqlite3, *.db, *.quil)"]);
    assert.equal(shown.acceptEnabled, false, "nothing chosen yet");

    await page.locator("#file-dialog-path").fill(join(home, "data"));
    await page.locator("#file-dialog-path").press("Enter");
    shown = await waitForDialog(page, join(home, "data"));
    // Hidden folders, the text file and the FIFO are left out; a letter case of the extension is no matter.
    assert.deepEqual(shown.folders, ["archive"]);
    assert.deepEqual(shown.files, ["shop.sqlite", "Upper.DB"]);
    await screenshot(page, "page-dialog-open-light.png");
    await page.evaluate(() => document.documentElement.setAttribute("data-theme", "dark"));
    await screenshot(page, "page-dialog-open-dark.png");
    await page.evaluate(() => document.documentElement.removeAttribute("data-theme"));

    // Parent and back in by a double-click.
    await page.click("#file-dialog-up");
    shown = await waitForDialog(page, home);
    assert.ok(shown.folders.includes("data"));
    await entry(page, "data").dblclick();
    await waitForDialog(page, join(home, "data"));
    await entry(page, "shop.sqlite").click();
    assert.equal((await dialogState(page)).acceptEnabled, true);
    await page.click("#file-dialog-accept");
    await waitForFile(page, "shop.sqlite");
    assert.equal(await page.locator("#file-dialog").isVisible(), false);
    assert.equal(await pending(page), null, "the dialog was answered");

    // The next dialog starts where the last file was chosen.
    await page.click('.ribbon-tab[data-tab="file"]');
    await page.click("#cmd-open");
    await waitForDialog(page, join(home, "data"));
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => !document.getElementById("file-dialog").open);
    await waitForAnswers(page, "/ipc/pick_database", 2);
    assert.equal(await pending(page), null);
    assert.deepEqual(seen.errors, []);
  });

  test("Export writes a new file named in the dialog, and asks before it replaces one", async () => {
    const { page, seen } = await session.newPage();
    await openByPath(page, join(home, "data", "shop.sqlite"));
    await pickTable(page, "customers");
    // The count and the file's facts redraw the status bar when they come: watched after.
    await page.waitForFunction(
      () => !document.getElementById("sb-rows").hidden && !document.getElementById("sb-size").hidden,
    );
    // Every change of the status bar's words from now on; the same words drawn again are
    // no change.
    await page.evaluate(() => {
      const status = document.getElementById("status-text");
      let last = status.textContent;
      window.__statuses = [];
      new MutationObserver(() => {
        if (status.textContent === last) return;
        last = status.textContent;
        window.__statuses.push(last);
      }).observe(status, { childList: true, characterData: true, subtree: true });
    });
    // The export's answer is held until the status bar says what runs: a small export
    // may otherwise answer before the page learns its dialog was answered, and the
    // status bar rightly never says it.
    const exporting = await holdAnswers(page, "export_csv", () => true);
    await page.click("#cmd-export");
    let shown = await waitForDialog(page, join(home, "data"));
    assert.deepEqual([shown.title, shown.accept, shown.name], ["Save", "Save", "customers.csv"]);
    // Nothing is exported while the person chooses: the status bar and the tiles say so.
    assert.deepEqual(await page.evaluate(() => window.__statuses), []);
    assert.equal(await page.locator("#cmd-save-sqlite").isDisabled(), false);
    assert.deepEqual(shown.files, [], "only CSV files are listed");
    await screenshot(page, "page-dialog-save-light.png");
    await page.evaluate(() => document.documentElement.setAttribute("data-theme", "dark"));
    await screenshot(page, "page-dialog-save-dark.png");
    await page.evaluate(() => document.documentElement.removeAttribute("data-theme"));
    await page.locator("#file-dialog-name").fill("people.csv");
    await page.locator("#file-dialog-name").press("Enter");
    const held = await exporting.next(1);
    await page.waitForFunction(() => document.getElementById("status-text").textContent === "Exporting to CSV");
    held.release();
    const out = join(home, "data", "people.csv");
    await page.waitForFunction(() => document.getElementById("banner-text").textContent.includes("row(s) written"));
    assert.deepEqual(await banner(page), { text: `40 row(s) written to ${out}`, problem: false });
    assert.deepEqual(await page.evaluate(() => window.__statuses), ["Exporting to CSV", "Ready"]);
    assert.equal(readFileSync(out, "utf8").split("\n")[0], "id,name,city");

    // The same name again: the person is asked, and Cancel keeps the dialog open. The
    // first export's notice goes, so the next one is known by its arrival.
    writeFileSync(out, "kept\n");
    await page.evaluate(() => document.getElementById("banner-close").click());
    await page.click("#cmd-export");
    shown = await waitForDialog(page, join(home, "data"));
    assert.deepEqual(shown.files, ["people.csv"]);
    await entry(page, "people.csv").click();
    assert.equal((await dialogState(page)).name, "people.csv");
    await page.click("#file-dialog-accept");
    await page.waitForFunction(() => document.querySelector("dialog.cv-close-guard[open]"));
    assert.equal(await page.locator("dialog.cv-close-guard h2").textContent(), "Replace people.csv?");
    await screenshot(page, "page-dialog-replace-light.png");
    await page.locator("dialog.cv-close-guard button", { hasText: "Cancel" }).click();
    assert.equal(await page.locator("#file-dialog").isVisible(), true);
    assert.equal(readFileSync(out, "utf8"), "kept\n");
    await page.click("#file-dialog-accept");
    await page.locator("dialog.cv-close-guard button", { hasText: "Replace" }).click();
    await page.waitForFunction(() => document.getElementById("banner-text").textContent.includes("row(s) written"));
    assert.equal(readFileSync(out, "utf8").split("\n")[0], "id,name,city");

    // A name that is a folder goes into it.
    await page.click("#cmd-export");
    await waitForDialog(page, join(home, "data"));
    await page.locator("#file-dialog-name").fill("archive");
    await page.click("#file-dialog-accept");
    shown = await waitForDialog(page, join(home, "data", "archive"));
    assert.equal(shown.name, "customers.csv");
    await page.click("#file-dialog-cancel");
    await page.waitForFunction(() => !document.getElementById("file-dialog").open);
    assert.equal(existsSync(join(home, "data", "archive", "customers.csv")), false);

    // "~" in the name box is the home folder.
    await page.evaluate(() => document.getElementById("banner-close").click());
    await page.click("#cmd-export");
    await page.waitForFunction(() => document.getElementById("file-dialog")?.open);
    await page.locator("#file-dialog-name").fill("~/from-home.csv");
    await page.locator("#file-dialog-name").press("Enter");
    await page.waitForFunction(() => document.getElementById("banner-text").textContent.includes("row(s) written"));
    assert.equal((await banner(page)).text, `40 row(s) written to ${join(home, "from-home.csv")}`);
    assert.deepEqual(seen.errors, []);
  });

  test("Cancel answers nothing: nothing opens, nothing is said", async () => {
    const { page, seen } = await session.newPage(trackAnswers);
    await page.click("#no-db-open");
    await page.waitForFunction(() => document.getElementById("file-dialog")?.open);
    await page.click("#file-dialog-cancel");
    await page.waitForFunction(() => !document.getElementById("file-dialog").open);
    // What the cancelled choice answers is taken before the page is read.
    await waitForAnswers(page, "/ipc/pick_database", 1);
    assert.equal(await pending(page), null);
    assert.equal(await banner(page), null);
    assert.equal(await page.locator("#no-db").isVisible(), true);
    // Closing it by its cross is a cancel too.
    await page.click("#no-db-open");
    await page.waitForFunction(() => document.getElementById("file-dialog")?.open);
    await page.click("#file-dialog-close");
    await page.waitForFunction(() => !document.getElementById("file-dialog").open);
    await waitForAnswers(page, "/ipc/pick_database", 2);
    assert.equal(await banner(page), null);
    assert.deepEqual(seen.errors, []);
  });

  test("a listing that answers while the person types in the path box leaves their typing alone", async () => {
    const { page, seen } = await session.newPage();
    // The dialog's first listing is held until the person has typed.
    let release;
    const held = new Promise((resolve) => {
      page.route("**/dialog/list", resolve, { times: 1 });
    }).then((route) => (release = () => route.continue()));
    await page.click("#no-db-open");
    await page.waitForFunction(() => document.getElementById("file-dialog")?.open);
    await held;
    const typed = outside;
    await page.locator("#file-dialog-path").fill(typed);
    await release();
    await page.waitForFunction(() => document.querySelector("#file-dialog-list li") !== null);
    assert.notEqual(await page.evaluate(() => document.getElementById("file-dialog-list").dataset.folder), typed);
    assert.equal(await page.locator("#file-dialog-path").inputValue(), typed);
    await page.locator("#file-dialog-path").press("Enter");
    assert.deepEqual((await waitForDialog(page, typed)).files, ["elsewhere.db"]);
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => !document.getElementById("file-dialog").open);
    assert.deepEqual(seen.errors, []);
  });

  test("the path box reaches folders outside the home, and says what it cannot list", async () => {
    const { page, seen } = await session.newPage();
    await page.click("#no-db-open");
    await page.waitForFunction(() => document.getElementById("file-dialog")?.open);
    await page.locator("#file-dialog-path").fill(join(home, "data", "pipe.db"));
    await page.locator("#file-dialog-path").press("Enter");
    await page.waitForFunction(() => !document.getElementById("file-dialog-problem").hidden);
    assert.equal((await dialogState(page)).problem, `${join(home, "data", "pipe.db")} is neither a folder nor a file.`);
    await page.locator("#file-dialog-path").fill(join(outside, "nowhere"));
    await page.locator("#file-dialog-path").press("Enter");
    await page.waitForFunction(() => /No such file/.test(document.getElementById("file-dialog-problem").textContent));

    await page.locator("#file-dialog-path").fill(outside);
    await page.locator("#file-dialog-path").press("Enter");
    const shown = await waitForDialog(page, outside);
    assert.equal(shown.problem, null);
    assert.deepEqual(shown.files, ["elsewhere.db"]);
    // A full file path in the box chooses that file.
    await page.locator("#file-dialog-path").fill(join(outside, "elsewhere.db"));
    await page.locator("#file-dialog-path").press("Enter");
    await page.waitForFunction(() => document.querySelector('#file-dialog-list [aria-selected="true"]'));
    await page.click("#file-dialog-accept");
    await waitForFile(page, "elsewhere.db");
    assert.deepEqual(seen.errors, []);
  });

  test("a name that hides its ending, or is not UTF-8, shows its escapes and opens the very file", async () => {
    const { page, seen } = await session.newPage(trackRequestsAndAnswers);
    const odd = join(outside, "odd");
    mkdirSync(odd, { recursive: true });
    const source = makeDatabase(odd, "source.sqlite", "CREATE TABLE t (a); INSERT INTO t VALUES (1);");
    // Reads as "turned-etilqs.db" when the override is obeyed.
    copyFileSync(source, join(odd, "turned-\u202Ebd.sqlite"));
    copyFileSync(source, Buffer.concat([Buffer.from(odd + "/bad-"), Buffer.from([0xff]), Buffer.from(".sqlite")]));
    rmSync(source);
    // A file whose name differs only where the bad byte is: choosing must not land on it.
    writeFileSync(join(odd, "bad-\uFFFD.sqlite"), "not this one");

    let first = true;
    for (const shown of ["turned-\\u{202E}bd.sqlite", "bad-\\xFF.sqlite"]) {
      if (first) {
        await page.click("#no-db-open");
      } else {
        await page.click('.ribbon-tab[data-tab="file"]');
        await page.click("#cmd-open");
      }
      first = false;
      await page.waitForFunction(() => document.getElementById("file-dialog")?.open);
      // The second dialog starts in this folder: its first listing is no choice yet.
      const listed = await listTyped(page, odd);
      assert.deepEqual(listed.files, ["bad-\uFFFD.sqlite", "bad-\\xFF.sqlite", "turned-\\u{202E}bd.sqlite"]);
      await page.locator("#file-dialog-list .file-dialog-entry").filter({ hasText: shown }).click();
      await page.click("#file-dialog-accept");
      // The exact file opened: the one that is a database, not its look-alike.
      await waitForFile(page, shown);
      assert.notEqual((await banner(page))?.problem, true, JSON.stringify(await banner(page)));
      await pickTable(page, "t");
    }
    assert.deepEqual(seen.errors, []);
  });

  test("a name that would disguise itself is shown written out everywhere, and opens again from Recent", async () => {
    const { page, seen } = await session.newPage();
    const folder = join(outside, "disguised");
    mkdirSync(folder, { recursive: true });
    const source = makeDatabase(folder, "source.sqlite", "CREATE TABLE t (a); INSERT INTO t VALUES ('the very file');");
    // Turned around at U+202E, broken at the line feed, and not UTF-8 at 0xFF.
    const bytes = (last) =>
      Buffer.concat([Buffer.from(folder + "/evil\u202Egpj\n"), Buffer.from(last), Buffer.from(".sqlite")]);
    copyFileSync(source, bytes([0xff]));
    rmSync(source);
    writeFileSync(bytes("\uFFFD"), "not this one"); // its look-alike where the bad byte is
    const shown = "evil\\u{202E}gpj\\u{000A}\\xFF.sqlite";

    await page.click("#no-db-open");
    await page.waitForFunction(() => document.getElementById("file-dialog")?.open);
    await page.locator("#file-dialog-path").fill(folder);
    await page.locator("#file-dialog-path").press("Enter");
    assert.deepEqual((await waitForDialog(page, folder)).files, ["evil\\u{202E}gpj\\u{000A}\uFFFD.sqlite", shown]);
    await page.locator("#file-dialog-list .file-dialog-entry").filter({ hasText: shown }).click();
    await page.click("#file-dialog-accept");
    await waitForFile(page, shown);

    const everywhere = () =>
      page.evaluate(() => {
        const facts = Array.from(document.querySelectorAll("#prop-facts dt"));
        const name = facts.find((dt) => dt.textContent === "Name");
        return {
          titleBar: document.querySelector(".cv-titlebar-title").textContent,
          navigator: document.getElementById("db-name").textContent,
          properties: name && name.nextElementSibling ? name.nextElementSibling.textContent : null,
          statusBar: document.getElementById("sb-connected").textContent,
        };
      });
    const expected = { titleBar: shown, navigator: shown, properties: shown, statusBar: "Read-only: " + shown };
    assert.deepEqual(await everywhere(), expected);
    await screenshot(page, "page-dialog-disguised-light.png");
    await page.evaluate(() => document.documentElement.setAttribute("data-theme", "dark"));
    await screenshot(page, "page-dialog-disguised-dark.png");
    await page.evaluate(() => document.documentElement.removeAttribute("data-theme"));

    // Closed, it is in Recent as shown, and opens from there: the very file again.
    await page.click('.ribbon-tab[data-tab="file"]');
    await page.click("#cmd-close");
    await page.waitForFunction(() => document.getElementById("db-head").hidden);
    await page.click('.ribbon-tab[data-tab="file"]');
    const recent = page.locator("#recent-list .recent-entry").filter({ hasText: shown });
    await recent.waitFor();
    assert.deepEqual(
      await recent.evaluate((entry) => [
        entry.querySelector(".recent-name").textContent,
        entry.querySelector(".recent-place").textContent,
      ]),
      [shown, folder],
    );
    await page.evaluate(() => document.documentElement.setAttribute("data-theme", "dark"));
    await screenshot(page, "page-dialog-disguised-recent-dark.png");
    await page.evaluate(() => document.documentElement.removeAttribute("data-theme"));
    await recent.click();
    await waitForFile(page, shown);
    assert.deepEqual(await everywhere(), expected);
    await pickTable(page, "t");
    assert.deepEqual(
      (await grid(page)).rows.map((r) => r.at(-1)),
      ["the very file"],
    );
    assert.deepEqual(seen.errors, []);
  });

  test("the listing and the answer need the token, and a page loaded anew cancels a dialog left open", async () => {
    const { page } = await session.newPage();
    const { port } = session.quillet;
    const body = JSON.stringify({ path: "/" });
    const host = { Host: `127.0.0.1:${port}` };
    assert.equal((await request(port, { method: "POST", path: "/dialog/list", headers: host, body })).status, 403);
    assert.equal((await request(port, { method: "GET", path: "/dialog/pending", headers: host })).status, 403);
    assert.equal(
      (
        await request(port, {
          method: "POST",
          path: "/dialog/answer",
          headers: host,
          body: JSON.stringify({ id: 1, path: "/etc/passwd" }),
        })
      ).status,
      403,
    );
    assert.equal((await request(port, { method: "POST", path: "/session/begin", headers: host })).status, 403);
    const withToken = { ...host, "X-Quillet-Token": session.quillet.token };
    const listed = await request(port, { method: "POST", path: "/dialog/list", headers: withToken, body });
    assert.equal(listed.status, 200);
    assert.equal(JSON.parse(listed.body).folder, "/");
    const relative = await request(port, {
      method: "POST",
      path: "/dialog/list",
      headers: withToken,
      body: JSON.stringify({ path: "etc" }),
    });
    assert.deepEqual([relative.status, JSON.parse(relative.body)], [400, "Type a full path, beginning with /."]);
    const stale = await request(port, {
      method: "POST",
      path: "/dialog/answer",
      headers: withToken,
      body: JSON.stringify({ id: 999, path: null }),
    });
    assert.deepEqual([stale.status, JSON.parse(stale.body)], [400, "that dialog is not waiting for an answer"]);

    await page.click("#no-db-open");
    await page.waitForFunction(() => document.getElementById("file-dialog")?.open);
    assert.notEqual(await pending(page), null);
    await page.reload();
    await page.waitForFunction(() => document.getElementById("status-text").textContent === "Ready");
    assert.equal(await pending(page), null, "the dialog of the page that went is answered as cancelled");
    // Another page that loads cancels the dialog this one shows, and it goes from the screen.
    await page.click("#no-db-open");
    await page.waitForFunction(() => document.getElementById("file-dialog")?.open);
    await session.newPage();
    await page.waitForFunction(() => !document.getElementById("file-dialog").open);
    assert.equal(await pending(page), null);
    // The cancel says nothing of its own; the page learns it was taken over.
    await page.waitForFunction(() => document.querySelector("dialog.taken-over[open]") !== null);
    assert.equal((await banner(page)).text, TAKEN_OVER_STATUS);
  });

  test("a tab whose begin comes while another's Export waits: its begin waits on no dialog, it opens its file, and the other is told", async () => {
    const db = makeDatabase(outside, "launched.sqlite", SHOP_SQL);
    const quillet = await startLoopback([db]);
    const contexts = [];
    const tab = async (prepare) => {
      const context = await session.browser.newContext({ viewport: VIEWPORT });
      contexts.push(context);
      if (prepare) await prepare(context);
      const page = await context.newPage();
      await page.goto(quillet.url);
      return page;
    };
    try {
      const first = await tab();
      await waitForFile(first, "launched.sqlite");
      await pickTable(first, "customers");

      // The second tab's begin is held until the first tab's Export dialog is open.
      let release;
      const held = new Promise((resolve) => (release = resolve));
      let reached;
      const holding = new Promise((resolve) => (reached = resolve));
      const second = await tab(async (context) => {
        await context.route("**/session/begin", async (route) => {
          reached();
          await held;
          await route.continue();
        });
        // Every text of the status bar's last item from the first parse on, and when the
        // begin's answer came.
        await context.addInitScript(() => {
          window.__seen = [];
          const note = () => {
            const status = document.getElementById("status-text");
            if (status && window.__seen.at(-1) !== status.textContent) window.__seen.push(status.textContent);
          };
          new MutationObserver(note).observe(document, { subtree: true, childList: true, characterData: true });
          const plain = window.fetch;
          window.fetch = (...args) => {
            const answer = plain(...args);
            if (String(args[0]).endsWith("/session/begin")) {
              answer.then(() => {
                note();
                window.__seen.push("(begun)");
              });
            }
            return answer;
          };
        });
      });
      await holding;
      await second.waitForFunction(() => document.getElementById("status-text").textContent === "Opening…");
      await screenshot(second, "tab-opening-light.png");
      await second.evaluate(() => document.documentElement.setAttribute("data-theme", "dark"));
      await screenshot(second, "tab-opening-dark.png");
      await second.evaluate(() => document.documentElement.removeAttribute("data-theme"));

      await first.click("#cmd-export");
      await first.waitForFunction(() => document.getElementById("file-dialog")?.open);
      release();

      // Nobody answers the dialog: the begin no longer waits for it.
      await waitForFile(second, "launched.sqlite");
      await second.waitForFunction(() => document.getElementById("status-text").textContent === "Ready");
      const seen = await second.evaluate(() => window.__seen);
      const begun = seen.indexOf("(begun)");
      assert.ok(begun > 0, JSON.stringify(seen));
      const before = seen.slice(0, begun);
      assert.ok(before.includes("Opening…") && !before.includes("Ready"), JSON.stringify(seen));

      // The first tab's dialog goes with its cancelled Export, and it is told.
      await first.waitForFunction(() => !document.getElementById("file-dialog").open);
      await first.waitForFunction(() => document.querySelector("dialog.taken-over[open]") !== null);
      assert.deepEqual(await banner(first), { text: TAKEN_OVER_STATUS, problem: true });
      assert.equal(await first.locator("#sb-connected").textContent(), "Opened in another tab");
      assert.deepEqual(await second.evaluate(() => window.__DESKTOP__.dropped), [], "nothing waited in the first tab");
    } finally {
      for (const context of contexts) await context.close();
      await quillet.stop();
    }
  });

  test("a tab taken over, before it learns so, neither sees nor answers the dialog of the tab that took over", async () => {
    const context = await session.browser.newContext({ viewport: VIEWPORT });
    let release;
    const told = new Promise((resolve) => (release = resolve));
    // The first tab learns only when the test lets it; until then it asks for dialogs.
    await context.route("**/session/status", async (route) => {
      await told;
      await route.continue();
    });
    let answered;
    const asked = new Promise((resolve) => (answered = resolve));
    await context.route("**/dialog/pending", async (route) => {
      const response = await route.fetch();
      answered(response.status());
      await route.fulfill({ response });
    });
    try {
      const first = await context.newPage();
      await first.goto(session.quillet.url);
      await first.waitForFunction(() => document.getElementById("status-text").textContent === "Ready");
      const { page: second } = await session.newPage();
      await second.click("#no-db-open");
      await second.waitForFunction(() => document.getElementById("file-dialog")?.open);

      await first.click("#no-db-open");
      assert.equal(await asked, 409, "refused, not shown the other tab's dialog");
      assert.equal(await first.evaluate(() => Boolean(document.getElementById("file-dialog")?.open)), false);

      // The dialog waited on for the tab that took over, which alone answers it.
      await second.locator("#file-dialog-path").fill(join(home, "data", "shop.sqlite"));
      await second.locator("#file-dialog-path").press("Enter");
      await second.waitForFunction(() => document.querySelector('#file-dialog-list [aria-selected="true"]'));
      await second.click("#file-dialog-accept");
      await waitForFile(second, "shop.sqlite");

      release();
      await first.waitForFunction(() => document.querySelector("dialog.taken-over[open]") !== null);
      assert.equal((await banner(first)).text, TAKEN_OVER_STATUS);
    } finally {
      release();
      await context.close();
    }
  });

  test("the tab asks before it leaves waiting changes, and a page loaded anew drops them and says so", async () => {
    const { page, seen } = await session.newPage();
    const kinds = [];
    page.on("dialog", (dialog) => kinds.push(dialog.type()));
    await openByPath(page, join(home, "data", "shop.sqlite"));
    // Nothing waits: the tab leaves without a question.
    const closed = page.waitForEvent("close");
    await page.close({ runBeforeUnload: true });
    await closed;
    assert.deepEqual(kinds, []);

    const { page: second } = await session.newPage();
    const asked = [];
    second.on("dialog", (dialog) => asked.push(dialog.type()));
    await openByPath(second, join(home, "data", "shop.sqlite"));
    await second.click("#cmd-edit");
    await pickTable(second, "customers");
    await waitForEditableTable(second, "customers");
    const cell = second.locator("#rows tbody tr[data-row='0'] td:nth-child(2)");
    await cell.dblclick();
    await second.keyboard.type("Renamed");
    await second.keyboard.press("Enter");
    await second.waitForFunction(() => /1 change\(s\) waiting/.test(document.getElementById("status").textContent));
    await second.close({ runBeforeUnload: true });
    await new Promise((resolve) => (asked.length > 0 ? resolve() : second.once("dialog", resolve)));
    assert.deepEqual(asked, ["beforeunload"], "the browser asks before the tab goes");
    assert.equal(second.isClosed(), false, "dismissed, so the tab stays");

    // Another page loads while the back end holds the changes: it cannot show them,
    // so they are dropped, and it says so.
    const { page: third } = await session.newPage();
    await third.waitForFunction(() => document.getElementById("banner-text").textContent.includes("was dropped"));
    assert.deepEqual(await banner(third), {
      text: "The page was loaded again, so the work waiting in shop.sqlite was dropped. Nothing of it was applied.",
      problem: false,
    });
    assert.equal(sqlite(join(home, "data", "shop.sqlite"), "SELECT name FROM customers WHERE id = 1"), "Customer 01");
    await third.reload();
    await third.waitForFunction(() => document.getElementById("status-text").textContent === "Ready");
    assert.equal(await banner(third), null, "dropped once: nothing waits any more");
    assert.deepEqual(seen.errors, []);
  });
});
