// Client processes that each read their own file over the loopback mode, with a new
// connection for every call and the local port of the call before it.
import { execFile, execFileSync } from "node:child_process";
import { readdirSync } from "node:fs";
import http from "node:http";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { makeDatabase } from "./fixtures.mjs";

const client = join(dirname(fileURLToPath(import.meta.url)), "fresh_connections.py");
// The interpreter itself: a version manager's wrapper can take longer to start than
// a client's calls take.
const python = execFileSync(process.env.QUILLET_PYTHON || "python3", ["-c", "import sys; print(sys.executable)"])
  .toString()
  .trim();

export const descriptors = (pid) => readdirSync(`/proc/${pid}/fd`).length;

// Waits, looking every 20 ms for at most 30 s, for the program's descriptors to fall
// to `start`; the last count.
export async function descriptorsBackTo(pid, start) {
  const deadline = Date.now() + 30000;
  while (descriptors(pid) > start && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 20));
  return descriptors(pid);
}

function post(quillet, path, args) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      {
        host: "127.0.0.1",
        port: quillet.port,
        method: "POST",
        path,
        headers: { "X-Quillet-Token": quillet.token, "Content-Type": "application/json" },
      },
      (res) => {
        let text = "";
        res.setEncoding("utf8");
        res.on("data", (chunk) => (text += chunk));
        res.on("end", () => resolve({ status: res.statusCode, body: text }));
      },
    );
    req.on("error", reject);
    req.end(JSON.stringify(args));
  });
}

// Makes `count` files of 5,000 rows and opens each once; their ids, in order.
export async function openFiles(quillet, count) {
  const ids = [];
  for (let i = 0; i < count; i++) {
    const path = makeDatabase(
      quillet.home,
      `client-${i}.db`,
      `CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT);
       WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
       INSERT INTO items SELECT i, 'item ' || i FROM n;`,
    );
    const asked = await post(quillet, "/test/dialog", { path });
    if (asked.status !== 200) throw new Error(`dialog ${asked.status} ${asked.body}`);
    const chosen = JSON.parse((await post(quillet, "/ipc/pick_database", {})).body);
    const opened = await post(quillet, "/ipc/open_database", { id: chosen.id, editing: false });
    if (opened.status !== 200) throw new Error(`open ${opened.status} ${opened.body}`);
    ids.push(chosen.id);
  }
  return ids;
}

// One process for each id, all at once, `calls` calls each; their totals summed.
export async function runClients(quillet, ids, calls) {
  const results = await Promise.all(
    ids.map(
      (id) =>
        new Promise((resolve, reject) => {
          execFile(
            python,
            [client, String(quillet.port), quillet.token, JSON.stringify(id), String(calls)],
            (error, stdout, stderr) =>
              error ? reject(new Error(`${error.message}\n${stderr}`)) : resolve(JSON.parse(stdout)),
          );
        }),
    ),
  );
  return results.reduce(
    (sum, r) => ({
      calls: sum.calls + r.calls,
      answered: sum.answered + r.answered,
      reused: sum.reused + r.reused,
      failures: [...sum.failures, ...r.failures].slice(0, 10),
    }),
    { calls: 0, answered: 0, reused: 0, failures: [] },
  );
}
