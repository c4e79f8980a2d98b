// Choosing, in Export's save dialog, the database that is open on screen: the export
// is refused with the sentence every writer gives, and the table still reads.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { makeDatabase } from "./support/fixtures.mjs";
import {
  banner,
  grid,
  openThroughEmptyView,
  pickTable,
  queueDialog,
  screenshot,
  setTheme,
  startPage,
} from "./support/page.mjs";

const SQL = `
CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
INSERT INTO people VALUES (1, 'Ann'), (2, 'Bob');
`;

describe("a save dialog onto a file that is open", () => {
  let session;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "quillet-targets-"));
    session = await startPage();
  });
  after(async () => session?.close());

  test("Export onto the open database is refused and the table still reads", async () => {
    const { page, seen } = await session.newPage();
    const db = makeDatabase(dir, "people.sqlite", SQL);
    const bytes = readFileSync(db);
    await openThroughEmptyView(page, db);
    await pickTable(page, "people");

    await queueDialog(page, db);
    await page.click("#cmd-export");
    await page.waitForFunction(() => !document.getElementById("banner").hidden);
    assert.deepEqual(await banner(page), {
      text: `${db} is open in Quillet. Close it first, or choose another name.`,
      problem: true,
    });
    await screenshot(page, "export-onto-open-light.png");
    await setTheme(page, true);
    await screenshot(page, "export-onto-open-dark.png");
    await setTheme(page, false);

    assert.ok(readFileSync(db).equals(bytes), "the database is byte for byte as it was");
    assert.equal(execFileSync("sqlite3", [db, "SELECT group_concat(name) FROM people"]).toString().trim(), "Ann,Bob");
    await pickTable(page, "people");
    assert.deepEqual(await grid(page), {
      headers: ["id", "name"],
      rows: [
        ["1", "Ann"],
        ["2", "Bob"],
      ],
    });
    assert.deepEqual(seen.errors, []);
  });
});
