// Types a file name into GTK's file dialog when it takes the focus (a helper script
// under the virtual display); `ready` resolves once it watches, `done` when it exits.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const typist = fileURLToPath(new URL("./type_into_dialog.py", import.meta.url));

export function startTypist(text, env) {
  const child = spawn(process.env.QUILLET_PYTHON || "python3", [typist, text], { env, stdio: ["ignore", "pipe", "inherit"] });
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
