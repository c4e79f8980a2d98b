// The CSV commands through the loopback mode with scripted file dialogs: planning
// into a table or a new one, the matching question, applying and discarding, and
// the export; checked against the sqlite3 shell and Python's csv module.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync, existsSync, statSync, mkdirSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { request, startLoopback } from "./support/quillet.mjs";
import { makeDatabase } from "./support/fixtures.mjs";

const python = process.env.QUILLET_PYTHON || "python3";

describe("CSV commands", () => {
  let quillet;
  let dir;

  before(async () => {
    quillet = await startLoopback();
    dir = join(quillet.home, "csv");
    mkdirSync(dir);
  });
  after(async () => quillet?.stop());

  const post = async (path, body) => {
    const answer = await request(quillet.port, {
      method: "POST",
      path,
      body: JSON.stringify(body),
      headers: { "X-Quillet-Token": quillet.token },
    });
    return { status: answer.status, body: answer.body ? JSON.parse(answer.body) : null };
  };
  // A command's answer: { value } or { error }.
  const invoke = async (name, args = {}) => {
    const answer = await post(`/ipc/${name}`, args);
    return answer.status === 200 ? { value: answer.body } : { error: answer.body };
  };
  const value = async (name, args) => {
    const answer = await invoke(name, args);
    assert.ok(!("error" in answer), `${name} failed: ${answer.error}`);
    return answer.value;
  };
  const failure = async (name, args) => {
    const answer = await invoke(name, args);
    assert.ok("error" in answer, `${name} did not fail: ${JSON.stringify(answer.value)}`);
    return answer.error;
  };
  const queue = async (path) => assert.equal((await post("/test/dialog", { path })).status, 200);
  const file = (name, text) => {
    const path = join(dir, name);
    writeFileSync(path, text);
    return path;
  };
  const rows = (db, sql) => JSON.parse(execFileSync("sqlite3", ["-json", db, sql]).toString() || "[]");

  // A database opened for editing; its id.
  let n = 0;
  async function openDb(sql) {
    n += 1;
    const path = makeDatabase(dir, `db${n}.sqlite`, sql);
    await queue(path);
    const chosen = await value("pick_database");
    await value("open_database", { id: chosen.id, editing: true });
    return { id: chosen.id, path };
  }
  async function planImport(id, table, csvPath) {
    await queue(csvPath);
    return invoke("plan_import", { id, table });
  }

  test("a file whose headings are the table's plans at once, waits, and applies", async () => {
    const db = await openDb("CREATE TABLE places (id INTEGER PRIMARY KEY, name TEXT, city TEXT);");
    const plan = await planImport(db.id, "places", file("p.csv", 'name,city\nMill,York\n"Quay, the",Hull\n'));
    assert.deepEqual(plan.value, {
      sentence: "2 row(s) into places, filling name, city. Not in the file, so left to the database: id",
      rows: 2,
      unfilled: ["id"],
    });
    assert.deepEqual(rows(db.path, "SELECT count(*) AS n FROM places"), [{ n: 0 }], "planning writes nothing");
    assert.equal(await value("apply_import", { id: db.id }), "2 row(s) imported into places");
    assert.deepEqual(rows(db.path, "SELECT id, name, city FROM places"), [
      { id: 1, name: "Mill", city: "York" },
      { id: 2, name: "Quay, the", city: "Hull" },
    ]);
    assert.equal(await failure("apply_import", { id: db.id }), "there is no import waiting");
    // A cancelled dialog answers null and holds nothing.
    assert.deepEqual(await invoke("plan_import", { id: db.id, table: "places" }), { value: null });
    assert.equal(await failure("apply_import", { id: db.id }), "there is no import waiting");
  });

  test("headings the table lacks ask the matching question, answered into columns", async () => {
    const db = await openDb("CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT, email TEXT, zip_code TEXT);");
    const csv = file("people.csv", "Name,E-Mail,Zip\nAda,ada@x,1\nBo\n");
    const asked = await planImport(db.id, "people", csv);
    assert.deepEqual(asked.value, {
      sentence: "",
      rows: 0,
      unfilled: [],
      matching: {
        table: "people",
        file: "people.csv",
        csv: ["Name", "E-Mail", "Zip"],
        columns: ["id", "name", "email", "zip_code"],
        suggested: ["name", "email", null],
      },
    });
    const refusals = [
      [["name"], "the matching does not fit the file's columns; read the file again"],
      [[null, null, null], "every column is left out, so there is nothing to import"],
      [["name", "name", null], "two of the file's columns go to name; a column can take one of them"],
      [["name", "mail", null], /^people has no column called mail\. Nothing is matched by position/],
    ];
    for (const [matched, sentence] of refusals) {
      const error = await failure("plan_import_matched", { id: db.id, matched });
      if (sentence instanceof RegExp) assert.match(error, sentence);
      else assert.equal(error, sentence);
    }
    assert.match(
      await failure("plan_import_matched", { id: db.id, matched: ["name", 3, null] }),
      /^invalid args `matched` for command `plan_import_matched`/,
    );
    // Every refusal kept the file: a good answer still plans, and a short row gets empty fields.
    const plan = await value("plan_import_matched", { id: db.id, matched: ["name", null, "zip_code"] });
    assert.deepEqual(plan, {
      sentence: "2 row(s) into people, filling name, zip_code. Not in the file, so left to the database: id, email",
      rows: 2,
      unfilled: ["id", "email"],
    });
    assert.equal(
      await failure("plan_import_matched", { id: db.id, matched: ["name", null, null] }),
      "there is no file waiting to be matched",
    );
    assert.equal(await value("apply_import", { id: db.id }), "2 row(s) imported into people");
    assert.deepEqual(rows(db.path, "SELECT name, email, zip_code FROM people ORDER BY id"), [
      { name: "Ada", email: null, zip_code: "1" },
      { name: "Bo", email: null, zip_code: null },
    ]);
  });

  test("a held file becomes a new table named after the file; discard lets everything go", async () => {
    const db = await openDb("CREATE TABLE t (a TEXT);");
    const csv = file("Sales 2024.csv", "Region,Units,Price\nNorth,3,9.5\nSouth,,12\n");
    assert.ok((await planImport(db.id, "t", csv)).value.matching);
    const plan = await value("plan_import_held_new", { id: db.id });
    assert.deepEqual(plan, {
      sentence:
        "A new table sales_2024 with Region (text), Units (whole numbers), Price (numbers), and 2 row(s). " +
        "An id column is added so each row can be edited",
      rows: 2,
      unfilled: [],
    });
    assert.equal(await failure("plan_import_held_new", { id: db.id }), "there is no file waiting to be matched");
    assert.equal(await value("apply_import", { id: db.id }), "2 row(s) imported into sales_2024");
    assert.deepEqual(rows(db.path, "SELECT id, Region, Units, Price, typeof(Price) AS p FROM sales_2024"), [
      { id: 1, Region: "North", Units: 3, Price: 9.5, p: "real" },
      { id: 2, Region: "South", Units: null, Price: 12.0, p: "real" },
    ]);

    // Both slots at once, then discard_import empties both.
    await planImport(db.id, "t", file("a.csv", "a\nx\n"));
    await planImport(db.id, "t", file("b.csv", "B\nx\n"));
    assert.equal(await value("discard_import", { id: db.id }), null);
    assert.equal(await failure("apply_import", { id: db.id }), "there is no import waiting");
    assert.equal(await failure("plan_import_held_new", { id: db.id }), "there is no file waiting to be matched");
    assert.equal(await value("discard_import", { id: db.id }), null, "nothing waiting is no error");
  });

  test("plan_import_new names, types and makes a table", async () => {
    const db = await openDb("CREATE TABLE Sales_2024 (x);");
    await queue(file("sales_2024.csv", "ID,name\n1,a\n2,b\n"));
    const plan = await value("plan_import_new", { id: db.id });
    assert.equal(plan.sentence, "A new table sales_2024_2 with ID (whole numbers), name (text), and 2 row(s)");
    assert.equal(await value("apply_import", { id: db.id }), "2 row(s) imported into sales_2024_2");
    assert.match(
      rows(db.path, "SELECT sql FROM sqlite_master WHERE name = 'sales_2024_2'")[0].sql,
      /"ID" INTEGER PRIMARY KEY, "name" TEXT/,
    );
    assert.deepEqual(await invoke("plan_import_new", { id: db.id }), { value: null }, "cancelled");
  });

  test("an apply that fails halfway leaves the file byte for byte and the import waiting", async () => {
    const db = await openDb("CREATE TABLE t (code TEXT UNIQUE, qty INTEGER); INSERT INTO t VALUES ('b', 0);");
    await planImport(db.id, "t", file("clash.csv", "code,qty\na,1\nb,2\nc,3\n"));
    const before = readFileSync(db.path);
    assert.equal(
      await failure("apply_import", { id: db.id }),
      "code must be unique in t: another row already has that value",
    );
    assert.ok(readFileSync(db.path).equals(before), "the file changed");
    // Still waiting: once the clash is gone it applies.
    execFileSync("sqlite3", [db.path, "DELETE FROM t"]);
    assert.equal(await value("apply_import", { id: db.id }), "3 row(s) imported into t");

    await planImport(db.id, "t", file("bad.csv", "code,qty\nx,1\ny,12a\n"));
    assert.equal(await failure("apply_import", { id: db.id }), 'line 3, column qty: "12a" is not a whole number');
    assert.deepEqual(rows(db.path, "SELECT count(*) AS n FROM t"), [{ n: 3 }]);

    // A new table whose fill fails is dropped again.
    await queue(file("mixed.csv", "n\n1\n2\n"));
    await value("plan_import_new", { id: db.id });
    execFileSync("sqlite3", [db.path, "CREATE TABLE mixed (n INTEGER)"]);
    assert.match(await failure("apply_import", { id: db.id }), /"mixed" already exists/);
    assert.deepEqual(rows(db.path, "SELECT count(*) AS n FROM mixed"), [{ n: 0 }]);
  });

  test("applying while edits are staged waits for them", async () => {
    const db = await openDb("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT); INSERT INTO t VALUES (1, 'x');");
    await planImport(db.id, "t", file("s.csv", "a\ny\n"));
    await value("stage_change", {
      id: db.id,
      change: { Delete: { table: "t", key: { column: "id", value: { type: "Integer", value: 1 } } } },
    });
    assert.equal(
      await failure("apply_import", { id: db.id }),
      "there are changes waiting. Apply or discard them first, and then import.",
    );
    await value("apply_changes", { id: db.id });
    assert.equal(await value("apply_import", { id: db.id }), "1 row(s) imported into t");
    assert.deepEqual(rows(db.path, "SELECT id, a FROM t"), [{ id: 1, a: "y" }]);
  });

  test("bad files answer a sentence within seconds and hold nothing", async () => {
    const db = await openDb("CREATE TABLE t (a TEXT, b TEXT);");
    const wide = Array.from({ length: 10000 }, (_, i) => `c${i}`).join(",");
    const cases = [
      [
        "latin1.csv",
        Buffer.from([0x61, 0x0a, 0xe9, 0x0a]),
        "latin1.csv could not be read as text: stream did not contain valid UTF-8",
      ],
      [
        "utf16.csv",
        Buffer.from("\ufeffa,b\n", "utf16le"),
        "utf16.csv could not be read as text: stream did not contain valid UTF-8",
      ],
      ["lone.csv", 'a,b\n"x,1\n', "the file ends inside a quoted value"],
      ["middle.csv", 'a,b\nx"y,1\n', "a quote in the middle of a field, at character 5"],
      ["ragged.csv", "a,b\n1,2\n\n3\n", "line 3 has 1 field(s) and the header has 2"],
      [
        "repeat.csv",
        "a,a\n1,2\n",
        "the header names the column a more than once, and a row has one value for a column. Nothing was imported.",
      ],
      ["empty.csv", "\n\n", "that file has no header row, so nothing names the columns"],
    ];
    for (const [name, content, sentence] of cases) {
      const started = Date.now();
      assert.equal((await planImport(db.id, "t", file(name, content))).error, sentence, name);
      assert.ok(Date.now() - started < 5000, `${name} took too long`);
    }
    // Nothing of them is held.
    assert.equal(await failure("apply_import", { id: db.id }), "there is no import waiting");
    // A NUL is text like any other character; ten thousand columns ask to be matched.
    assert.equal((await planImport(db.id, "t", file("nul.csv", "a,b\nx\0y,1\n"))).value.rows, 1);
    await value("discard_import", { id: db.id });
    const asked = await planImport(db.id, "t", file("wide.csv", wide + "\n"));
    assert.equal(asked.value.matching.csv.length, 10000);
    assert.equal(
      await failure("apply_import", { id: db.id }),
      "there is no import waiting",
      "the question holds no plan",
    );
    await value("discard_import", { id: db.id });
    // A field of 100 MB plans as a new table.
    const big = join(dir, "big.csv");
    writeFileSync(big, 'a\n"' + "x".repeat(100 * 1024 * 1024) + '"\n');
    await queue(big);
    const started = Date.now();
    assert.equal((await value("plan_import_new", { id: db.id })).rows, 1);
    assert.ok(Date.now() - started < 20000);
    await value("discard_import", { id: db.id });
    // A FIFO with no writer reads as empty at once instead of being waited on.
    const fifo = join(dir, "pipe.csv");
    execFileSync("mkfifo", [fifo]);
    assert.equal(
      (await planImport(db.id, "t", fifo)).error,
      "that file has no header row, so nothing names the columns",
    );
  });

  test("files written by Python and by the sqlite3 shell import as the shell imports them", async () => {
    const schema = "CREATE TABLE t (i INTEGER, r REAL, s TEXT, u);";
    // Python's csv module: quotes, doubled quotes, line ends and commas inside fields.
    const fromPython = join(dir, "python.csv");
    execFileSync(python, [
      "-c",
      `
import csv, sys
rows = [["i", "r", "s", "u"]]
for k in range(1, 301):
    rows.append([str(k * 7 - 1000), repr(k / 8), ["plain", 'say "hi"', "a,b", "two\\nlines", "caf\\u00e9", " pad "][k % 6], "x" + str(k)])
with open(sys.argv[1], "w", newline="") as f:
    csv.writer(f).writerows(rows)
`,
      fromPython,
    ]);
    // The shell's own CSV of a table (CR LF line ends).
    const source = makeDatabase(
      dir,
      "source.sqlite",
      schema +
        "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 200) " +
        "INSERT INTO t SELECT k - 50, k * 0.25, CASE k % 3 WHEN 0 THEN 'q\"uote' WHEN 1 THEN 'c,omma' ELSE 'line' || char(10) || 'end' END, 'v' || k FROM n;",
    );
    const fromShell = join(dir, "shell.csv");
    writeFileSync(fromShell, execFileSync("sqlite3", ["-csv", "-header", source, "SELECT * FROM t"]));

    for (const csv of [fromPython, fromShell]) {
      const reference = makeDatabase(dir, `ref-${n}.sqlite`, schema);
      execFileSync("sqlite3", [reference], { input: `.import --csv --skip 1 '${csv}' t\n` });
      const db = await openDb(schema);
      await planImport(db.id, "t", csv);
      await value("apply_import", { id: db.id });
      const all = "SELECT typeof(i) ti, i, typeof(r) tr, r, s, u FROM t ORDER BY rowid";
      const ours = rows(db.path, all);
      assert.ok(ours.length >= 200);
      assert.deepEqual(ours, rows(reference, all), csv);
    }
  });

  test("export writes every row as CSV that Python reads back to the same values", async () => {
    const db = await openDb(`CREATE TABLE "odd ""name""" (id INTEGER PRIMARY KEY, "a,b" TEXT, r REAL, n, g BLOB);
      INSERT INTO "odd ""name""" VALUES (1, 'x"y', 3.0, NULL, x'0102'), (2, ' lead', -0.5, 'two
lines', NULL), (3, '', 1e20, 42, NULL);
      WITH RECURSIVE c(k) AS (SELECT 4 UNION ALL SELECT k + 1 FROM c WHERE k < 500)
      INSERT INTO "odd ""name""" SELECT k, 'row ' || k, k / 3.0, k, NULL FROM c;`);
    const out = join(dir, "out.csv");
    await queue(out);
    const summary = await value("export_csv", {
      id: db.id,
      sql: 'SELECT * FROM "odd ""name"""',
      suggested: "odd.csv",
      wkt: true,
    });
    assert.deepEqual(summary, { path: out, rows: 500, described_blobs: 1, wkt_geometries: 0 });
    const text = readFileSync(out, "utf8");
    assert.ok(
      text.startsWith('id,"a,b",r,n,g\n1,"x""y",3.0,,2 bytes\n2," lead",-0.5,"two\nlines",\n'),
      text.slice(0, 80),
    );
    const check = execFileSync(python, [
      "-c",
      `
import csv, sqlite3, sys
with open(sys.argv[1], newline="") as f:
    read = list(csv.reader(f))
db = sqlite3.connect(sys.argv[2])
want = db.execute('SELECT id, "a,b", r, n FROM "odd ""name"""').fetchall()
assert read[0] == ["id", "a,b", "r", "n", "g"], read[0]
assert len(read) == len(want) + 1
for got, row in zip(read[1:], want):
    for field, value in zip(got, row):
        if value is None: assert field == "", (field, value)
        elif isinstance(value, float): assert float(field) == value, (field, value)
        elif isinstance(value, int): assert int(field) == value, (field, value)
        else: assert field == value, (field, value)
print("same")
`,
      out,
      db.path,
    ])
      .toString()
      .trim();
    assert.equal(check, "same");

    const dialogs = await (
      await request(quillet.port, { path: "/test/dialogs", headers: { "X-Quillet-Token": quillet.token } })
    ).body;
    const last = JSON.parse(dialogs).at(-1);
    assert.deepEqual(
      [last.kind, last.default_name, last.filters],
      ["save", "odd.csv", [{ name: "Comma separated values", extensions: ["csv"] }]],
    );
  });

  test("an export of a console statement; refused statements leave the chosen file untouched", async () => {
    const db = await openDb("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1), (2), (3);");
    const out = join(dir, "query.csv");
    await queue(out);
    assert.equal(
      (
        await value("export_csv", {
          id: db.id,
          sql: "SELECT a * 2 AS twice FROM t WHERE a > 1",
          suggested: "query.csv",
          wkt: true,
        })
      ).rows,
      2,
    );
    assert.equal(readFileSync(out, "utf8"), "twice\n4\n6\n");

    const refused = [
      ["DELETE FROM t", "that statement changes the database, so it does not run here."],
      ["SELECT 1; SELECT 2", "there is more than one statement here; the second begins at character 10."],
      ["BEGIN", "that statement starts or ends a transaction, so it does not run here."],
      [
        `ATTACH '${join(dir, "other.sqlite")}' AS other`,
        "that statement attaches or detaches a database file, so it does not run here.",
      ],
      [
        "PRAGMA foreign_keys=ON",
        "PRAGMA foreign_keys changes how this connection or the file behaves, so it does not run here.",
      ],
    ];
    for (const [sql, sentence] of refused) {
      await queue(out);
      assert.equal(await failure("export_csv", { id: db.id, sql, suggested: "query.csv", wkt: true }), sentence);
      assert.equal(readFileSync(out, "utf8"), "twice\n4\n6\n", `${sql} touched the file`);
    }
    assert.ok(!existsSync(join(dir, "other.sqlite")), "ATTACH made a file");
    // A statement that fails after the header was written leaves the file as it was.
    await queue(out);
    assert.match(
      await failure("export_csv", { id: db.id, sql: "SELECT ?1 AS p", suggested: "q.csv", wkt: true }),
      /bind|parameter/i,
    );
    assert.equal(readFileSync(out, "utf8"), "twice\n4\n6\n");
    assert.deepEqual(
      readdirSync(dir).filter((name) => name.startsWith("query.csv.")),
      [],
      "no temporary stays",
    );
    // Not open: the dialog first, then the sentence, and no file.
    const none = join(dir, "none.csv");
    await queue(none);
    assert.equal(
      await failure("export_csv", { id: "0".repeat(32), sql: "SELECT 1", suggested: "q.csv", wkt: true }),
      "that database is not open, or was not chosen in a file dialog",
    );
    assert.ok(!existsSync(none));
    assert.deepEqual(await invoke("export_csv", { id: db.id, sql: "SELECT 1", suggested: "q.csv", wkt: true }), {
      value: null,
    });
    assert.equal(
      await failure("export_csv", { id: db.id, sql: "SELECT 1", suggested: "q.csv" }),
      "invalid args `wkt` for command `export_csv`: command export_csv missing required key wkt",
    );
    assert.ok(statSync(out).size > 0);
  });
});
