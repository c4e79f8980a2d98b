// One WebKitWebDriver session on the real window, in a home of its own.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { binary, freePort, isolatedEnvironment } from "./quillet.mjs";

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function call(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await response.json();
  if (!response.ok) throw new Error(`${path}: ${json.value?.error} ${json.value?.message}`);
  return json.value;
}

// `prepare(environment)` may lay files into the home before the window starts.
export async function startWindowSession(prepare = () => {}, files = []) {
  const environment = isolatedEnvironment();
  prepare(environment);
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env: environment.env, stdio: "ignore" });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try {
      await fetch(base + "/status");
      break;
    } catch {
      await pause(100);
    }
  }
  const created = await call(base, "POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation", ...files] } } },
  });
  const session = `/session/${created.sessionId}`;
  // A busy machine can take a while to start the dialog and open the file: the page's
  // own waits end first and say what they saw.
  await call(base, "POST", `${session}/timeouts`, { script: 90000 });

  return {
    environment,
    request: (method, path, body) => call(base, method, session + path, body),
    // Runs an async script; it answers by calling its last argument.
    run: (script) => call(base, "POST", `${session}/execute/async`, { script, args: [] }),
    async stop() {
      await call(base, "DELETE", session).catch(() => {});
      if (driver.exitCode === null) {
        const exited = new Promise((resolve) => driver.once("exit", resolve));
        driver.kill();
        await exited;
      }
      // The web process may still be writing its caches for a moment after the window closed.
      for (let attempt = 0; ; attempt++) {
        try {
          environment.cleanup();
          return;
        } catch (error) {
          if (attempt >= 50) throw error;
          await pause(200);
        }
      }
    },
  };
}

// Resolves with the script's answer once `ready` (a page expression) holds; after a
// minute, with `{timedOut: true}` and what the page expression `seen` gives.
const PAGE_TITLES = `{ title: document.getElementById("table-title").textContent,
  banner: document.getElementById("banner-text").textContent }`;
export function whenReady(window, ready, answer, seen = PAGE_TITLES) {
  return window.run(`
    const done = arguments[arguments.length - 1];
    const started = Date.now();
    const look = () => {
      let value = null;
      try { value = (${ready}) ? (${answer}) : null; } catch (e) { value = null; }
      if (value !== null) done(value);
      else if (Date.now() - started > 60000) done(Object.assign({ timedOut: true }, ${seen}));
      else setTimeout(look, 50);
    };
    look();`);
}
