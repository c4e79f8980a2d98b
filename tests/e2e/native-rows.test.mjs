// The real window: a row clicked, then the arrow keys. The row the keys reach is the
// marked one, and the context menu and the Delete Row tile both act on it.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { artifactPath } from "./support/browser.mjs";
import { makeDatabase } from "./support/fixtures.mjs";
import { startWindowSession, whenReady } from "./support/webdriver.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const KEYS = { down: "\uE015", shift: "\uE008", f10: "\uE03A" };

describe("rows marked by mouse and keys in the window", () => {
  let window;
  let dir;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "quillet-native-rows-"));
    const file = makeDatabase(
      dir,
      "crew.sqlite",
      "CREATE TABLE crew (id INTEGER PRIMARY KEY, name TEXT);" +
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8) INSERT INTO crew SELECT i, 'Crew ' || i FROM n;",
    );
    window = await startWindowSession(() => {}, [file]);
  });
  after(async () => {
    await window?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  const press = (...keys) =>
    window.request("POST", "/actions", {
      actions: [
        {
          type: "key",
          id: "keyboard",
          actions: keys.flatMap((k) =>
            Array.isArray(k)
              ? [
                  ...k.map((v) => ({ type: "keyDown", value: v })),
                  ...k.reverse().map((v) => ({ type: "keyUp", value: v })),
                ]
              : [
                  { type: "keyDown", value: k },
                  { type: "keyUp", value: k },
                ],
          ),
        },
      ],
    });
  const marks = () =>
    whenReady(
      window,
      "true",
      `({
    current: document.querySelector("#rows tr.current")?.dataset.row ?? null,
    focused: document.activeElement?.closest("tr")?.dataset.row ?? null })`,
    );
  const staged = (n) =>
    whenReady(
      window,
      `document.querySelectorAll("#preview-list li").length === ${n}`,
      `Array.from(document.querySelectorAll("#preview-list li"), (li) => li.title)`,
    );

  test("the keys move the mark, and the menu and the tile delete the marked row", async () => {
    const opened = await whenReady(
      window,
      `document.getElementById("db-name").textContent === "crew.sqlite"`,
      `(() => {
      Array.from(document.querySelectorAll("#object-list .nav-item:not(.flat)"))
        .find((node) => node.querySelector(".nav-name").textContent === "crew").click();
      return true; })()`,
    );
    assert.equal(opened, true);
    await whenReady(
      window,
      `document.querySelector("#rows table.grid") && !document.getElementById("cmd-edit").disabled`,
      `(document.getElementById("cmd-edit").click(), true)`,
    );
    const editing = await whenReady(window, `document.querySelector("#rows tr.draft") !== null`, "true");
    assert.equal(editing, true, JSON.stringify(editing));

    const cell = await window.request("POST", "/element", {
      using: "css selector",
      value: "#rows tbody tr[data-row='1'] td:nth-child(2)",
    });
    await window.request("POST", `/element/${cell[ELEMENT]}/click`, {});
    assert.deepEqual(await marks(), { current: "1", focused: "1" });
    await press(KEYS.down, KEYS.down);
    assert.deepEqual(await marks(), { current: "3", focused: "3" }, "the mark follows the keys");

    await whenReady(
      window,
      `!document.getElementById("cmd-delete-row").disabled`,
      `(document.getElementById("cmd-delete-row").click(), true)`,
    );
    assert.deepEqual(await staged(1), ['DELETE FROM "crew" WHERE "id" = 4'], "the tile deletes the marked row");

    await press(KEYS.down);
    assert.deepEqual(await marks(), { current: "4", focused: "4" });
    await press([KEYS.shift, KEYS.f10]);
    const chosen = await whenReady(
      window,
      `document.querySelector(".context-menu [role=menuitem]")`,
      `(() => {
      const item = Array.from(document.querySelectorAll(".context-menu [role=menuitem]"))
        .find((b) => b.textContent.includes("Delete row"));
      if (!item) return "no Delete row item";
      item.click();
      return "clicked"; })()`,
    );
    assert.equal(chosen, "clicked");
    assert.deepEqual(
      await staged(2),
      ['DELETE FROM "crew" WHERE "id" = 4', 'DELETE FROM "crew" WHERE "id" = 5'],
      "the menu deletes the marked row",
    );

    // Two frames, so the snapshot shows what the page drew.
    await window.run(`const done = arguments[arguments.length - 1];
      requestAnimationFrame(() => requestAnimationFrame(() => done(null)));`);
    const png = await window.request("GET", "/screenshot");
    writeFileSync(artifactPath("native-rows.png"), Buffer.from(png, "base64"));
  });
});
