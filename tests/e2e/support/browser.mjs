// Debian's Chromium driven by playwright-core; no browser is ever downloaded.
import { chromium } from "playwright-core";
import { mkdirSync } from "node:fs";
import { join } from "node:path";

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      "--disable-quic",
    ],
  });
}

// Screenshots are kept beside the build as test artifacts.
export function artifactPath(name) {
  const dir = process.env.QUILLET_ARTIFACTS || "artifacts";
  mkdirSync(dir, { recursive: true });
  return join(dir, name);
}
