// Choosing, in Export's save dialog, the database that is open on screen: the export
// is refused with the sentence every writer gives, and the table still reads. Save as
// onto a name that belongs to the open file says so, by name. What a
// killed write left beside a target goes with the next write to it, and no writer
// makes a folder at the name of a file the open database needs.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { makeDatabase } from "./support/fixtures.mjs";
import { trackRequestsAndAnswers } from "./support/answers.mjs";
import {
  banner,
  grid,
  openThroughEmptyView,
  pickTable,
  pickTableAgain,
  queueDialog,
  screenshot,
  setTheme,
  startPage,
  waitForBanner,
  waitForEditableTable,
} from "./support/page.mjs";

const SQL = `
CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
INSERT INTO people VALUES (1, 'Ann'), (2, 'Bob');
`;

// Takes a write lock on the first byte of a new file, as a running write holds its
// temporary, and keeps it until the process ends.
const HOLD_LOCK = `
import fcntl, os, signal, struct, sys
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
os.write(fd, b"still being written")
fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, 0, 1, 0))
print("ready", flush=True)
signal.pause()
`;

describe("what the writers of a save dialog touch", () => {
  let session;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "quillet-targets-"));
    session = await startPage();
  });
  after(async () => session?.close());

  test("Export onto the open database is refused and the table still reads", async () => {
    const { page, seen } = await session.newPage(trackRequestsAndAnswers);
    const db = makeDatabase(dir, "people.sqlite", SQL);
    const bytes = readFileSync(db);
    await openThroughEmptyView(page, db);
    await pickTable(page, "people");

    await queueDialog(page, db);
    await page.click("#cmd-export");
    // The notice of the opening is still up: the export's own is waited for.
    assert.deepEqual(await waitForBanner(page, "people.sqlite is open in Quillet"), {
      text: "people.sqlite is open in Quillet. Close it first, or choose another name.",
      problem: true,
    });
    await screenshot(page, "export-onto-open-light.png");
    await setTheme(page, true);
    await screenshot(page, "export-onto-open-dark.png");
    await setTheme(page, false);

    assert.ok(readFileSync(db).equals(bytes), "the database is byte for byte as it was");
    assert.equal(execFileSync("sqlite3", [db, "SELECT group_concat(name) FROM people"]).toString().trim(), "Ann,Bob");
    await pickTableAgain(page, "people");
    assert.deepEqual(await grid(page), {
      headers: ["id", "name"],
      rows: [
        ["1", "Ann"],
        ["2", "Bob"],
      ],
    });
    assert.deepEqual(seen.errors, []);
  });

  // A new page with a database of its own folder open on its table.
  async function openInFolder(name, file) {
    const { page, seen } = await session.newPage();
    const folder = join(dir, name);
    mkdirSync(folder);
    const db = makeDatabase(folder, file, SQL);
    await openThroughEmptyView(page, db);
    await pickTable(page, "people");
    return { page, seen, folder, db };
  }

  test("Export removes what killed writes left beside its file, and nothing else", async () => {
    const { page, seen, folder } = await openInFolder("exports", "people.sqlite");
    const out = join(folder, "people.csv");

    // A write still running in another process holds a lock on its temporary.
    const running = join(folder, "people.csv.4194303-7.part");
    const holder = spawn("python3", ["-c", HOLD_LOCK, running], { stdio: ["ignore", "pipe", "inherit"] });
    await once(holder.stdout, "data");
    const left = ["people.csv.4242-0.part", "people.csv.4242-0.part-journal", "people.csv.77-3.tmp"];
    const theirs = ["people.csv.4242-0.part.bak", "people.csv.04242-0.part", "notes.csv.4242-0.part"];
    for (const name of [...left, ...theirs]) writeFileSync(join(folder, name), "left");

    const exported = async () => {
      await queueDialog(page, out);
      await page.click("#cmd-export");
      assert.equal((await waitForBanner(page, "2 row(s) written")).text, `2 row(s) written to ${out}`);
      await page.evaluate(() => document.getElementById("banner-close").click());
    };
    await exported();
    const kept = ["people.csv", "people.sqlite", ...theirs];
    assert.deepEqual(readdirSync(folder).sort(), [...kept, "people.csv.4194303-7.part"].sort());
    assert.equal(readFileSync(running, "utf8"), "still being written");

    // Killed, its temporary is left over: the next export takes it away.
    holder.kill("SIGKILL");
    await once(holder, "exit");
    await exported();
    assert.deepEqual(readdirSync(folder).sort(), kept.sort());
    assert.equal(readFileSync(out, "utf8"), "id,name\n1,Ann\n2,Bob\n");
    assert.deepEqual(seen.errors, []);
  });

  test("Save as onto a name that belongs to the file being edited names the file and writes nothing", async () => {
    const { page, seen, folder, db } = await openInFolder("held", "held.sqlite");
    await page.click("#cmd-edit");
    await waitForBanner(page, "Editing.");
    const before = readdirSync(folder).sort();
    assert.ok(before.includes("held.sqlite.before-edit"), "the copy before editing is there");

    for (const name of ["held.sqlite-journal", "held.sqlite.before-edit.part", "held.sqlite.before-edit"]) {
      await queueDialog(page, join(folder, name));
      await page.click('.ribbon-tab[data-tab="io"]');
      await page.click("#cmd-save-sqlite-2");
      assert.deepEqual(await waitForBanner(page, name + " belongs"), {
        text: `${name} belongs to held.sqlite, which is open in Quillet. Close it first, or choose another name.`,
        problem: true,
      });
      assert.deepEqual(readdirSync(folder).sort(), before, "nothing was written beside the database");
      if (name.endsWith(".part")) {
        await screenshot(page, "save-as-held-light.png");
        await setTheme(page, true);
        await screenshot(page, "save-as-held-dark.png");
        await setTheme(page, false);
      }
      await page.click("#banner-close");
    }
    // A name beside them that nothing holds is written.
    const free = join(folder, "held.sqlite.before-edit.partial");
    await queueDialog(page, free);
    await page.click("#cmd-save-sqlite-2");
    await waitForBanner(page, "Written to held.sqlite.before-edit.partial");
    assert.equal(execFileSync("sqlite3", [free, "SELECT group_concat(name) FROM people"]).toString().trim(), "Ann,Bob");
    assert.equal(execFileSync("sqlite3", [db, "SELECT group_concat(name) FROM people"]).toString().trim(), "Ann,Bob");
    assert.deepEqual(seen.errors, []);
  });

  test("a workspace is never saved into the journal's name of a file being edited", async () => {
    const { page, seen, folder, db } = await openInFolder("edited", "edited.sqlite");
    await page.click("#cmd-edit");
    await waitForBanner(page, "Editing.");
    const before = readdirSync(folder).sort();

    const journal = `${db}-journal`;
    for (const chosen of [`${journal}/ws.out`, `${folder}/nosuch/../edited.sqlite-journal`]) {
      await queueDialog(page, chosen);
      const answer = await page.evaluate(() =>
        window.__DESKTOP__.invoke("save_workspace", { queries: [] }).then(
          () => "saved",
          (error) => error,
        ),
      );
      assert.equal(
        answer,
        "edited.sqlite-journal belongs to edited.sqlite, which is open in Quillet. Close it first, or choose another name.",
      );
      assert.deepEqual(readdirSync(folder).sort(), before, "nothing was made beside the database");
    }

    // The file still takes its edits.
    await waitForEditableTable(page, "people");
    const name = page.locator('#rows tbody tr[data-row="0"] td:nth-child(2)');
    await name.dblclick();
    const editor = name.locator("input.cell-editor");
    await editor.fill("Anna");
    await editor.press("Enter");
    await page.click("#cmd-apply");
    // Apply rests while it runs as well: the list of waiting work goes once it is written.
    await page.waitForFunction(
      () => document.getElementById("cmd-apply").disabled && document.getElementById("preview").hidden,
    );
    assert.equal(execFileSync("sqlite3", [db, "SELECT group_concat(name) FROM people"]).toString().trim(), "Anna,Bob");
    assert.equal(await banner(page).then((b) => b?.problem ?? false), false);
    assert.deepEqual(seen.errors, []);
  });
});
