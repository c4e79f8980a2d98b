// The real window under a virtual display: closing it with a staged change asks
// first. Cancel keeps the window and the change; Don't save lets the window go and
// leaves the file as it was. Closing it while an import is written asks about that
// import: Wait lets the import end, and then the window goes.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { startTypist } from "./support/typist.mjs";
import { startWindowSession, whenReady } from "./support/webdriver.mjs";
import { makeDatabase } from "./support/fixtures.mjs";

const sqlite = (path, sql) => execFileSync("sqlite3", [path, sql]).toString().trim();

// The moves of one window session: run a page script, wait for a page condition,
// answer a native file dialog, and see the window go.
function driving(session) {
  const run = (script) => session.run(script);
  const act = (body) => run(`const done = arguments[arguments.length - 1]; ${body}; done(null);`);
  return {
    act,
    when: (ready, answer) => whenReady(session, ready, answer),
    async answerDialog(name, open) {
      const typing = startTypist(name, session.environment.env);
      await typing.ready;
      await act(open);
      assert.equal((await typing.done).code, 0);
    },
    // The window goes: the driver loses it.
    async gone() {
      for (let attempt = 0; attempt < 600; attempt++) {
        try {
          await session.request("GET", "/title");
          await new Promise((resolve) => setTimeout(resolve, 100));
        } catch {
          return true;
        }
      }
      return false;
    },
  };
}

async function openTable(page, file, table) {
  await page.when(`document.getElementById("status-text").textContent === "Ready"`, `true`);
  await page.answerDialog(file, `document.getElementById("no-db-open").click()`);
  await page.when(`!document.getElementById("db-head").hidden`, `true`);
  await page.act(`document.querySelector('#object-list .nav-item[data-name="${table}"]').click()`);
  await page.when(`document.querySelector("#rows table.grid:not([aria-busy])") !== null`, `true`);
  await page.act(`document.getElementById("cmd-edit").click()`);
  await page.when(`document.querySelector("#rows tr.draft") !== null`, `true`);
}

describe("native window: the close guard", () => {
  let window;
  let file;
  before(async () => {
    window = await startWindowSession(({ home }) => {
      file = makeDatabase(
        home,
        "guarded.db",
        "CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO people VALUES (1, 'Ann');",
      );
    });
  });
  after(async () => {
    await window?.stop();
  });

  test("closing with a staged change asks; Cancel stays, Don't save goes", async () => {
    const page = driving(window);
    const { act, when } = page;
    const askClose = () => act(`window.__DESKTOP__.window.close()`);
    await openTable(page, "guarded.db", "people");
    await act(`const td = document.querySelector('#rows tr[data-row="0"] td:nth-child(2)');
      td.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
      const box = td.querySelector("input.cell-editor");
      box.value = "Anna";
      box.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }))`);
    await when(`document.querySelectorAll("#preview-list li").length === 1`, `true`);

    await askClose();
    const question = await when(
      `document.querySelector("dialog.cv-close-guard[open]") !== null`,
      `({ heading: document.querySelector("dialog.cv-close-guard h2").textContent,
          text: document.querySelector("dialog.cv-close-guard p").textContent,
          focused: document.activeElement.textContent })`,
    );
    assert.deepEqual(question, {
      heading: "Unsaved changes",
      text: "This database has changes that are not saved. Save them before closing?",
      focused: "Save",
    });
    await act(`document.querySelector("dialog.cv-close-guard .cv-close-guard-cancel").click()`);
    const kept = await when(
      `document.querySelector("dialog.cv-close-guard") === null`,
      `document.querySelectorAll("#preview-list li").length`,
    );
    assert.equal(kept, 1, "Cancel keeps the window and the change");

    await askClose();
    await when(`document.querySelector("dialog.cv-close-guard[open]") !== null`, `true`);
    // The answer may not make it back before the window is gone.
    await act(
      `setTimeout(() => document.querySelector("dialog.cv-close-guard .cv-close-guard-discard").click(), 0)`,
    ).catch(() => {});
    assert.equal(await page.gone(), true, "the window closed");
    assert.equal(sqlite(file, "SELECT name FROM people"), "Ann");
    assert.equal(sqlite(join(window.environment.home, "guarded.db.before-edit"), "SELECT name FROM people"), "Ann");
  });
});

describe("native window: closing while an import is written", () => {
  const rows = 20000;
  let window;
  let file;
  before(async () => {
    window = await startWindowSession(({ home }) => {
      file = makeDatabase(home, "imports.db", "CREATE TABLE notes (id INTEGER PRIMARY KEY, v TEXT);");
      writeFileSync(join(home, "notes.csv"), "v\n" + Array.from({ length: rows }, (_, i) => "note " + i).join("\n"));
    });
  });
  after(async () => {
    await window?.stop();
  });

  test("the question names the import; Wait lets it be written, then the window goes", async () => {
    const page = driving(window);
    await openTable(page, "imports.db", "notes");
    await page.answerDialog("notes.csv", `document.getElementById("cmd-import").click()`);
    await page.when(
      `document.getElementById("banner-text").textContent.startsWith("Nothing has been written.")`,
      `true`,
    );

    // The close request arrives while Apply's import is on its way: the question is
    // about it, and Wait is pressed at once.
    const question = await page.when(
      `true`,
      `(() => {
        document.getElementById("cmd-apply").click();
        window.__DESKTOP__.__emit("close-requested", {});
        const dialog = document.querySelector("dialog.cv-close-guard-running[open]");
        const seen = dialog && { heading: dialog.querySelector("h2").textContent,
          text: dialog.querySelector("p").textContent, focused: document.activeElement.textContent };
        if (dialog) document.activeElement.click();
        return seen;
      })()`,
    );
    assert.deepEqual(question, {
      heading: "Still writing",
      text:
        "Quillet is still importing into imports.db. Closing now stops it, and nothing of it is written. " +
        "Wait for it to finish, or close now?",
      focused: "Wait",
    });
    assert.equal(await page.gone(), true, "the window closed once the import was written");
    assert.equal(sqlite(file, "SELECT count(*) FROM notes"), String(rows));
  });
});
