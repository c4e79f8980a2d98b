// The loopback mode serves every new connection, one from a port it saw a moment ago
// included. Client processes each read their own file, every call on a new connection
// from the local port of the call before it, against fresh servers: no call may be
// lost and the server's descriptors must come back to where they began. The whole
// run (10 servers × 16 processes × 200 calls) is bench/loopback_connections.bench.mjs.
import { test } from "node:test";
import assert from "node:assert/strict";
import { descriptors, descriptorsBackTo, openFiles, runClients } from "./support/fresh_clients.mjs";
import { startLoopback } from "./support/quillet.mjs";

const SERVERS = 2;
const CLIENTS = 16;
const CALLS = 50;

test("16 processes, each call on a new connection from a port just used: none lost, no descriptor kept", async (t) => {
  for (let server = 1; server <= SERVERS; server++) {
    const quillet = await startLoopback();
    try {
      const ids = await openFiles(quillet, CLIENTS);
      const start = descriptors(quillet.pid);
      const result = await runClients(quillet, ids, CALLS);
      t.diagnostic(
        `server ${server}: ${result.answered} of ${result.calls} answered, ${result.reused} from a reused port`,
      );
      assert.deepEqual(result.failures, [], `server ${server}`);
      assert.equal(result.answered, CLIENTS * CALLS);
      // Nearly every call went out from the port its client had just used; the odd
      // one may have had to move because another program took the port meanwhile.
      assert.ok(result.reused >= 0.9 * CLIENTS * (CALLS - 1), `only ${result.reused} calls reused a port`);
      const left = await descriptorsBackTo(quillet.pid, start);
      assert.ok(left <= start, `server ${server} holds ${left} descriptors, ${start} before the calls`);
    } finally {
      await quillet.stop();
    }
  }
});
