// What the page benchmarks share: a loopback Quillet and Chromium for one run, a page
// opened on it once it is ready, and the median of a list of times.
import { launchBrowser } from "../../tests/e2e/support/browser.mjs";
import { startLoopback } from "../../tests/e2e/support/quillet.mjs";

export const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// Runs `measure` with the program and a way to open a ready page, and stops both after.
export async function runPageBench(measure) {
  const quillet = await startLoopback();
  const browser = await launchBrowser();
  const openPage = async () => {
    const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    await page.goto(quillet.url);
    await page.waitForFunction(() => document.getElementById("status-text").textContent === "Ready");
    return page;
  };
  try {
    await measure({ quillet, openPage });
  } finally {
    await browser.close();
    await quillet.stop();
  }
}
