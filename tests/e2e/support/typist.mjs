// Types into the real window's native file dialogs, which WebDriver cannot reach.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const typist = fileURLToPath(new URL("./type_into_dialog.py", import.meta.url));

// Starts the typist for the next dialog and resolves `ready` once it watches for it;
// `done` settles when it exits, with its code and what it printed.
export function startTypist(text, env) {
  const child = spawn(process.env.QUILLET_PYTHON || "python3", [typist, text], {
    env,
    stdio: ["ignore", "pipe", "inherit"],
  });
  const lines = [];
  const done = new Promise((resolve) => child.once("exit", (code) => resolve({ code, lines })));
  const ready = new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).on("line", (line) => {
      lines.push(line);
      if (line === "ready") resolve();
    });
    child.once("exit", () => reject(new Error(`the typist stopped: ${lines.join(" ")}`)));
  });
  return { ready, done };
}
