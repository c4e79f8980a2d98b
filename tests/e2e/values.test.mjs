// The page's value rules, run in Node: the script is loaded as the page loads it
// (a classic script publishing one global) and exercised through tables of cases.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { runInThisContext } from "node:vm";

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
    [{ type: "Real", value: null }, "null", "num"],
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
    ["7", "NUMERIC", { type: "Real", value: 7 }],
    ["7", "NUMBER", { type: "Real", value: 7 }],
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
