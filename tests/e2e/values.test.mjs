// The page's value rules, run in Node: the script is loaded as the page loads it
// (a classic script publishing one global) and exercised through tables of cases;
// what it makes of typed text is then stored through the loopback mode and compared
// with what the sqlite3 shell stores for the same text.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { runInThisContext } from "node:vm";
import { makeDatabase } from "./support/fixtures.mjs";
import { request, startLoopback } from "./support/quillet.mjs";

const source = readFileSync(new URL("../../ui/values.js", import.meta.url), "utf8");
runInThisContext(source, { filename: "values.js" });
const V = globalThis.QuilletValues;

const int = (value) => ({ type: "Integer", value });

test("display shows each kind of value with its style", () => {
  const srs = { 4326: "EPSG:4326", 54003: "ESRI:54003" };
  const cases = [
    [{ type: "Null" }, "null", "null"],
    [int(42), "42", "num"],
    [int("9223372036854775807"), "9223372036854775807", "num"],
    [int(-9007199254740991), "-9007199254740991", "num"],
    [{ type: "Real", value: 3 }, "3.0", "num"],
    [{ type: "Real", value: -12 }, "-12.0", "num"],
    [{ type: "Real", value: -0 }, "0.0", "num"],
    [{ type: "Real", value: 0.1 + 0.2 }, "0.30000000000000004", "num"],
    [{ type: "Real", value: 1e21 }, "1e+21", "num"],
    [{ type: "Real", value: 1.5e-7 }, "1.5e-7", "num"],
    [{ type: "Real", value: null }, "\u00B1\u221E or NaN", "num"],
    [{ type: "Text", value: "" }, "", ""],
    [{ type: "Text", value: "NULL" }, "NULL", ""],
    [{ type: "Text", value: "  padded  " }, "  padded  ", ""],
    [{ type: "Text", value: "<b>bold</b>" }, "<b>bold</b>", ""],
    [{ type: "Blob", value: { bytes: 12, summary: "12 bytes" } }, "12 bytes", "blob"],
    [
      { type: "Blob", value: { bytes: 61, summary: "Point, 1 vertex, srs 54003" } },
      "Point, 1 vertex, ESRI:54003",
      "blob",
    ],
    [
      { type: "Blob", value: { bytes: 61, summary: "Point, 1 vertex, srs 27700" } },
      "Point, 1 vertex, srs 27700",
      "blob",
    ],
    [{ type: "Strange", value: 1 }, "", ""],
    [null, "", ""],
  ];
  for (const [value, text, cls] of cases) {
    assert.deepEqual(V.display(value, srs), { text, cls }, JSON.stringify(value));
  }
});

test("geometryText swaps a known srs number for its label and nothing else", () => {
  const labels = { 54003: "ESRI:54003", "-1": "undefined cartesian" };
  const cases = [
    ["Polygon, 143 vertices, srs 54003", labels, "Polygon, 143 vertices, ESRI:54003"],
    ["Point, 1 vertex, srs -1", labels, "Point, 1 vertex, undefined cartesian"],
    ["Point, 1 vertex, srs 4326", labels, "Point, 1 vertex, srs 4326"],
    ["Point, 1 vertex, srs 54003 extra", labels, "Point, 1 vertex, srs 54003 extra"],
    ["empty geometry, srs 54003", labels, "empty geometry, ESRI:54003"],
    ["Polygon, 143 vertices, srs 54003", undefined, "Polygon, 143 vertices, srs 54003"],
    ["Point, srs toString", { toString: "x" }, "Point, srs toString"],
    [null, labels, null],
  ];
  for (const [summary, srs, expected] of cases) assert.equal(V.geometryText(summary, srs), expected, String(summary));
});

test("literal reads typed text by the column's declared type", () => {
  const whole = "that column takes whole numbers";
  const cases = [
    ["", "INTEGER", { type: "Null" }],
    ["", "BLOB", { type: "Null" }],
    ["", "", { type: "Null" }],
    [" 42 ", "INTEGER", int(42)],
    ["9007199254740991", "INTEGER", int(9007199254740991)],
    ["9007199254740993", "INTEGER", int("9007199254740993")],
    ["-9007199254740993", "BIGINT", int("-9007199254740993")],
    ["000123", "int", int(123)],
    ["0009007199254740993", "INTEGER", int("9007199254740993")],
    ["-0", "INTEGER", int(0)],
    ["9223372036854775807", "INTEGER", int("9223372036854775807")],
    ["-9223372036854775808", "INTEGER", int("-9223372036854775808")],
    ["1.5", "INTEGER", { error: whole }],
    ["+1", "INTEGER", { error: whole }],
    ["   ", "INTEGER", { error: whole }],
    ["9223372036854775808", "INTEGER", { error: "that column takes whole numbers up to 9,223,372,036,854,775,807" }],
    ["-9223372036854775809", "INTEGER", { error: "that column takes whole numbers up to 9,223,372,036,854,775,807" }],
    ["12", "POINT", int(12)],
    ["2026-09-30T10:15", "DATETIME", { type: "Text", value: "2026-09-30T10:15" }],
    [" 2026-09-30 ", "DATE", { type: "Text", value: "2026-09-30" }],
    ["2026-09-30 10:15:30", "TIMESTAMP", { type: "Text", value: "2026-09-30 10:15:30" }],
    ["2026-13-45", "DATE", { type: "Text", value: "2026-13-45" }],
    ["30/09/2026", "DATETIME", { error: "that column takes dates, written like 2026-09-30" }],
    ["2026-09-30T10", "DATE", { error: "that column takes dates, written like 2026-09-30" }],
    ["Y", "BOOLEAN", int(1)],
    [" true ", "bool", int(1)],
    ["1", "BOOLEAN", int(1)],
    ["No", "BOOLEAN", int(0)],
    ["0", "BOOLEAN", int(0)],
    ["maybe", "BOOLEAN", { error: "that column takes yes or no" }],
    ["1e3", "REAL", { type: "Real", value: 1000 }],
    [".5", "DOUBLE", { type: "Real", value: 0.5 }],
    ["0x10", "FLOAT", { type: "Real", value: 16 }],
    ["7", "NUMERIC", int(7)],
    [" +7 ", "NUMBER", int(7)],
    ["-0", "NUMERIC", int(0)],
    ["9007199254740993", "NUMERIC", int("9007199254740993")],
    ["-9223372036854775808", "NUMBER", int("-9223372036854775808")],
    [
      "9223372036854775808",
      "NUMERIC",
      { error: '"9223372036854775808" is a whole number too large to keep without rounding' },
    ],
    [
      " -99999999999999999999\t",
      "NUMBER",
      { error: '" -99999999999999999999\\t" is a whole number too large to keep without rounding' },
    ],
    [
      "1".repeat(120),
      "NUMERIC",
      { error: '"' + "1".repeat(100) + '\u2026" is a whole number too large to keep without rounding' },
    ],
    ["7.5", "NUMERIC", { type: "Real", value: 7.5 }],
    ["1e3", "NUMERIC", { type: "Real", value: 1000 }],
    ["9007199254740993", "NUMERIC REAL", { type: "Real", value: 9007199254740992 }],
    ["9007199254740993", "DOUBLE", { type: "Real", value: 9007199254740992 }],
    ["   ", "REAL", { error: "that column takes numbers" }],
    ["1e999", "REAL", { error: "that column takes numbers" }],
    ["abc", "REAL", { error: "that column takes numbers" }],
    ["x", "BLOB", { error: "a blob cannot be typed in" }],
    ["   ", "TEXT", { type: "Text", value: "   " }],
    [" 1.50 ", "DECIMAL", { type: "Text", value: " 1.50 " }],
    ["anything", "", { type: "Text", value: "anything" }],
    ["42", "VARCHAR(10)", { type: "Text", value: "42" }],
  ];
  for (const [text, type, expected] of cases) {
    assert.deepEqual(V.literal(text, type), expected, `${JSON.stringify(text)} as ${type}`);
  }
});

test("keyRefusal: a row is found again only by a key that travels back exactly", () => {
  const why = (what) => "This row cannot be identified by its code, which is " + what + ", so it stays read-only.";
  const cases = [
    [int(7), null],
    [int("9223372036854775807"), null],
    [{ type: "Real", value: -0 }, null],
    [{ type: "Text", value: "A\u00e9B" }, null],
    [{ type: "Text", value: "" }, null],
    [{ type: "Null" }, why("empty")],
    [undefined, why("empty")],
    [{ type: "Blob", value: { bytes: 1, summary: "1 bytes" } }, why("binary data")],
    [{ type: "Real", value: null }, why("not a finite number")],
    [{ type: "Text", value: "A\uFFFDB" }, why("text that is not valid UTF-8")],
  ];
  for (const [value, expected] of cases) assert.equal(V.keyRefusal("code", value), expected, JSON.stringify(value));
});

test("rowSummary says which rows are on screen", () => {
  const cases = [
    [100, 50, 1247, "rows 101 to 150 of 1247"],
    [0, 100, null, "rows 1 to 100"],
    [0, 3, undefined, "rows 1 to 3"],
    [1200, 47, 1247, "rows 1201 to 1247 of 1247"],
    [0, 0, 0, "empty"],
    [200, 0, null, "no rows here"],
    [200, 0, 150, "no rows here"],
  ];
  for (const [offset, shown, total, expected] of cases) assert.equal(V.rowSummary(offset, shown, total), expected);
});

test("keyColumn and firstTypedColumn follow the table's key", () => {
  const col = (name, declared_type, primary_key = false) => ({ name, declared_type, not_null: false, primary_key });
  const cases = [
    { columns: [col("id", "INTEGER", true), col("name", "TEXT")], key: "id", first: 1 },
    { columns: [col("name", "TEXT"), col("id", " integer ", true)], key: "id", first: 0 },
    { columns: [col("code", "TEXT", true), col("name", "TEXT")], key: "code", first: 0 },
    { columns: [col("id", "INT", true), col("name", "TEXT")], key: "id", first: 0 },
    { columns: [col("a", "INTEGER", true), col("b", "INTEGER", true)], key: null, first: 0 },
    { columns: [col("a", "TEXT"), col("b", "TEXT")], key: null, first: 0 },
    { columns: [col("id", "INTEGER", true)], key: "id", first: 0 },
    { columns: [], key: null, first: 0 },
  ];
  for (const { columns, key, first } of cases) {
    const names = columns.map((c) => c.name).join(",");
    assert.equal(V.keyColumn(columns), key, names);
    assert.equal(V.firstTypedColumn(columns), first, names);
  }
});

test("counts and file sizes are written for people", () => {
  const counts = [
    [1247, "1,247"],
    [0, "0"],
    [1234567, "1,234,567"],
    [NaN, "NaN"],
    [null, "null"],
  ];
  for (const [n, expected] of counts) assert.equal(V.thousands(n), expected);
  const sizes = [
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "1.5 KB"],
    [1048575, "1024 KB"],
    [2 * 1024 * 1024, "2 MB"],
    [340 * 1024 ** 3, "340 GB"],
    [5000 * 1024 ** 4, "5000 TB"],
    [-1, ""],
    [Infinity, ""],
    ["12", ""],
  ];
  for (const [bytes, expected] of sizes) assert.equal(V.fileSize(bytes), expected, String(bytes));
});

test("layers: which are spatial and how their coordinate systems read", () => {
  const layer = (fields) => ({
    table_name: "t",
    data_type: "features",
    srs_id: 4326,
    srs_organization: null,
    srs_code: null,
    srs_name: null,
    ...fields,
  });
  const labels = [
    [null, "none"],
    [layer({ srs_id: null }), "none"],
    [layer({ srs_organization: "epsg", srs_code: 4326 }), "EPSG:4326"],
    [layer({ srs_organization: " esri ", srs_code: 54003 }), "ESRI:54003"],
    [layer({ srs_organization: "NONE", srs_code: 0, srs_name: "Undefined" }), "Undefined"],
    [layer({ srs_organization: "epsg", srs_code: null, srs_name: "WGS 84" }), "WGS 84"],
    [layer({ srs_id: -1 }), "srs -1"],
  ];
  for (const [value, expected] of labels) assert.equal(V.srsLabel(value), expected, JSON.stringify(value));
  const spatial = [
    ["features", true],
    ["tiles", true],
    ["attributes", false],
  ];
  for (const [data_type, expected] of spatial) assert.equal(V.isSpatial(layer({ data_type })), expected, data_type);
});

test("remember keeps the console's history newest first, without repeats", () => {
  const twenty = Array.from({ length: 20 }, (_, i) => ({ sql: `SELECT ${i}`, ok: true }));
  const cases = [
    { history: [], sql: "  SELECT 1  ", ok: true, expected: [{ sql: "SELECT 1", ok: true }] },
    { history: [{ sql: "SELECT 1", ok: true }], sql: "   ", ok: false, expected: [{ sql: "SELECT 1", ok: true }] },
    {
      history: [
        { sql: "SELECT 2", ok: true },
        { sql: "SELECT 1", ok: true },
      ],
      sql: "SELECT 1",
      ok: 0,
      expected: [
        { sql: "SELECT 1", ok: false },
        { sql: "SELECT 2", ok: true },
      ],
    },
    {
      history: twenty,
      sql: "SELECT new",
      ok: true,
      expected: [{ sql: "SELECT new", ok: true }, ...twenty.slice(0, 19)],
    },
    { history: twenty, sql: "SELECT x", ok: true, limit: 2, expected: [{ sql: "SELECT x", ok: true }, twenty[0]] },
  ];
  for (const { history, sql, ok, limit, expected } of cases) {
    assert.deepEqual(V.remember(history, sql, ok, limit), expected, sql);
  }
  assert.equal(V.PAGE, 50);
});

describe("typed text as the file stores it", () => {
  let quillet;
  before(async () => {
    quillet = await startLoopback();
  });
  after(async () => quillet?.stop());

  const invoke = async (name, args) => {
    const answer = await request(quillet.port, {
      method: "POST",
      path: "/ipc/" + name,
      body: JSON.stringify(args),
      headers: { "X-Quillet-Token": quillet.token },
    });
    assert.equal(answer.status, 200, name + ": " + answer.body);
    return JSON.parse(answer.body);
  };

  test("each declared type keeps what SQLite keeps for the same text, and no whole number is rounded", async () => {
    const columns = [
      ["numeric", "NUMERIC"],
      ["number", "NUMBER"],
      ["decimal", "DECIMAL(10,2)"],
      ["real", "REAL"],
      ["float", "FLOAT"],
      ["integer", "INTEGER"],
      ["untyped", ""],
    ];
    const texts = [
      "0",
      "-0",
      " 42 ",
      "+5",
      "007",
      "1.5",
      "1e3",
      "9007199254740991",
      "9007199254740992",
      "9007199254740993",
      "-9007199254740991",
      "-9007199254740993",
      "9223372036854775807",
      "-9223372036854775808",
      "9223372036854775808",
      "-9223372036854775809",
    ];
    const definition = columns.map(([name, type]) => (name + " " + type).trim()).join(", ");
    const dir = join(quillet.home, "typed");
    mkdirSync(dir);
    const quote = (text) => "'" + text.replaceAll("'", "''") + "'";
    const path = makeDatabase(
      dir,
      "typed.db",
      `CREATE TABLE typed (id INTEGER PRIMARY KEY, ${definition});
       CREATE TABLE shell (id INTEGER PRIMARY KEY, ${definition});
       ${texts.map((t, i) => `INSERT INTO shell VALUES (${i}, ${columns.map(() => quote(t)).join(", ")});`).join("\n")}`,
    );
    await request(quillet.port, {
      method: "POST",
      path: "/test/dialog",
      body: JSON.stringify({ path }),
      headers: { "X-Quillet-Token": quillet.token },
    });
    const { id } = await invoke("pick_database", {});
    await invoke("open_database", { id, editing: true });

    const refused = [];
    for (const [row, text] of texts.entries()) {
      const names = ["id"];
      const values = [int(row)];
      for (const [name, type] of columns) {
        const value = V.literal(text, type);
        if (value.error) refused.push(text.trim() + " " + name + ": " + value.error);
        else {
          names.push(name);
          values.push(value);
        }
      }
      await invoke("stage_change", { id, change: { Insert: { table: "typed", columns: names, values } } });
    }
    assert.match(await invoke("apply_changes", { id }), /^16 statement\(s\) applied, 16 row\(s\) changed$/);

    const tooLarge = (t) => `"${t}" is a whole number too large to keep without rounding`;
    const whole = "that column takes whole numbers";
    const beyond = "that column takes whole numbers up to 9,223,372,036,854,775,807";
    assert.deepEqual(refused, [
      "+5 integer: " + whole,
      "1.5 integer: " + whole,
      "1e3 integer: " + whole,
      "9223372036854775808 numeric: " + tooLarge("9223372036854775808"),
      "9223372036854775808 number: " + tooLarge("9223372036854775808"),
      "9223372036854775808 integer: " + beyond,
      "-9223372036854775809 numeric: " + tooLarge("-9223372036854775809"),
      "-9223372036854775809 number: " + tooLarge("-9223372036854775809"),
      "-9223372036854775809 integer: " + beyond,
    ]);
    const stored = (table) =>
      JSON.parse(
        execFileSync("sqlite3", [
          "-json",
          path,
          `SELECT id, ${columns.map(([c]) => `typeof(${c}) || ' ' || quote(${c}) AS ${c}`).join(", ")} FROM ${table} ORDER BY id`,
        ]).toString(),
      );
    const ours = stored("typed");
    const theirs = stored("shell");
    for (const [row, text] of texts.entries()) {
      for (const [name, type] of columns) {
        const value = V.literal(text, type);
        if (value.error) {
          assert.equal(ours[row][name], "null NULL", `${text} ${name}: nothing stored`);
          continue;
        }
        assert.equal(ours[row][name], theirs[row][name], `${text} as ${type || "nothing declared"}`);
        if (type.includes("NUM") && /^[+-]?\d+$/.test(text.trim()))
          assert.equal(ours[row][name], "integer " + BigInt(text.trim()), `${text} in ${type} is not rounded`);
      }
    }
  });
});
