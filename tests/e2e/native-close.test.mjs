// The real window under a virtual display: closing it with a staged change asks
// first. Cancel keeps the window and the change; Don't save lets the window go and
// leaves the file as it was.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { startTypist } from "./support/typist.mjs";
import { startWindowSession, whenReady } from "./support/webdriver.mjs";
import { makeDatabase } from "./support/fixtures.mjs";

const sqlite = (path, sql) => execFileSync("sqlite3", [path, sql]).toString().trim();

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

  const run = (script) => window.run(script);
  const when = (ready, answer) => whenReady(window, ready, answer);
  const act = (body) => run(`const done = arguments[arguments.length - 1]; ${body}; done(null);`);
  const askClose = () => act(`window.__DESKTOP__.window.close()`);

  test("closing with a staged change asks; Cancel stays, Don't save goes", async () => {
    await when(`document.getElementById("status-text").textContent === "Ready"`, `true`);
    const typing = startTypist("guarded.db", window.environment.env);
    await typing.ready;
    await act(`document.getElementById("no-db-open").click()`);
    assert.equal((await typing.done).code, 0);
    await when(`!document.getElementById("db-head").hidden`, `true`);
    await act(`document.querySelector('#object-list .nav-item[data-name="people"]').click()`);
    await when(`document.querySelector("#rows table.grid:not([aria-busy])") !== null`, `true`);
    await act(`document.getElementById("cmd-edit").click()`);
    await when(`document.querySelector("#rows tr.draft") !== null`, `true`);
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
    // The window goes: the driver loses it.
    let gone = false;
    for (let attempt = 0; attempt < 600 && !gone; attempt++) {
      try {
        await window.request("GET", "/title");
        await new Promise((resolve) => setTimeout(resolve, 100));
      } catch {
        gone = true;
      }
    }
    assert.equal(gone, true, "the window closed");
    assert.equal(sqlite(file, "SELECT name FROM people"), "Ann");
    assert.equal(sqlite(join(window.environment.home, "guarded.db.before-edit"), "SELECT name FROM people"), "Ann");
  });
});
