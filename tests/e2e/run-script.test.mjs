// `scripts/run | head -n 1` is the address to open: without a display the script
// builds the tree (progress on standard error) and starts the loopback mode, whose
// address is the first and only line on standard output. It configures build/main as
// scripts/test does, so a program scripts/test built is not built again.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { statSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { isolatedEnvironment, request } from "./support/quillet.mjs";

const source = process.env.QUILLET_SOURCE_DIR;
const build = process.env.QUILLET_BUILD_DIR;

test("scripts/run prints only the address on standard output, and rebuilds nothing", async () => {
  execFileSync("cmake", ["--build", build, "--target", "quillet"], { stdio: "ignore" });
  const program = join(build, "app/quillet");
  const built = statSync(program).mtimeMs;
  const { env, cleanup } = isolatedEnvironment();
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const run = spawn(join(source, "scripts/run"), [], { env, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  run.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => run.once("exit", (code, signal) => resolve({ code, signal })));
  const stdout = [];
  createInterface({ input: run.stdout }).on("line", (line) => stdout.push(line));
  try {
    const first = await Promise.race([
      new Promise((resolve) => {
        const look = () => (stdout.length > 0 ? resolve(stdout[0]) : setTimeout(look, 50));
        look();
      }),
      exited.then((end) => {
        throw new Error(`scripts/run ended (${JSON.stringify(end)}) before an address:\n${stderr}`);
      }),
    ]);
    const address = first.match(/^http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]{32})$/);
    assert.ok(address, `the first line is the address, not ${JSON.stringify(first)}`);
    assert.match(stderr, /No display: starting the loopback mode/);
    assert.equal(statSync(program).mtimeMs, built, "the program scripts/test built is the one that runs");
    const page = await request(Number(address[1]), { path: `/?token=${address[2]}` });
    assert.equal(page.status, 200);
  } finally {
    // The script has become the program itself, so this ends the program.
    run.kill("SIGTERM");
  }
  assert.deepEqual(await exited, { code: 0, signal: null });
  assert.equal(stdout.length, 1, `nothing else on standard output: ${JSON.stringify(stdout)}`);
  cleanup();
});
