// New connections to the loopback mode from ports just used, in bulk: fresh servers,
// each with client processes that read their own file, every call on a new connection
// from the local port of the call before it. Counts the calls lost (each must be
// answered with its rows) and the server's descriptors left over, and times the calls.
//
// Run after building quillet (not part of the test run):
//   QUILLET_BIN=build/main/app/quillet node bench/loopback_connections.bench.mjs [servers] [processes] [calls]
// (10 servers, 16 processes and 200 calls each unless told). Exits 1 when a call was
// lost or a descriptor kept. tests/e2e/connections.test.mjs runs a smaller round.
import { descriptors, descriptorsBackTo, openFiles, runClients } from "../tests/e2e/support/fresh_clients.mjs";
import { startLoopback } from "../tests/e2e/support/quillet.mjs";

const SERVERS = Number(process.argv[2]) || 10;
const CLIENTS = Number(process.argv[3]) || 16;
const CALLS = Number(process.argv[4]) || 200;

async function main() {
  let lost = 0;
  let kept = 0;
  let calls = 0;
  let seconds = 0;
  for (let server = 1; server <= SERVERS; server++) {
    const quillet = await startLoopback();
    try {
      const ids = await openFiles(quillet, CLIENTS);
      const start = descriptors(quillet.pid);
      const began = process.hrtime.bigint();
      const result = await runClients(quillet, ids, CALLS);
      const took = Number(process.hrtime.bigint() - began) / 1e9;
      const left = await descriptorsBackTo(quillet.pid, start);
      lost += result.calls - result.answered;
      kept += Math.max(0, left - start);
      calls += result.calls;
      seconds += took;
      console.log(
        `server ${server}: ${result.answered} of ${result.calls} answered (${result.reused} from a reused port), ` +
          `${Math.round(result.calls / took)} calls/s, descriptors ${start} → ${left}` +
          (result.failures.length ? `\n  ${result.failures.join("\n  ")}` : ""),
      );
    } finally {
      await quillet.stop();
    }
  }
  console.log(
    `${SERVERS} servers × ${CLIENTS} processes × ${CALLS} calls: ${lost} of ${calls} lost, ` +
      `${kept} descriptors kept, ${Math.round(calls / seconds)} calls/s overall`,
  );
  if (lost > 0 || kept > 0) process.exitCode = 1;
}

await main();
