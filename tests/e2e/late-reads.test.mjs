// Reads whose answer comes after the file, the view or the dialog they were for has
// gone: the objects listed after Apply, the shape of a file chosen and a workspace, the
// map's feature and value reads, and the file dialog's listings. Each is drawn only
// while it is the newest asked for and still for what is on screen. The test holds the
// answer at the network and lets it go once the page has moved on.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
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
import { makeWorld, sqlite } from "./support/geopackages.mjs";
import { openMap, screenOf, settled } from "./support/map-page.mjs";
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

describe("the map's reads of a file or a feature left", () => {
  let session;
  let dir;
  let a;
  let b;
  // The program's refusal of a call, with its sentence.
  const refusal = (sentence) => ({ status: 400, contentType: "application/json", body: JSON.stringify(sentence) });

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "quillet-late-map-"));
    session = await startPage();
    const world = makeWorld(dir);
    a = join(dir, "a.gpkg");
    b = join(dir, "b.gpkg");
    copyFileSync(world, a);
    copyFileSync(world, b);
    // b's wells: two of four named, none of a kind. GDAL's own SQL keeps the file's
    // spatial index triggers working.
    execFileSync("ogrinfo", [b, "-q", "-sql", "UPDATE wells SET kind = NULL, name = CASE WHEN fid <= 2 THEN name END"]);
  });
  after(async () => {
    await session?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  async function clickAt(page, lonlat) {
    const box = await page.locator(".map-canvas").boundingBox();
    const [x, y] = await screenOf(page, lonlat);
    await page.mouse.click(box.x + x, box.y + y);
  }

  const card = (page) =>
    page.evaluate(() => ({
      title: document.getElementById("map-identify-title").textContent,
      rows: Array.from(document.querySelectorAll("#map-identify-rows tr")).map((tr) => tr.cells[0].textContent),
    }));

  test("a feature's row that fails after another feature was identified leaves that one's card", async () => {
    const { page, seen } = await session.newPage(trackRequestsAndAnswers);
    await openThroughEmptyView(page, a);
    await openMap(page, 5);
    await page.click('.ribbon-tab[data-tab="map"]');
    await page.click("#map-identify");
    const rows = await holdAnswers(page, "run_query", (args) => args.sql === 'SELECT * FROM "wells" WHERE rowid = 1');
    await clickAt(page, [2, 2]);
    const held = await rows.next(1);
    await clickAt(page, [8, 8]);
    await page.waitForFunction(() => document.querySelectorAll("#map-identify-rows tr").length > 1);
    const shown = await card(page);
    assert.equal(shown.title, "wells \u00B7 2");
    await held.release(refusal("the file could not be read"));
    await waitForSentAnswers(page, "/ipc/run_query");
    assert.deepEqual(await card(page), shown);
    assert.equal(await page.locator("#map-identify-card").isVisible(), true);
    assert.deepEqual(seen.errors, []);
  });

  // Layer Styling of wells, on a.gpkg's map and then on b.gpkg's: what a.gpkg's held
  // read answers is not drawn over b.gpkg's layer of the same name.
  const labelChoices = (page) => page.locator("#style-labels option").allTextContents();
  const legend = (page) => page.locator("#map-legend .legend-category").allTextContents();
  const VALUES = [
    {
      read: "the labels",
      held: ["read_layer_values", (args) => args.column === "name"],
      wells: true,
      gesture: (page) => page.selectOption("#style-labels", "name"),
      shown: (page) => page.evaluate(() => window.QuilletMapView.current().labelled()),
      b: 2,
    },
    {
      read: "the counts that order the label choices",
      held: ["run_query", (args) => /^SELECT count\(NULLIF/.test(args.sql) && args.sql.endsWith('FROM "wells"')],
      wells: false,
      gesture: (page) => page.selectOption("#style-layer", "wells"),
      shown: labelChoices,
      b: ["None", "name", "fid", "kind (empty)"],
    },
    {
      read: "the categories",
      held: ["read_layer_values", (args) => args.column === "kind"],
      wells: true,
      gesture: (page) => page.selectOption("#style-classes", "kind"),
      shown: legend,
      b: ["Other (4)"],
    },
  ];

  // The styling panel of `file`'s map, on wells when asked, with every count it asked
  // answered but the `held` one.
  async function styling(page, file, wells, held = 0) {
    await openThroughFilePage(page, file);
    await openMap(page, 5);
    await page.click('.ribbon-tab[data-tab="map"]');
    if (await page.locator("#map-style").isHidden()) await page.click("#map-symbology");
    if (wells) await page.selectOption("#style-layer", "wells");
    await waitForSentAnswers(page, "/ipc/run_query", held);
  }

  for (const {
    read,
    held: [name, which],
    wells,
    gesture,
    shown,
    b: expected,
  } of VALUES) {
    test(`${read} of a file left are not drawn on the same layer of the file open now`, async () => {
      const { page, seen } = await session.newPage(trackRequestsAndAnswers);
      await styling(page, a, wells);
      const hold = await holdAnswers(page, name, which);
      await gesture(page);
      const held = await hold.next(1);

      await styling(page, b, wells, name === "run_query" ? 1 : 0);
      await gesture(page);
      await waitForSentAnswers(page, `/ipc/${name}`, 1);
      await settled(page);
      assert.deepEqual(await shown(page), expected);
      const before = await answered(page, `/ipc/${name}`);
      await held.release();
      await waitForAnswers(page, `/ipc/${name}`, before + 1);
      await settled(page);
      assert.deepEqual(await shown(page), expected);
      assert.deepEqual(seen.errors, []);
    });
  }
});

describe("the file dialog's listings", () => {
  let session;
  let home;

  before(async () => {
    // Plain --serve: the page draws its own dialog.
    session = await startPage([]);
    home = session.quillet.home;
    for (const [folder, file] of [
      ["one", "in-one.db"],
      ["two", "in-two.db"],
    ]) {
      mkdirSync(join(home, folder), { recursive: true });
      makeDatabase(join(home, folder), file, "CREATE TABLE t (x);");
    }
  });
  after(() => session?.close());

  const listed = (page) =>
    page.evaluate(() => ({
      open: document.getElementById("file-dialog").open,
      folder: document.getElementById("file-dialog-list").dataset.folder,
      files: Array.from(document.querySelectorAll("#file-dialog-list .file-dialog-entry.file")).map(
        (e) => e.textContent,
      ),
    }));

  async function dialogOn(page, folder) {
    await page.waitForFunction(
      (f) =>
        document.getElementById("file-dialog")?.open &&
        document.getElementById("file-dialog-list").dataset.folder === f,
      folder,
    );
  }

  async function typeFolder(page, folder) {
    await page.locator("#file-dialog-path").fill(folder);
    await page.locator("#file-dialog-path").press("Enter");
  }

  // The listing of folder one is held; meanwhile the person moves on.
  const MOVES = [
    {
      move: "to another folder",
      then: async (page) => {
        await typeFolder(page, join(home, "two"));
        await dialogOn(page, join(home, "two"));
      },
      shows: () => ({ open: true, folder: join(home, "two"), files: ["in-two.db"] }),
    },
    {
      move: "on to another dialog",
      then: async (page) => {
        await page.keyboard.press("Escape");
        await page.waitForFunction(() => !document.getElementById("file-dialog").open);
        await waitForAnswers(page, "/ipc/pick_database", 1);
        await page.click("#no-db-open");
        await dialogOn(page, home);
      },
      shows: () => ({ open: true, folder: home, files: [] }),
    },
  ];
  for (const { move, then, shows } of MOVES) {
    test(`a listing answered once the person has moved ${move} is not drawn`, async () => {
      const { page, seen } = await session.newPage(trackRequestsAndAnswers);
      await page.click("#no-db-open");
      await dialogOn(page, home);
      await waitForSentAnswers(page, "/dialog/list");
      const hold = await holdAnswers(page, "/dialog/list", (args) => args.path === join(home, "one"));
      await typeFolder(page, join(home, "one"));
      const held = await hold.next(1);
      await then(page);
      await waitForSentAnswers(page, "/dialog/list", 1);
      const before = await answered(page, "/dialog/list");
      await held.release();
      await waitForAnswers(page, "/dialog/list", before + 1);
      assert.deepEqual(await listed(page), shows());
      await page.keyboard.press("Escape");
      assert.deepEqual(seen.errors, []);
    });
  }
});
