// A person at work on a slow machine: a seeded run of random gestures made without
// waiting for the page to settle, every answer late by up to a second, checked against
// a model of what the back end stages (support/staging-model.mjs). Each gesture acts on
// what is on screen at that instant, as a person does: one page.evaluate reads the grid
// (its table, whether it is held, the row and the cell) and acts on it, and answers what
// the person saw and did, so the model records exactly that; a gesture on a held grid or
// a disabled tile does nothing and the model records nothing. Once every request is
// answered and drawn, the waiting list, its count and Apply must be the model's, and the
// file, read with sqlite3, what the model applied.
//
// QUILLET_E2E_SEED=<seed> replays a run (the seed is printed with every run, and with
// the failure); without it each run takes a fresh seed. The answers' timing is never
// the same twice, so a fixed seed would not make a run repeat itself: a fresh one tries
// other gestures each time, and a failure is a fault of the page whichever seed found it.
// QUILLET_E2E_GESTURES=<n> makes a longer or shorter run.
import { after, before, test } from "node:test";
import { execFileSync } from "node:child_process";
import { randomInt } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { trackRequestsAndAnswers } from "./support/answers.mjs";
import { makeDatabase } from "./support/fixtures.mjs";
import { grid, openThroughEmptyView, pickTable, screenshot, startPage, waitForBanner } from "./support/page.mjs";
import { sentence, stagingModel } from "./support/staging-model.mjs";

const SEED = process.env.QUILLET_E2E_SEED ? Number(process.env.QUILLET_E2E_SEED) >>> 0 : randomInt(2 ** 32);
const GESTURES = Number(process.env.QUILLET_E2E_GESTURES) || 300;
const SLOW_MS = 1000;

// Three tables sharing their row ids, so a change or a mark that lands in the wrong one
// still finds a row, each three pages long; and one with no key, which takes no change.
const TABLES = ["alpha", "beta", "gamma", "notes"];
const FILE_SQL = `
${["alpha", "beta", "gamma"]
  .map(
    (t, k) => `CREATE TABLE ${t} (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);
WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 250)
INSERT INTO ${t} SELECT i, '${t} ' || i, (i * ${7 + k}) % 50 FROM s;`,
  )
  .join("\n")}
CREATE TABLE notes (label TEXT, body TEXT);
WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 120)
INSERT INTO notes SELECT 'note ' || i, 'body ' || (i % 9) FROM s;
`;

// Small numbers from the seed (mulberry32).
function seeded(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// The gestures and how often a person makes each.
const KINDS = [
  ["choose a table", 2],
  ["switch tabs", 2],
  ["go to a page", 2],
  ["sort", 1],
  ["scroll", 1],
  ["edit a cell", 6],
  ["delete a row", 2],
  ["add a row", 2],
  ["take back", 3],
  ["apply", 1.5],
];
const WEIGHT = KINDS.reduce((sum, [, w]) => sum + w, 0);

function kindAt(x) {
  let left = x * WEIGHT;
  for (const [kind, w] of KINDS) {
    left -= w;
    if (left < 0) return kind;
  }
  return KINDS[KINDS.length - 1][0];
}

// Runs in the page: one gesture, on what is on screen this instant, with `r` the
// seed's numbers for its choices; `keys` when the gesture before was an edit, so the
// keys are still on its cell. Answers what the person saw and did.
function gestureInPage([kind, r, keys]) {
  const choose = (list, x) => list[Math.min(list.length - 1, Math.floor(x * list.length))];
  const $ = (id) => document.getElementById(id);
  const host = $("rows");
  const title = $("table-title").textContent;
  const table = host.querySelector("table.grid");
  const live = Boolean(table) && !table.inert;
  const no = (why) => ({ kind, title, done: false, why });
  const yes = (what) => ({ kind, title, done: true, ...what });
  const headers = table
    ? Array.from(table.querySelectorAll("thead th"), (th) => th.querySelector(".col-name").textContent)
    : [];
  const keyAt = headers.indexOf("id");
  const textOf = (td) => (td.querySelector(".cell-text") || td).textContent;
  // The rows the person sees: in the box, below the sticky header.
  const box = host.getBoundingClientRect();
  const top = table ? table.tHead.getBoundingClientRect().bottom : box.top;
  const inView = (el) => {
    const b = el.getBoundingClientRect();
    return b.height > 0 && b.bottom > top && b.top < box.bottom;
  };
  const rows = live ? Array.from(table.querySelectorAll("tbody tr[data-row]")).filter(inView) : [];
  const press = (target, key, extra) =>
    target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...extra }));
  // Few names and numbers, so a cell is often typed again with a value it had.
  const typed = (column, x, empty) => {
    if (empty && x < 0.08) return "";
    return column === "n" ? String(Math.floor(x * 30)) : choose(["Ann", "Bob", "Cy", "Dee", "Eve", "Fay", "Gus"], x);
  };
  const shownOn = (button) => button && !button.disabled && !button.hidden && !button.closest("[hidden]");
  // Clicks one of `targets`, or does nothing when there is none.
  const clickOne = (targets, none, named) => {
    if (targets.length === 0) return no(none);
    const target = choose(Array.from(targets), r[0]);
    target.click();
    return yes({ what: named(target) });
  };

  switch (kind) {
    case "choose a table":
      return clickOne(
        document.querySelectorAll("#object-list .nav-item:not(.flat)"),
        "no table listed",
        (item) => item.querySelector(".nav-name").textContent,
      );
    case "switch tabs":
      return clickOne(document.querySelectorAll("#doc-tabs .doc-tab"), "no tab", (tab) => tab.title);
    case "go to a page": {
      const pager = [$("page-first"), $("cmd-prev-bar"), $("cmd-next-bar")];
      const buttons = [...document.querySelectorAll("#page-numbers [data-page]"), ...pager].filter(shownOn);
      return clickOne(buttons, "no page to go to", (button) => button.dataset.page || button.id);
    }
    case "sort":
      if (!live) return no("held");
      return clickOne(table.querySelectorAll("thead th.sortable"), "no heading to sort by", (th) => th.textContent);
    case "scroll": {
      host.scrollTop = r[0] * Math.max(0, host.scrollHeight - host.clientHeight);
      return yes({ what: String(host.scrollTop) });
    }
    case "edit a cell": {
      // Not the key: a key typed over moves its row, which the back end's own tests cover.
      if (!live) return no("held");
      const cells = rows.flatMap((tr) =>
        Array.from(tr.children).filter((td, c) => c !== keyAt && td.classList.contains("editable")),
      );
      if (cells.length === 0 || keyAt < 0) return no("no cell to edit");
      // Now and then Enter on the cell the keys are on after an edit; else a double click,
      // whose clicks make the row current first. Often a cell already edited: typed again,
      // its Update takes the place of the one waiting.
      const focused = document.activeElement;
      const edited = cells.filter((td) => td.classList.contains("edited"));
      const byKeys = keys && r[3] < 0.5 && cells.includes(focused);
      const td = byKeys ? focused : r[0] < 0.4 && edited.length > 0 ? choose(edited, r[1]) : choose(cells, r[1]);
      const tr = td.parentElement;
      const column = headers[Array.prototype.indexOf.call(tr.children, td)];
      const id = Number(textOf(tr.children[keyAt]));
      if (byKeys) {
        press(td, "Enter");
      } else {
        td.click();
        td.click();
        td.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, cancelable: true }));
      }
      const input = td.querySelector("input.cell-editor");
      if (!input) return no("no editor opened");
      const start = input.value;
      const text = typed(column, r[2], true);
      input.value = text;
      press(input, "Enter");
      if (text === start) return { ...no(`typed ${column} of row ${id} as it was`), typedIn: true };
      return yes({ edit: { table: title, id, column, text }, byKeys, typedIn: true });
    }
    case "delete a row": {
      if (!live) return no("held");
      if (rows.length === 0 || keyAt < 0) return no("no row to choose");
      const tr = choose(rows, r[0]);
      const id = Number(textOf(tr.children[keyAt]));
      tr.children[keyAt].click();
      const bar = $("cmd-delete-row-bar");
      if (!shownOn(bar)) return no("Delete Row is off");
      bar.click();
      return yes({ remove: { table: title, id }, struck: tr.classList.contains("deleted") });
    }
    case "add a row": {
      if (!live) return no("held");
      const line = table.querySelector("tr.draft");
      if (!line || keyAt < 0) return no("no new-row line");
      // Every column but the key, each typed and left with Tab, then Add Row pressed.
      const columns = headers.filter((_, c) => c !== keyAt);
      const values = {};
      let td = line.querySelector(`td.draft-cell[data-col="${headers.indexOf(columns[0])}"]`);
      td.click();
      for (const [i, column] of columns.entries()) {
        const input = td.querySelector("input.cell-editor");
        if (!input) return no(`no editor in the new-row line's ${column}`);
        values[column] = typed(column, r[1 + i], false);
        input.value = values[column];
        press(input, "Tab");
        td = td.nextElementSibling;
      }
      const add = $("cmd-add-row-bar");
      if (!shownOn(add)) return no("Add Row is off");
      add.click();
      return yes({ add: { table: title, values } });
    }
    case "take back": {
      const waiting = /(\d+) change\(s\) waiting/.exec($("status").textContent);
      if (!waiting) return no("nothing shown waiting");
      const focus = document.activeElement;
      if (focus && (focus.matches("input, textarea, select") || focus.isContentEditable)) return no("typing");
      press(focus || document.body, "z", { ctrlKey: true });
      return yes({ takeBack: true, shown: Number(waiting[1]) });
    }
    case "apply": {
      if ($("cmd-apply").disabled) return no("Apply is off");
      $("cmd-apply").click();
      return yes({ apply: true });
    }
  }
  return no("unknown gesture");
}

// The page's literal of what was typed, as the model keeps it.
const literal = (column, text) =>
  text === ""
    ? { type: "Null" }
    : column === "n"
      ? { type: "Integer", value: Number(text) }
      : { type: "Text", value: text };

// Records the gesture in the model; answers the line the log keeps of it.
function record(model, did) {
  const head = `${did.kind} on ${JSON.stringify(did.title)}`;
  if (!did.done) return `${head}: nothing (${did.why})`;
  let change = null;
  if (did.edit) {
    const { table, id, column, text } = did.edit;
    change = { Update: { table, id, column, value: literal(column, text) } };
  } else if (did.remove) {
    change = { Delete: did.remove };
  } else if (did.add) {
    const columns = Object.keys(did.add.values);
    change = { Insert: { table: did.add.table, columns, values: columns.map((c) => literal(c, did.add.values[c])) } };
  }
  if (change) {
    const staged = model.stage(change);
    const notes = [
      did.byKeys && " [by the keys]",
      did.struck && " [row shown struck]",
      !staged && " (refused: the row waits for deletion)",
    ];
    return `${head}: ${sentence(change)}${notes.filter(Boolean).join("")}`;
  }
  if (did.takeBack) {
    const undone = model.takeBack();
    return `${head} (${did.shown} shown waiting): ${undone ? sentence(undone) : "nothing waits"}`;
  }
  if (did.apply) {
    const count = model.count();
    model.apply();
    return `${head}: ${count} change(s) written`;
  }
  return `${head}: ${did.what}`;
}

// Until every call the page sent is answered and what the answers drew is on screen:
// the page's continuation of an answer may send the next call a turn later.
async function settle(page) {
  for (;;) {
    await page.waitForFunction(
      () => {
        const calls = (list) => list.filter((path) => path.startsWith("/ipc/")).length;
        return calls(window.__answered) >= calls(window.__sent);
      },
      null,
      { timeout: 120000 },
    );
    const still = await page.evaluate(async () => {
      const calls = (list) => list.filter((path) => path.startsWith("/ipc/")).length;
      const sent = calls(window.__sent);
      for (let turn = 0; turn < 3; turn++) {
        await new Promise((resolve) => setTimeout(resolve));
        await new Promise((resolve) => requestAnimationFrame(() => resolve()));
      }
      return calls(window.__sent) === sent && calls(window.__answered) >= sent;
    });
    if (still) return;
  }
}

const shownWork = (page) =>
  page.evaluate(() => {
    const waiting = /(\d+) change\(s\) waiting/.exec(document.getElementById("status").textContent);
    return {
      listed: Array.from(document.querySelectorAll("#preview-list li"), (li) => li.textContent),
      count: waiting ? Number(waiting[1]) : 0,
      apply: !document.getElementById("cmd-apply").disabled,
    };
  });

function readFile(path) {
  const read = (sql) =>
    JSON.parse(execFileSync("sqlite3", ["-json", "-readonly", "-cmd", ".timeout 10000", path, sql]).toString() || "[]");
  return Object.fromEntries(TABLES.map((t) => [t, read(`SELECT * FROM ${t} ORDER BY rowid`)]));
}

// Where the file and the model part: each table's first row that differs.
function fileDifference(found, wanted) {
  const lines = [];
  for (const t of TABLES) {
    const a = found[t];
    const b = wanted[t];
    const at = a.findIndex((row, i) => JSON.stringify(row) !== JSON.stringify(b[i]));
    if (at >= 0 || a.length !== b.length) {
      const i = at >= 0 ? at : Math.min(a.length, b.length);
      lines.push(
        `  ${t}: ${a.length} rows, the model ${b.length}; row ${i}: ${JSON.stringify(a[i])}, the model ${JSON.stringify(b[i])}`,
      );
    }
  }
  return lines;
}

// A change as the page sends it, in the model's words.
function wireSentence(change) {
  const u = change.Update || change.Delete;
  if (!u) return sentence(change);
  const key = { id: Number(u.key.value.value) };
  return sentence(change.Update ? { Update: { ...u, ...key } } : { Delete: { table: u.table, ...key } });
}

// An init script: the page's staging calls, in the order sent, each with its place in
// the order the page took their answers.
function trackStaging() {
  const send = window.fetch;
  const calls = [];
  let taken = 0;
  window.__staging = calls;
  window.fetch = (input, init) => {
    const name = /\/ipc\/(stage_change|unstage_last|apply_changes)$/.exec(String(input));
    const answer = send.call(window, input, init);
    if (!name) return answer;
    const call = { name: name[1], args: JSON.parse(String(init.body)), taken: 0 };
    calls.push(call);
    return answer.then((response) => {
      const text = response.text.bind(response);
      response.text = () => text().then((body) => ((call.taken = ++taken), body));
      return response;
    });
  };
}

const stagingCalls = (page, from) => page.evaluate((n) => window.__staging.slice(n), from);

// Once the page and the model part: writes what the back end holds, and says whether
// that made the file the model's, so the back end held what the person did.
async function backEndHeld(page, file, model) {
  const id = await page.evaluate(() => window.__staging.at(-1)?.args.id);
  if (!id) return [];
  const said = await page.evaluate((i) => window.__DESKTOP__.invoke("apply_changes", { id: i }).catch(String), id);
  model.apply();
  const differs = fileDifference(readFile(file), model.file());
  return differs.length === 0
    ? [`Written now ("${said}"), what the back end held makes the file the model's.`]
    : [`Written now ("${said}"), what the back end held makes another file than the model's:`, ...differs];
}

let session;
let dir;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), "quillet-gestures-"));
  session = await startPage(undefined, { slow: { ms: SLOW_MS, random: seeded(SEED ^ 0x5bd1e995) } });
});
after(async () => {
  await session?.close();
  rmSync(dir, { recursive: true, force: true });
});

test("random gestures with every answer late keep the waiting list and the file to what the person did", async (t) => {
  t.diagnostic(`seed ${SEED}: replay with QUILLET_E2E_SEED=${SEED}`);
  const random = seeded(SEED);
  const file = makeDatabase(dir, "gestures.db", FILE_SQL);
  const model = stagingModel(readFile(file));
  const { page, seen } = await session.newPage(`${trackRequestsAndAnswers} (${trackStaging})();`);
  await openThroughEmptyView(page, file);
  await page.click("#cmd-edit");
  await waitForBanner(page, "Editing.");
  await pickTable(page, "alpha");
  if ((await grid(page)).headers.join() !== "id,name,n") throw new Error("the grid is not alpha's");

  const log = [];
  let before = null;
  const tally = { done: 0, nothing: 0 };
  while (log.length < GESTURES) {
    const from = log.length;
    const callsFrom = await page.evaluate(() => window.__staging.length);
    const burst = 1 + Math.floor(random() * 8);
    for (let i = 0; i < burst && log.length < GESTURES; i++) {
      const kind = kindAt(random());
      const r = Array.from({ length: 4 }, random);
      const did = await page.evaluate(gestureInPage, [kind, r, Boolean(before?.typedIn)]);
      before = did;
      tally[did.done ? "done" : "nothing"] += 1;
      log.push(`#${log.length + 1} ${record(model, did)}`);
      // A person's pace: now at once, now after a moment. Nothing waits for the page.
      if (random() < 0.5) await new Promise((resolve) => setTimeout(resolve, random() * 600));
    }
    await settle(page);
    const shown = await shownWork(page);
    const wanted = { listed: model.sentences(), count: model.count(), apply: model.count() > 0 };
    const found = readFile(file);
    const parted = [];
    if (JSON.stringify(shown) !== JSON.stringify(wanted)) {
      parted.push(
        `  the list shows ${JSON.stringify(shown.listed)}`,
        `  the model has  ${JSON.stringify(wanted.listed)}`,
        `  the count shown is ${shown.count} and Apply is ${shown.apply ? "on" : "off"}; the model waits for ${wanted.count}`,
      );
    }
    parted.push(...fileDifference(found, model.file()));
    if (seen.errors.length > 0) parted.push(`  the page failed: ${seen.errors.join("; ")}`);
    if (parted.length > 0) {
      await screenshot(page, "gestures-parted.png");
      const calls = await stagingCalls(page, callsFrom);
      const sent = calls.map(
        (c, i) =>
          `  ${i + 1}. ${c.name}${c.args.change ? ` (${wireSentence(c.args.change)})` : ""}: ` +
          `answered ${c.taken ? c.taken - callsFrom : "never"}`,
      );
      parted.push(...(await backEndHeld(page, file, model)));
      throw new Error(
        [
          `After gesture #${log.length}, seed ${SEED} (replay with QUILLET_E2E_SEED=${SEED}), the page and the model part:`,
          ...parted,
          "The gestures of this burst:",
          ...log.slice(from).map((line) => "  " + line),
          "Its staging calls as sent, with the order their answers came in:",
          ...sent,
          "The gestures before it:",
          ...log.slice(Math.max(0, from - 30), from).map((line) => "  " + line),
        ].join("\n"),
      );
    }
  }
  t.diagnostic(`${tally.done} gestures acted, ${tally.nothing} met a held grid or tile`);
});
