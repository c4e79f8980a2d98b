// The command line as a Linux user meets it: --help, --version, --port=N, options
// refused rather than opened as files, and a file handed to the loopback mode.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { binary, freePort, isolatedEnvironment, request, startLoopback } from "./support/quillet.mjs";
import { makeDatabase } from "./support/fixtures.mjs";

const version = process.env.QUILLET_VERSION;

// Runs the program to its end without a display, so an argument wrongly taken for a
// file would end in the window's "cannot open a display" instead of the expected answer.
function quillet(...args) {
  const { env, cleanup } = isolatedEnvironment();
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  try {
    const run = spawnSync(binary, args, { env, encoding: "utf8", timeout: 30000 });
    return { status: run.status, stdout: run.stdout, stderr: run.stderr };
  } finally {
    cleanup();
  }
}

const ipc = (quillet, command, args = {}) =>
  request(quillet.port, {
    method: "POST",
    path: `/ipc/${command}`,
    headers: { "X-Quillet-Token": quillet.token, "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });

describe("the command line", () => {
  test("--help and -h print the usage on standard output and succeed", () => {
    for (const option of ["--help", "-h"]) {
      const run = quillet(option);
      assert.deepEqual({ status: run.status, stderr: run.stderr }, { status: 0, stderr: "" }, option);
      assert.match(run.stdout, /^Usage: quillet \[FILE\]\n/, option);
      assert.match(run.stdout, /quillet --serve \[--port N\] \[--scripted-dialogs\] \[FILE\]/, option);
      for (const named of ["--port N, --port=N", "-h, --help", "--version"])
        assert.ok(run.stdout.includes(named), named);
    }
  });

  test("--version prints the product and its version", () => {
    assert.ok(version, "QUILLET_VERSION names the project's version");
    assert.deepEqual(quillet("--version"), { status: 0, stdout: `Quillet ${version}\n`, stderr: "" });
  });

  test("an unknown option is refused, never opened as a file", () => {
    const cases = [
      [["-x"], "unknown option -x"],
      [["--verbose", "a.db"], "unknown option --verbose"],
      [["-"], "unknown option -"],
      [["--serve", "-p", "80"], "unknown option -p"],
      [["--serve", "--port=http"], "--port needs a number from 0 to 65535, not http"],
      [["--version=2"], "--version takes no value"],
    ];
    for (const [args, error] of cases) {
      assert.deepEqual(
        quillet(...args),
        {
          status: 2,
          stdout: "",
          stderr: `quillet: ${error}\nTry 'quillet --help' for more information.\n`,
        },
        args.join(" "),
      );
    }
  });

  test("--port=N serves on port N, as --port N does", async () => {
    for (const form of [(p) => [`--port=${p}`], (p) => ["--port", String(p)]]) {
      const port = await freePort();
      const server = await startLoopback(form(port));
      try {
        assert.equal(server.port, port);
        assert.match(server.url, new RegExp(`^http://127\\.0\\.0\\.1:${port}/\\?token=[0-9a-f]{32}$`));
        assert.equal((await request(port, { path: `/?token=${server.token}` })).status, 200);
      } finally {
        await server.stop();
      }
    }
  });

  test("--serve FILE hands FILE to the page, and SIGTERM ends the loopback mode with status 0", async () => {
    const { home, cleanup } = isolatedEnvironment();
    let server;
    try {
      const file = makeDatabase(home, "given.sqlite", "CREATE TABLE t (x);");
      server = await startLoopback([file]);
      const answer = await ipc(server, "launch_workspace");
      assert.equal(answer.status, 200);
      assert.equal(JSON.parse(answer.body).name, "given.sqlite");
    } finally {
      await server?.stop();
      cleanup();
    }
    assert.equal(server.exitCode, 0);
  });
});
