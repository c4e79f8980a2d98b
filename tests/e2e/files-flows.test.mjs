// The file flows of the page, run in Node against a recorded stand-in for the
// controller: what each flow sends, in which order, and what it says.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { runInThisContext } from "node:vm";

globalThis.window = globalThis;
for (const script of ["common.js", "files.js"])
  runInThisContext(readFileSync(new URL("../../ui/" + script, import.meta.url), "utf8"), { filename: script });
const F = globalThis.QuilletFiles;
const { shownName, newest } = globalThis.QuilletCommon;

// A controller that answers commands from a table and notes everything.
function controller(
  answers,
  { guard = async () => {}, opens = true, id = "f1", name = "survey.quil", waiting = { staged: 0, held: false } } = {},
) {
  const log = [];
  const page = {
    call: async (command, args) => {
      log.push(["call", command, args]);
      const answer = answers[command];
      if (answer instanceof Error) throw answer.message;
      return typeof answer === "function" ? answer(args) : answer;
    },
    say: (text, problem) => log.push(["say", text, Boolean(problem)]),
    failText: (error) => String(error),
    replaceGuard: async (action) => {
      log.push(["guard", action]);
      return guard;
    },
    holdFile: async (doing, work) => {
      log.push(["hold", doing]);
      try {
        return await work();
      } finally {
        log.push(["free"]);
      }
    },
    openDatabase: async (fileId, editing) => {
      log.push(["open", fileId, editing]);
      return opens;
    },
    opens: newest(),
    leaveFilePage: () => log.push(["leave"]),
    fileId: () => id,
    fileName: () => name,
    waiting: () => waiting,
    setHistory: (statements) => log.push(["history", statements]),
  };
  return { flows: F.connect(page), log };
}

test("the copy's suggested name drops a project's ending only", () => {
  for (const [name, suggested] of [
    ["survey.quil", "survey.sqlite"],
    ["Survey.QUIL", "Survey.sqlite"],
    ["roads.gpkg", "roads.gpkg.sqlite"],
    ["a.quil.db", "a.quil.db.sqlite"],
    [null, "database.sqlite"],
    ["", "database.sqlite"],
  ]) {
    assert.equal(F.suggestedCopyName(name), suggested, String(name));
  }
});

test("New Project asks the guard first, opens the project for editing and says what it is", async () => {
  let followed = 0;
  const { flows, log } = controller(
    { new_project: { id: "p", name: "project.quil" } },
    {
      guard: async () => {
        followed++;
      },
    },
  );
  await flows.newProject();
  assert.deepEqual(
    log.map((e) => e[0] + ":" + (e[1] ?? "")),
    [
      "hold:Making a new project\u2026",
      "guard:starting a new project",
      "call:new_project",
      "open:p",
      "free:",
      "leave:",
      `say:${log.at(-1)[1]}`,
    ],
    "the file on screen is held from before the question until the project is open",
  );
  assert.equal(log[3][2], true, "opened for editing");
  assert.equal(followed, 1);
  assert.deepEqual(log.at(-1), [
    "say",
    "New project. It is an ordinary SQLite database, and every other tool can read it.",
    false,
  ]);

  const refused = controller({ new_project: { id: "p" } }, { guard: false });
  await refused.flows.newProject();
  assert.deepEqual(
    refused.log,
    [["hold", "Making a new project\u2026"], ["guard", "starting a new project"], ["free"]],
    "a refusing guard sends nothing",
  );

  const cancelled = controller({ new_project: null });
  await cancelled.flows.newProject();
  assert.equal(
    cancelled.log.some((e) => e[0] === "say" || e[0] === "open"),
    false,
    "a cancelled dialog says nothing",
  );

  const failed = controller({
    new_project: new Error("x is already there. Creating a project never writes over a file."),
  });
  await failed.flows.newProject();
  assert.deepEqual(failed.log.at(-2), [
    "say",
    "x is already there. Creating a project never writes over a file.",
    true,
  ]);

  const unopened = controller({ new_project: { id: "p" } }, { opens: false });
  await unopened.flows.newProject();
  assert.equal(
    unopened.log.some((e) => e[0] === "leave" || e[0] === "say"),
    false,
  );
});

test("a file's name is shown with what would hide itself written out, in the file dialog's form", () => {
  const cases = [
    ["plain.db", "plain.db"],
    ["café 日本 ع 😀.db", "café 日本 ع 😀.db"],
    ["evil\u202Egpj.db", "evil\\u{202E}gpj.db"],
    ["two\nlines\r\t.db", "two\\u{000A}lines\\u{000D}\\u{0009}.db"],
    ["nul\0 del\x7F c1\x85.db", "nul\\u{0000} del\\u{007F} c1\\u{0085}.db"],
    ["\u200E\u200F\u061C\u202A\u202B\u202C\u202D", "\\u{200E}\\u{200F}\\u{061C}\\u{202A}\\u{202B}\\u{202C}\\u{202D}"],
    ["\u2066\u2067\u2068\u2069\u2028\u2029", "\\u{2066}\\u{2067}\\u{2068}\\u{2069}\\u{2028}\\u{2029}"],
    ["\u200B\u2065\u206A\u00A0", "\u200B\u2065\u206A\u00A0"], // neighbours that change nothing
    ["lone\uD800 \uDCFF.db", "lone\\u{D800} \\u{DCFF}.db"], // no Unicode, so no UTF-8
    // Written out by the back end already: shown as it is, not written out twice.
    ["bad-\\xFF \\u{202E}.db", "bad-\\xFF \\u{202E}.db"],
    [null, ""],
  ];
  for (const [name, shown] of cases) assert.equal(shownName(name), shown, JSON.stringify(name));
});

test("Save as SQLite sends the suggestion and names the copy", async () => {
  const { flows, log } = controller({
    save_as_sqlite: (args) => (args.suggested === "survey.sqlite" ? "copy.sqlite" : "wrong"),
  });
  await flows.saveAsSqlite();
  assert.deepEqual(log[0], ["call", "save_as_sqlite", { id: "f1", suggested: "survey.sqlite" }]);
  assert.deepEqual(log[1], [
    "say",
    "Written to copy.sqlite: the data, without the Quillet marks or the saved queries.",
    false,
  ]);
  const none = controller({ save_as_sqlite: "x" }, { id: null });
  await none.flows.saveAsSqlite();
  assert.deepEqual(none.log, [], "nothing without a file");
  const cancelled = controller({ save_as_sqlite: null });
  await cancelled.flows.saveAsSqlite();
  assert.equal(cancelled.log.length, 1);
  const turned = controller({ save_as_sqlite: "copy\u202Eetilqs.db" });
  await turned.flows.saveAsSqlite();
  assert.equal(turned.log[1][1].startsWith("Written to copy\\u{202E}etilqs.db: "), true, turned.log[1][1]);
});

test("Save as SQLite says what waits to be applied is not in the copy", async () => {
  const PART = "Written to copy.sqlite: the data, without the Quillet marks or the saved queries.";
  for (const [waiting, more] of [
    [{ staged: 0, held: false }, ""],
    [{ staged: 1, held: false }, " 1 change(s) waiting to be applied are not in the copy."],
    [{ staged: 3, held: false }, " 3 change(s) waiting to be applied are not in the copy."],
    [{ staged: 0, held: true }, " The import waiting to be applied is not in the copy."],
    [{ staged: 2, held: true }, " 2 change(s) and the import waiting to be applied are not in the copy."],
  ]) {
    const { flows, log } = controller({ save_as_sqlite: "copy.sqlite" }, { waiting });
    await flows.saveAsSqlite();
    assert.deepEqual(log.at(-1), ["say", PART + more, false], JSON.stringify(waiting));
  }
});

test("a chosen file is asked its shape; a workspace opens its first database and notes what is gone", async () => {
  const database = controller({ file_shape: "database" });
  assert.equal(await database.flows.openChosen("d", false), true);
  assert.deepEqual(
    database.log.map((e) => e[1]),
    ["file_shape", "d"],
  );

  const workspace = {
    databases: [
      { id: "w1", name: "a.db" },
      { id: "w2", name: "b.db" },
    ],
    queries: [
      { title: "q1", sql: "SELECT 1" },
      { title: "q2", sql: "SELECT 2" },
    ],
    problem: null,
    missing: 1,
  };
  const one = controller({ file_shape: "workspace", read_workspace: workspace });
  assert.equal(await one.flows.openChosen("w", false), true);
  assert.deepEqual(one.log.slice(2), [
    ["open", "w1", false],
    [
      "history",
      [
        { sql: "SELECT 1", ok: true },
        { sql: "SELECT 2", ok: true },
      ],
    ],
    ["say", "1 database(s) in it are no longer where it says.", true],
  ]);

  const none = controller({
    file_shape: "workspace",
    read_workspace: { databases: [], queries: [], problem: "that file holds no workspace", missing: 0 },
  });
  assert.equal(await none.flows.openChosen("w", false), false);
  assert.equal(
    none.log.some((e) => e[0] === "open"),
    false,
  );
  assert.deepEqual(none.log.at(-1), ["say", "that file holds no workspace", true]);

  const damaged = controller({ file_shape: "workspace", read_workspace: new Error("not a document: i/o error: x") });
  assert.equal(await damaged.flows.openChosen("w", false), false);
  assert.deepEqual(damaged.log.at(-1), ["say", "not a document: i/o error: x", true]);
});

test("the file named at start is opened for browsing, and nothing is said without one", async () => {
  const named = controller({ launch_workspace: { id: "l", name: "a.db" }, file_shape: "database" });
  assert.equal(await named.flows.openLaunchFile(), true);
  assert.deepEqual(named.log.at(-1), ["open", "l", false]);
  const none = controller({ launch_workspace: null });
  assert.equal(await none.flows.openLaunchFile(), false);
  assert.deepEqual(none.log, [["call", "launch_workspace", undefined]]);
});

test("an open's shape, workspace or start-up file answered after a later open opens nothing and says nothing", async () => {
  const workspace = { databases: [{ id: "w1", name: "a.db" }], queries: [], problem: "no longer whole", missing: 1 };
  const chosen = (flows) => flows.openChosen("earlier", false);
  // The earlier open's answers, and the one of them held until the later open is done.
  for (const [answers, heldCall, start] of [
    [{ file_shape: "database" }, "file_shape", chosen],
    [{ file_shape: new Error("the file could not be read") }, "file_shape", chosen],
    [{ file_shape: "workspace", read_workspace: workspace }, "read_workspace", chosen],
    [{ file_shape: "workspace", read_workspace: new Error("not a document") }, "read_workspace", chosen],
    [
      { launch_workspace: { id: "earlier", name: "a.db" }, file_shape: "database" },
      "launch_workspace",
      (flows) => flows.openLaunchFile(),
    ],
  ]) {
    let letGo = () => {};
    const held = new Promise((resolve) => (letGo = resolve));
    const answer = (command) => async (args) => {
      if (args && args.id === "later") return "database";
      if (command === heldCall) await held;
      if (answers[command] instanceof Error) throw answers[command].message;
      return answers[command];
    };
    const { flows, log } = controller(
      Object.fromEntries(["file_shape", "read_workspace", "launch_workspace"].map((c) => [c, answer(c)])),
    );
    const earlier = start(flows);
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(log.at(-1)[1], heldCall, "the held call is on its way");
    assert.equal(await flows.openChosen("later", false), true);
    letGo();
    assert.equal(await earlier, false);
    assert.deepEqual(
      log.filter((e) => e[0] !== "call"),
      [["open", "later", false]],
      heldCall,
    );
  }
});

// Just enough of a document for the show-in-folder button.
function fakeDocument() {
  const make = (tag) => {
    const node = {
      tagName: tag.toUpperCase(),
      children: [],
      attributes: {},
      listeners: {},
      hidden: false,
      disabled: false,
      title: "",
      setAttribute(name, value) {
        this.attributes[name] = value;
      },
      addEventListener(type, handler) {
        this.listeners[type] = handler;
      },
      insertBefore(child, before) {
        const at = before ? this.children.indexOf(before) : -1;
        if (at < 0) this.children.push(child);
        else this.children.splice(at, 0, child);
      },
      get firstChild() {
        return this.children[0] || null;
      },
    };
    return node;
  };
  return { createElement: make };
}

runInThisContext(readFileSync(new URL("../../ui/shell/reveal.js", import.meta.url), "utf8"), { filename: "reveal.js" });

test("the show-in-folder button follows the latest answer and names a refusal", async () => {
  const document = fakeDocument();
  const nav = document.createElement("nav");
  nav.children.push(document.createElement("button"));
  const pending = [];
  const said = [];
  let revealed = 0;
  let reveal = async () => {
    revealed++;
  };
  const control = globalThis.CorvReveal.mount({
    document,
    nav,
    panel: null,
    enabled: () => new Promise((resolve) => pending.push(resolve)),
    reveal: () => reveal(),
    say: (text) => said.push(text),
  });
  const [button, why] = nav.children;
  assert.equal(button, control.button);
  assert.equal(button.textContent, "Open containing folder");
  assert.equal(why.textContent, "Needs a saved file");
  assert.equal(button.attributes["aria-describedby"], "reveal-why");
  assert.equal(button.disabled, true);

  // Two refreshes overlap: the later one's answer stands, whatever order they end in.
  const first = control.refresh();
  const second = control.refresh();
  pending[2](true);
  pending[1](false);
  await Promise.all([first, second]);
  pending[0](false);
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(button.disabled, false);
  assert.equal(why.hidden, true);
  assert.equal(button.title, "Show this file in the file manager");

  const click = async (enabled) => {
    const done = button.listeners.click();
    pending.at(-1)(enabled);
    await done;
  };
  await click(false);
  assert.equal(revealed, 0, "a click on a dimmed button does nothing");
  assert.equal(button.title, "Save the document first. It is not a file on disk yet.");
  await click(true);
  assert.equal(revealed, 1);
  for (const [refusal, text] of [
    ["The file is no longer there.", "The file is no longer there."],
    [new Error("xdg-open broke"), "xdg-open broke"],
    [{}, "The folder could not be opened."],
  ]) {
    reveal = async () => {
      throw refusal;
    };
    await click(true);
    assert.equal(said.at(-1), text);
  }
});
