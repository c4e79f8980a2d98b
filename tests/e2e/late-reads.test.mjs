// Reads whose answer comes after the file it was for has gone: the objects listed
// after Apply, the shape of a file chosen and a workspace. Each is drawn only while it
// is the newest asked for and still for what is on screen. The test holds the answer
// at the network and lets it go once the page has moved on.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  answered,
  holdAnswers,
  trackRequestsAndAnswers,
  waitForAnswers,
  waitForSentAnswers,
} from "./support/answers.mjs";
import { makeDatabase, makeWorkspace } from "./support/fixtures.mjs";
import { sqlite } from "./support/geopackages.mjs";
import {
  banner,
  openThroughEmptyView,
  openThroughFilePage,
  pickTable,
  queueDialog,
  startPage,
  text,
  VIEWPORT,
  waitForBanner,
  waitForFile,
} from "./support/page.mjs";

const A_SQL = `
CREATE TABLE a (id INTEGER PRIMARY KEY, v TEXT);
INSERT INTO a VALUES (1, 'one'), (2, 'two');
CREATE TABLE only_in_a (x);
`;
const B_SQL = "CREATE TABLE b (id INTEGER PRIMARY KEY, w TEXT); CREATE TABLE only_in_b (y);";

const navNames = (page) => page.locator("#object-list .nav-item:not(.flat) .nav-name").allTextContents();

// The file on screen as the person reads it: the caption, the navigator's head and list.
const fileShown = async (page) => ({
  caption: await text(page, ".cv-titlebar-title"),
  name: await text(page, "#db-name"),
  tables: await navNames(page),
});

const problem = async (page) => (await banner(page))?.problem ?? false;

// Waits until every open the page went on to ask, step by step, has answered: what the
// last answer drew is on screen by then.
async function opensAnswered(page) {
  for (const path of ["/ipc/file_shape", "/ipc/read_workspace", "/ipc/open_database"])
    await waitForSentAnswers(page, path);
}

describe("reads answered once the page has moved on", () => {
  let session;
  let dir;
  let files;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "quillet-late-reads-"));
    session = await startPage();
    const a = makeDatabase(dir, "a.db", A_SQL);
    files = {
      a,
      b: makeDatabase(dir, "b.db", B_SQL),
      // Its first database is a.db; the second is gone, which the workspace says.
      workspace: makeWorkspace(dir, "w.quil", [a, join(dir, "gone.db")]),
    };
  });
  after(async () => {
    await session?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  test("the objects listed after Apply, answered once another file is open, are not drawn for it", async () => {
    const { page, seen } = await session.newPage(trackRequestsAndAnswers);
    await openThroughEmptyView(page, files.a);
    await page.click("#cmd-edit");
    await waitForBanner(page, "Editing.");
    await pickTable(page, "a");
    const edited = page.locator('#rows tbody tr[data-row="0"] td:nth-child(2)');
    await edited.dblclick();
    await edited.locator("input.cell-editor").fill("FIRST");
    await edited.locator("input.cell-editor").press("Enter");
    await page.waitForFunction(() => document.querySelectorAll("#preview-list li").length === 1);

    const lists = await holdAnswers(page, "list_objects", () => true);
    await page.click("#cmd-apply");
    const held = await lists.next(1);
    await openThroughFilePage(page, files.b);
    await held.release();
    await waitForAnswers(page, "/ipc/list_objects", 1);
    assert.deepEqual(await fileShown(page), { caption: "b.db", name: "b.db", tables: ["b", "only_in_b"] });
    assert.equal(await problem(page), false);
    assert.equal(sqlite(files.a, "SELECT v FROM a WHERE id = 1"), "FIRST");
    assert.deepEqual(seen.errors, []);
  });

  // Each open is held at one step; another file is opened meanwhile, and then the held
  // answer comes: the later file stays, and nothing of the earlier is said.
  const OPENS = [
    {
      step: "its file's shape",
      held: "file_shape",
      first: () => files.a,
      later: (page) => openThroughFilePage(page, files.b),
      shows: { caption: "b.db", name: "b.db", tables: ["b", "only_in_b"] },
    },
    {
      step: "reading its workspace",
      held: "read_workspace",
      first: () => files.workspace,
      later: async (page) => {
        await queueDialog(page, join(dir, "new.quil"));
        await page.click("#no-db-new");
        await waitForFile(page, "new.quil");
      },
      shows: { caption: "new.quil", name: "new.quil", tables: [] },
    },
    {
      step: "opening its workspace's first database",
      held: "open_database",
      first: () => files.workspace,
      later: (page) => openThroughFilePage(page, files.b),
      shows: { caption: "b.db", name: "b.db", tables: ["b", "only_in_b"] },
    },
  ];
  for (const { step, held: name, first, later, shows } of OPENS) {
    test(`an open held at ${step} opens nothing once a later one has opened another file`, async () => {
      const { page, seen } = await session.newPage(trackRequestsAndAnswers);
      const hold = await holdAnswers(page, name, () => true);
      await queueDialog(page, first(files));
      await page.click("#no-db-open");
      const held = await hold.next(1);
      await later(page);
      const before = await answered(page, `/ipc/${name}`);
      await held.release();
      await waitForAnswers(page, `/ipc/${name}`, before + 1);
      await opensAnswered(page);
      assert.deepEqual(await fileShown(page), shows);
      assert.equal(await problem(page), false, "nothing is said of the workspace");
      assert.deepEqual(seen.errors, []);
    });
  }

  test("a file named when Quillet started opens nothing once the person has opened another", async () => {
    const named = await startPage(["--scripted-dialogs", files.a]);
    try {
      // The question is asked as the page loads: held from the first call on.
      const context = await named.browser.newContext({ viewport: VIEWPORT });
      await context.addInitScript(trackRequestsAndAnswers);
      const hold = await holdAnswers(context, "launch_workspace", () => true);
      const page = await context.newPage();
      const errors = [];
      page.on("pageerror", (error) => errors.push(error.message));
      await page.goto(named.quillet.url);
      const held = await hold.next(1);
      await openThroughEmptyView(page, files.b);
      await held.release();
      await waitForAnswers(page, "/ipc/launch_workspace", 1);
      await opensAnswered(page);
      assert.deepEqual(await fileShown(page), { caption: "b.db", name: "b.db", tables: ["b", "only_in_b"] });
      assert.deepEqual(errors, []);
    } finally {
      await named.close();
    }
  });
});
