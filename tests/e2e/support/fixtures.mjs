// Fixture databases made by the tests themselves with the sqlite3 shell.
import { execFileSync } from "node:child_process";
import { join } from "node:path";

export function makeDatabase(dir, name, sql) {
  const path = join(dir, name);
  execFileSync("sqlite3", ["-bail", path], { input: sql });
  return path;
}

// A workspace package, as Python's zipfile writes one: the databases it names, by path,
// and its saved queries.
export function makeWorkspace(dir, name, databases, queries = [{ title: "all", sql: "SELECT * FROM t" }]) {
  const path = join(dir, name);
  const record = JSON.stringify({ databases, queries }, null, 2);
  execFileSync("python3", [
    "-c",
    [
      "import sys, zipfile",
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:",
      "  z.writestr('mimetype', 'application/vnd.corvane.quillet', zipfile.ZIP_STORED)",
      "  z.writestr('manifest.json', '{}')",
      "  z.writestr('data/workspace.json', sys.argv[2])",
    ].join("\n"),
    path,
    record,
  ]);
  return path;
}

export const HOSTILE = "<img src=x onerror=alert(1)>";

// A shop: 1,247 orders of 40 customers, with NULLs to sort, a view, an index and
// a trigger; and a table whose name and cells are markup that must stay text.
export const SHOP_SQL = `
CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT NOT NULL, city TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)
INSERT INTO customers SELECT i, 'Customer ' || printf('%02d', i), CASE i % 4 WHEN 0 THEN 'Leeds' WHEN 1 THEN 'York' WHEN 2 THEN NULL ELSE 'Hull' END FROM n;
CREATE TABLE orders (
  id INTEGER PRIMARY KEY,
  customer_id INTEGER REFERENCES customers(id),
  total REAL,
  quantity INTEGER NOT NULL,
  placed DATE,
  note TEXT
);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1247)
INSERT INTO orders SELECT i, 1 + (i * 7) % 40,
  CASE WHEN i % 10 = 0 THEN NULL ELSE round(((i * 37) % 1000) + (i % 7) / 4.0, 2) END,
  1 + i % 9, date('2024-01-01', '+' || (i % 365) || ' days'),
  CASE WHEN i % 3 = 0 THEN NULL ELSE 'order number ' || i END FROM n;
CREATE INDEX orders_by_customer ON orders(customer_id);
CREATE UNIQUE INDEX customers_by_name ON customers(name);
CREATE TRIGGER orders_stamp AFTER INSERT ON orders BEGIN SELECT 1; END;
CREATE VIEW big_orders AS SELECT id, customer_id, total FROM orders WHERE total > 900;
CREATE TABLE line_items (order_id INTEGER, line INTEGER, sku TEXT, PRIMARY KEY (order_id, line),
  FOREIGN KEY (order_id, line) REFERENCES order_lines(o, l));
INSERT INTO line_items VALUES (1, 1, 'A-1'), (1, 2, 'B-2');
CREATE TABLE "${HOSTILE.replaceAll('"', '""')}" (id INTEGER PRIMARY KEY, "<b>label</b>" TEXT, payload BLOB);
INSERT INTO "${HOSTILE.replaceAll('"', '""')}" VALUES
  (1, '<img src=x onerror=alert(2)>', x'00ff'),
  (2, '<script>alert(3)</script>', NULL),
  (3, '&lt;b&gt; &amp; "quotes"', x'');
`;
