// The loopback mode under load, on 127.0.0.1 only and bounded in count and time:
// 16 clients × 200 calls on fresh connections and on kept-alive ones, twice; then
// with the server's descriptors run out. Nothing may fail, descriptors must come
// back to where they started and memory must not grow from one round to the next.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import net from "node:net";
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { makeDatabase } from "./support/fixtures.mjs";
import { startLoopback } from "./support/quillet.mjs";

const CLIENTS = 16;
const CALLS = 200;

const descriptors = (pid) => readdirSync(`/proc/${pid}/fd`).length;
const rssKiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]);

// Waits for a condition, looking every 20 ms, for at most 30 s.
async function waitFor(condition, what, detail = () => "") {
  const deadline = Date.now() + 30000;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} ${detail()}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

function call(quillet, name, args, agent) {
  return new Promise((resolve, reject) => {
    const body = JSON.stringify(args);
    const started = process.hrtime.bigint();
    const req = http.request(
      {
        host: "127.0.0.1",
        port: quillet.port,
        method: "POST",
        path: `/ipc/${name}`,
        agent,
        // A fresh connection (no agent) is asked to stay open and is closed by us.
        headers: { "X-Quillet-Token": quillet.token, "Content-Type": "application/json", Connection: "keep-alive" },
      },
      (res) => {
        let text = "";
        res.setEncoding("utf8");
        res.on("data", (chunk) => (text += chunk));
        res.on("end", () =>
          resolve({ status: res.statusCode, body: text, ms: Number(process.hrtime.bigint() - started) / 1e6 }),
        );
      },
    );
    req.on("error", reject);
    req.end(body);
  });
}

// The same file opened once for each client, as each page opens its own.
async function openShop(quillet) {
  const path = makeDatabase(
    quillet.home,
    "load.db",
    `
    CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, price REAL);
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
    INSERT INTO items SELECT i, 'item ' || i, i * 0.25 FROM n;`,
  );
  const headers = { "X-Quillet-Token": quillet.token };
  const ids = [];
  for (let client = 0; client < CLIENTS; client++) {
    await new Promise((resolve, reject) => {
      const req = http.request(
        { host: "127.0.0.1", port: quillet.port, method: "POST", path: "/test/dialog", headers },
        (res) => {
          res.resume();
          res.on("end", () => (res.statusCode === 200 ? resolve() : reject(new Error(`dialog ${res.statusCode}`))));
        },
      );
      req.end(JSON.stringify({ path }));
    });
    const chosen = JSON.parse((await call(quillet, "pick_database", {})).body);
    const opened = await call(quillet, "open_database", { id: chosen.id, editing: false });
    assert.equal(opened.status, 200, opened.body);
    ids.push(chosen.id);
  }
  return ids;
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))];

// One round: every client makes its calls one after another; answers are checked.
async function round(quillet, ids, keepAlive) {
  const latencies = [];
  const failures = [];
  const started = process.hrtime.bigint();
  await Promise.all(
    Array.from({ length: CLIENTS }, async (_, client) => {
      const agent = keepAlive ? new http.Agent({ keepAlive: true, maxSockets: 1 }) : false;
      for (let i = 0; i < CALLS; i++) {
        const offset = (client * CALLS + i) % 4950;
        try {
          const answer = await call(
            quillet,
            "read_rows",
            { id: ids[client], object: "items", offset, limit: 50 },
            agent,
          );
          latencies.push(answer.ms);
          const page = answer.status === 200 ? JSON.parse(answer.body) : null;
          if (!page || page.rows.length !== 50 || page.rows[0][0].value !== offset + 1)
            failures.push(`${answer.status} ${answer.body.slice(0, 80)}`);
        } catch (error) {
          failures.push(String(error));
        }
      }
      if (agent) agent.destroy();
    }),
  );
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  latencies.sort((a, b) => a - b);
  return {
    failures,
    callsPerSecond: Math.round(latencies.length / seconds),
    p50: percentile(latencies, 50).toFixed(2),
    p99: percentile(latencies, 99).toFixed(2),
  };
}

describe("the loopback mode under load", () => {
  let quillet;
  before(async () => {
    quillet = await startLoopback();
  });
  after(async () => {
    await quillet?.stop();
  });

  test("16 clients × 200 calls, fresh and kept alive, twice: no failure, no descriptor or memory kept", async (t) => {
    const ids = await openShop(quillet);
    const start = descriptors(quillet.pid);
    const memory = [];
    for (const pass of [1, 2]) {
      for (const keepAlive of [false, true]) {
        const result = await round(quillet, ids, keepAlive);
        const kind = keepAlive ? "kept-alive" : "fresh";
        t.diagnostic(
          `round ${pass}, ${kind} connections: ${result.callsPerSecond} calls/s, p50 ${result.p50} ms, p99 ${result.p99} ms`,
        );
        assert.deepEqual(result.failures.slice(0, 5), [], `round ${pass}, ${kind}`);
        // Our clients closed every connection: the server's end closes too.
        await waitFor(
          () => descriptors(quillet.pid) <= start,
          `descriptors back to ${start} after round ${pass} (${kind})`,
        );
      }
      memory.push(rssKiB(quillet.pid));
    }
    t.diagnostic(`resident memory after each pass: ${memory.map((k) => Math.round(k / 1024)).join(" MiB, ")} MiB`);
    assert.ok(memory[1] <= memory[0] + 8 * 1024, `memory grew from ${memory[0]} KiB to ${memory[1]} KiB`);
  });
});

describe("the loopback mode out of descriptors", () => {
  let quillet;
  before(async () => {
    quillet = await startLoopback();
  });
  after(async () => {
    await quillet?.stop();
  });

  // The soft limit only: lowering the hard one could not be undone without privilege.
  const limit = (n) => execFileSync("prlimit", ["--pid", String(quillet.pid), `--nofile=${n}:`]);
  const alive = () =>
    call(quillet, "titlebar_default", {}).then(
      (answer) => answer.body === "true",
      (error) => String(error),
    );

  test("held connections are dropped for new ones, and accepting resumes once descriptors are free", async () => {
    // The first call opens what the program keeps open for good (the event loop's own wake-ups).
    assert.equal(await alive(), true);
    const start = descriptors(quillet.pid);
    limit(64);
    // Far more connections than descriptors, each idle halfway through its request.
    const held = [];
    for (let i = 0; i < 150; i++) {
      const socket = net.connect(quillet.port, "127.0.0.1");
      socket.on("error", () => {});
      socket.write("GET / HTTP/1.1\r\n");
      held.push(socket);
    }
    await waitFor(() => descriptors(quillet.pid) >= start + 20, "the held connections to be taken");
    assert.ok(descriptors(quillet.pid) <= 64);
    // A call still gets through: idle connections make room for it.
    assert.equal(await alive(), true);
    for (const socket of held) socket.destroy();
    await waitFor(
      () => descriptors(quillet.pid) <= start,
      `descriptors back to ${start} after the held connections closed`,
      () => execFileSync("ls", ["-l", `/proc/${quillet.pid}/fd`]).toString(),
    );

    // No descriptor left at all: calls wait, and are answered once there are some.
    limit(descriptors(quillet.pid));
    const waiting = Array.from({ length: 8 }, () => alive());
    // Give the server a moment of failing to accept before descriptors come back.
    await new Promise((resolve) => setTimeout(resolve, 300));
    limit(1024);
    assert.deepEqual(await Promise.all(waiting), Array(8).fill(true));
    await waitFor(() => descriptors(quillet.pid) <= start, "descriptors back after the starved calls");
    for (let i = 0; i < 50; i++) assert.equal(await alive(), true);
  });
});

describe("the loopback mode with large bodies", () => {
  let quillet;
  before(async () => {
    quillet = await startLoopback();
  });
  after(async () => {
    await quillet?.stop();
  });

  // Sends `size` bytes after the headers, for as long as the server takes them,
  // and resolves with the answer's status and text.
  function send(headers, size) {
    return new Promise((resolve, reject) => {
      const socket = net.connect(quillet.port, "127.0.0.1");
      let answer = "";
      socket.on("data", (chunk) => (answer += chunk));
      socket.on("error", () => {}); // a refusal may reset the rest of the upload
      socket.on("close", () =>
        resolve({ status: Number(answer.slice(9, 12)), text: answer.slice(answer.indexOf("\r\n\r\n") + 4) }),
      );
      socket.on("connect", () => {
        socket.write(
          `POST /ipc/titlebar_default HTTP/1.1\r\nHost: 127.0.0.1:${quillet.port}\r\nContent-Length: ${size}\r\n${headers}\r\n`,
        );
        const block = Buffer.alloc(1 << 20, 0x20);
        let left = size;
        const pump = () => {
          while (left > 0 && !socket.destroyed && !answer) {
            const n = Math.min(left, block.length);
            left -= n;
            if (!socket.write(n === block.length ? block : block.subarray(0, n))) return socket.once("drain", pump);
          }
          if (left === 0) socket.end();
        };
        pump();
      });
      setTimeout(() => reject(new Error("no answer")), 60000).unref();
    });
  }

  test("a body without the token is refused unread, and a large one gives its memory back", async () => {
    await call(quillet, "titlebar_default", {});
    const start = rssKiB(quillet.pid);
    const refused = await send("", 100 << 20);
    assert.equal(refused.status, 403);
    assert.ok(rssKiB(quillet.pid) <= start + 4 * 1024, `grew from ${start} KiB to ${rssKiB(quillet.pid)} KiB`);

    const over = await send(`X-Quillet-Token: ${quillet.token}\r\n`, (64 << 20) + 1);
    assert.deepEqual(over, { status: 413, text: "the request body is larger than the limit of 67108864 bytes" });

    // 50 MB taken whole by a command (as a raw payload), answered, then given back.
    const accepted = await send(`X-Quillet-Token: ${quillet.token}\r\n`, 50 << 20);
    assert.deepEqual(accepted, { status: 200, text: "true" });
    await waitFor(
      () => rssKiB(quillet.pid) <= start + 8 * 1024,
      `memory back near ${start} KiB`,
      () => `(now ${rssKiB(quillet.pid)} KiB)`,
    );
  });
});
