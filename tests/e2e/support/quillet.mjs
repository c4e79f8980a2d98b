// Starts Quillet for a test in a home of its own and talks to its loopback mode.
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import http from "node:http";
import net from "node:net";

export const binary = process.env.QUILLET_BIN;
if (!binary) throw new Error("QUILLET_BIN must name the quillet program");

// A throwaway home: nothing a test runs may touch the real one.
export function isolatedEnvironment() {
  const home = mkdtempSync(join(tmpdir(), "quillet-e2e-"));
  const env = { ...process.env, HOME: home, LOCALAPPDATA: "" };
  for (const [name, dir] of [
    ["XDG_CONFIG_HOME", ".config"],
    ["XDG_DATA_HOME", ".local/share"],
    ["XDG_STATE_HOME", ".local/state"],
    ["XDG_CACHE_HOME", ".cache"],
  ]) {
    env[name] = join(home, dir);
    mkdirSync(env[name], { recursive: true });
  }
  delete env.LOCALAPPDATA;
  // The automatic update check must never leave the machine: a managed copy asks nothing.
  env.CORVANE_PACKAGE_MANAGED = "1";
  // Keeps the GPU shader cache from being written into the home while it is removed.
  env.MESA_SHADER_CACHE_DISABLE = "true";
  // The web process may still be writing its caches as it goes: retry the removal.
  return { home, env, cleanup: () => rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }) };
}

// `quillet --serve --scripted-dialogs`; resolves once it printed its address.
// `extraEnv` adds to or replaces the isolated environment's variables (undefined
// removes one); `cwd` is the folder the program starts in; `program` is the command
// that becomes quillet, its arguments first.
export async function startLoopback(
  extraArgs = ["--scripted-dialogs"],
  extraEnv = {},
  { cwd, program = [binary] } = {},
) {
  const { home, env, cleanup } = isolatedEnvironment();
  const child = spawn(program[0], [...program.slice(1), "--serve", ...extraArgs], {
    env: { ...env, ...extraEnv },
    cwd,
    stdio: ["ignore", "pipe", "inherit"],
  });
  const firstLine = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once("line", resolve);
    child.once("exit", (code) => reject(new Error(`quillet exited with ${code} before serving`)));
  });
  const url = new URL(firstLine);
  return {
    home,
    pid: child.pid,
    url: firstLine,
    origin: url.origin,
    port: Number(url.port),
    token: url.searchParams.get("token"),
    get exitCode() {
      return child.exitCode;
    },
    async stop() {
      child.kill("SIGTERM");
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once("exit", resolve)));
      cleanup();
    },
  };
}

// A port that was free a moment ago, for a program that must be told its port.
export function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A raw request, so a test can set any Host or Origin it likes.
export function request(port, { method = "GET", path = "/", headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: "127.0.0.1", port, method, path, headers, setHost: !("Host" in headers) },
      (res) => {
        let text = "";
        res.setEncoding("utf8");
        res.on("data", (chunk) => (text += chunk));
        res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
      },
    );
    req.on("error", reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}
