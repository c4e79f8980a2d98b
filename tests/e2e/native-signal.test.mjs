// The real window under a virtual display ends on SIGTERM as the loopback mode does:
// with status 0, its web processes ending with it.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { binary, isolatedEnvironment } from "./support/quillet.mjs";

// Web process ids are taken while the window runs; once it has ended they must end
// too (gone, or dead and waiting to be reaped by whoever adopted them).
const children = (pid) => {
  const list = `/proc/${pid}/task/${pid}/children`;
  return existsSync(list) ? readFileSync(list, "utf8").trim().split(/\s+/).filter(Boolean) : [];
};
const running = (pid) => {
  try {
    return !/^State:\s+Z/m.test(readFileSync(`/proc/${pid}/status`, "utf8"));
  } catch {
    return false;
  }
};
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(condition, what, limit = 60000) {
  const started = Date.now();
  while (!condition()) {
    if (Date.now() - started > limit) throw new Error(`timed out waiting for ${what}`);
    await pause(100);
  }
}

describe("native window: SIGTERM", () => {
  test("SIGTERM closes the window: status 0, and its web processes end with it", async () => {
    const { env, cleanup } = isolatedEnvironment();
    const child = spawn(binary, [], { env, stdio: ["ignore", "ignore", "inherit"] });
    const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
    try {
      const shown = () => {
        try {
          return (
            execFileSync(
              "xdotool",
              ["search", "--all", "--onlyvisible", "--pid", String(child.pid), "--name", "^Quillet$"],
              { env, stdio: ["ignore", "pipe", "ignore"] },
            )
              .toString()
              .trim() !== ""
          );
        } catch {
          return false;
        }
      };
      await until(() => child.exitCode !== null || (shown() && children(child.pid).length >= 1), "the window");
      assert.equal(child.exitCode, null, "the window started");
      const helpers = children(child.pid);
      child.kill("SIGTERM");
      assert.deepEqual(await exited, { code: 0, signal: null });
      await until(() => helpers.every((pid) => !running(pid)), "the web processes to end", 30000);
    } finally {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
      cleanup();
    }
  });
});
