// What the back end stages for the changes a person makes, worked out apart from the
// program: the waiting list as its sentences, and the file once the list is applied.
// It keeps the back end's rules: a cell typed again takes the place of its waiting
// Update, Take back undoes the last push exactly (a cell goes back to the value it had
// waiting before), a row staged for deletion takes no other change, and Apply writes
// everything in order.
//
// A change is { Update: { table, id, column, value } }, { Delete: { table, id } } or
// { Insert: { table, columns, values } }, with values as the page's literals
// ({ type: "Text" | "Integer" | "Null", value }); every table is keyed by id.

const literalText = (v) =>
  v.type === "Null" ? "empty" : v.type === "Text" ? `\u201C${v.value}\u201D` : String(v.value);

const stored = (v) => (v.type === "Null" ? null : v.value);

export function sentence(change) {
  if (change.Update) {
    const u = change.Update;
    return `Change ${u.column} to ${literalText(u.value)} in ${u.table}, row id ${u.id}`;
  }
  if (change.Delete) return `Delete the row id ${change.Delete.id} from ${change.Delete.table}`;
  const i = change.Insert;
  if (i.columns.length === 0) return `Add a row to ${i.table}`;
  const pairs = i.columns.slice(0, 3).map((column, n) => `${column} ${literalText(i.values[n])}`);
  if (i.columns.length >= 4) pairs.push("\u2026");
  return `Add a row to ${i.table}: ${pairs.join(", ")}`;
}

const sameCell = (a, b) => a.table === b.table && a.id === b.id && a.column === b.column;
const rowOf = (change) => change.Update || change.Delete || null;

// `file`: each table's rows as the file holds them in order of id, { table: [{ id, ...columns }] }.
export function stagingModel(file) {
  const tables = new Map(Object.entries(file).map(([name, rows]) => [name, rows.map((row) => ({ ...row }))]));
  const columns = new Map(Object.entries(file).map(([name, rows]) => [name, Object.keys(rows[0] || {})]));
  let list = [];
  // One per push: where it went, and the Update it took the place of.
  let pushes = [];

  // Answers whether the change was staged; a refused one leaves everything as it was.
  function stage(change) {
    const row = rowOf(change);
    const deleted = (c) => c.Delete && c.Delete.table === row.table && c.Delete.id === row.id;
    if (row && list.some(deleted)) return false;
    const at = change.Update ? list.findIndex((c) => c.Update && sameCell(c.Update, change.Update)) : -1;
    if (at >= 0) {
      pushes.push({ at, replaced: list[at] });
      list[at] = change;
    } else {
      list.push(change);
      pushes.push({ at: list.length - 1, replaced: null });
    }
    return true;
  }

  // Answers the change taken back, or null when nothing waits.
  function takeBack() {
    const pushed = pushes.pop();
    if (!pushed) return null;
    const undone = list[pushed.at];
    if (pushed.replaced) list[pushed.at] = pushed.replaced;
    else list.splice(pushed.at, 1);
    return undone;
  }

  function apply() {
    for (const change of list) {
      const table = (change.Update || change.Delete || change.Insert).table;
      const rows = tables.get(table);
      if (change.Update) {
        const u = change.Update;
        const found = rows.find((r) => r.id === u.id);
        // An Update that finds no row does nothing, as its statement does.
        if (found) found[u.column] = stored(u.value);
      } else if (change.Delete) {
        const at = rows.findIndex((r) => r.id === change.Delete.id);
        if (at >= 0) rows.splice(at, 1);
      } else {
        // A key left to the database is one more than the largest there, as SQLite gives
        // it, so the rows stay in order of id.
        const row = Object.fromEntries(columns.get(table).map((c) => [c, null]));
        row.id = rows.reduce((top, r) => Math.max(top, r.id), 0) + 1;
        change.Insert.columns.forEach((c, n) => (row[c] = stored(change.Insert.values[n])));
        rows.push(row);
      }
    }
    list = [];
    pushes = [];
  }

  return {
    stage,
    takeBack,
    apply,
    count: () => list.length,
    sentences: () => list.map(sentence),
    // The file as it should read now, each table's rows in order of id.
    file: () => Object.fromEntries([...tables].map(([name, rows]) => [name, rows.map((row) => ({ ...row }))])),
  };
}
