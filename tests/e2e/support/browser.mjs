// Debian's Chromium driven by playwright-core; no browser is ever downloaded.
import { chromium } from "playwright-core";
import { mkdirSync } from "node:fs";
import { join } from "node:path";

// QUILLET_E2E_SLOW_MS=N answers every call of the page (/ipc, /dialog, /session) after a
// random delay of up to N milliseconds, as a busy machine does: answers come late and
// overtake one another. Every context the browser makes gets it, so no test changes.
const SLOW_ENV_MS = Number(process.env.QUILLET_E2E_SLOW_MS) || 0;
const PAGE_CALLS = /^https?:\/\/[^/]+\/(ipc|dialog|session)\//;

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The request reaches the program when the page sends it, so arrival order is the
// page's; only the answer is held back, by up to `ms`, drawn with `random`.
const answerLate = (ms, random) => async (route) => {
  let response;
  try {
    response = await route.fetch({ timeout: 0, maxRedirects: 0 });
  } catch (_) {
    await route.abort("connectionrefused").catch(() => {});
    return;
  }
  await pause(random() * ms);
  await route.fulfill({ response }).catch(() => {});
};

// `slow` ({ ms, random }) sets the slow mode of this browser whatever QUILLET_E2E_SLOW_MS
// says: a test that is about late answers has them always, and a seeded test draws its
// delays from its own seed, so a replay delays the same calls alike.
export async function launchBrowser(slow = {}) {
  const ms = slow.ms ?? SLOW_ENV_MS;
  const late = answerLate(ms, slow.random ?? Math.random);
  const slowDown = async (context) => {
    if (ms > 0) await context.route(PAGE_CALLS, late);
    return context;
  };
  const browser = await chromium.launch({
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
  if (ms > 0) {
    const newContext = browser.newContext.bind(browser);
    browser.newContext = async (...options) => slowDown(await newContext(...options));
    const newPage = browser.newPage.bind(browser);
    browser.newPage = async (...options) => {
      const page = await newPage(...options);
      await slowDown(page.context());
      return page;
    };
  }
  return browser;
}

// Screenshots are kept beside the build as test artifacts.
export function artifactPath(name) {
  const dir = process.env.QUILLET_ARTIFACTS || "artifacts";
  mkdirSync(dir, { recursive: true });
  return join(dir, name);
}
