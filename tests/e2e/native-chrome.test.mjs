// The real window under a virtual display with a window manager: the page draws
// the caption in the tab strip, its maximise button maximises and restores the
// window, and a drag on the caption moves the window.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { artifactPath } from "./support/browser.mjs";
import { startWindowSession } from "./support/webdriver.mjs";

const MOVE = { dx: -60, dy: -30 };
const NUDGE_MOST = 20;
const xdotool = (...args) => execFileSync("xdotool", args.map(String)).toString().trim();

function managerReady() {
  try {
    return /window id/.test(execFileSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"]).toString());
  } catch {
    return false;
  }
}

async function until(what, check, tries = 600) {
  for (let i = 0; i < tries; i++) {
    const value = await check();
    if (value) return value;
    await new Promise((resolve) => setImmediate(resolve));
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  throw new Error(`gave up waiting for ${what}`);
}

describe("native window caption", () => {
  let manager;
  let window;

  before(async () => {
    manager = spawn("openbox", ["--sm-disable"], { stdio: "ignore" });
    await until("the window manager", managerReady);
    window = await startWindowSession();
  });

  after(async () => {
    await window?.stop();
    manager?.kill();
  });

  const run = (script) => window.run(`const done = arguments[arguments.length - 1]; ${script}`);
  const position = () =>
    run(`window.__DESKTOP__.invoke("plugin:window|outer_position", {}).then(done, (e) => done({ error: String(e) }));`);

  test("the integrated caption shows in the tab strip", async () => {
    const state = await run(`
      const wait = () => document.querySelector(".ribbon-tabs .cv-caption-close") &&
          document.documentElement.dataset.titlebar === "integrated"
        ? done({ labels: Array.from(document.querySelectorAll(".cv-caption-btn")).map((b) => b.getAttribute("aria-label")),
                 platform: document.documentElement.dataset.captionPlatform })
        : setTimeout(wait, 50);
      wait();`);
    assert.equal(state.platform, "linux");
    assert.ok(state.labels.includes("Close"), JSON.stringify(state.labels));
  });

  test("the maximise button maximises and restores the window", async () => {
    for (const expected of ["true", "false"]) {
      const seen = await run(`
        document.querySelector(".cv-caption-max").click();
        const wait = () => document.documentElement.dataset.windowMaximized === ${JSON.stringify(expected)}
          ? window.__DESKTOP__.window.isMaximized().then((m) => done({ maximized: m,
              label: document.querySelector(".cv-caption-max").getAttribute("aria-label") }))
          : setTimeout(wait, 50);
        wait();`);
      assert.deepEqual(
        seen,
        expected === "true" ? { maximized: true, label: "Restore" } : { maximized: false, label: "Maximise" },
      );
    }
  });

  test("a drag on the caption moves the window", async () => {
    const start = await position();
    assert.equal(typeof start.x, "number", JSON.stringify(start));
    // Where the page is on the screen: a pointer move tells both coordinates.
    const id = xdotool("search", "--sync", "--onlyvisible", "--name", "^Quillet$").split("\n")[0];
    xdotool("windowactivate", "--sync", id);
    const geometry = Object.fromEntries(
      xdotool("getwindowgeometry", "--shell", id)
        .split("\n")
        .map((l) => l.split("=")),
    );
    await run(`window.__lastMove = null;
      window.__presses = [];
      document.addEventListener("mousedown", (e) => window.__presses.push([e.detail, e.target.className, e.clientX, e.clientY]));
      document.addEventListener("mousemove", (e) => { window.__lastMove = { dx: e.screenX - e.clientX, dy: e.screenY - e.clientY }; });
      done(null);`);
    xdotool(
      "mousemove",
      Number(geometry.X) + Number(geometry.WIDTH) / 2,
      Number(geometry.Y) + Number(geometry.HEIGHT) / 2,
    );
    const offset = await until("a pointer move in the page", () => run(`done(window.__lastMove);`));
    const target = await run(`const r = document.querySelector(".cv-titlebar-drag").getBoundingClientRect();
      done({ x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) });`);
    const from = { x: target.x + offset.dx, y: target.y + offset.dy };
    xdotool("mousemove", from.x, from.y);
    xdotool("mousedown", 1);
    // The press has reached the page, and a later call's answer means the window has
    // handled the drag request the press made (calls are handled in order).
    await until("the press in the page", () => run("done(window.__presses.length > 0)"));
    await position();
    // Nudge until the window manager has taken the drag, then make the whole move. The
    // window follows the pointer from wherever it was when the manager took the grab,
    // which is somewhere within the nudges.
    const follows = (moved, pointer) => moved <= pointer + NUDGE_MOST && moved >= pointer;
    let nudge = 0;
    await until(
      "the window to follow the pointer",
      async () => {
        nudge = Math.min(nudge + 2, NUDGE_MOST);
        xdotool("mousemove", from.x - nudge, from.y - nudge);
        const now = await position();
        return now.x !== start.x || now.y !== start.y;
      },
      200,
    ).catch(async (error) => {
      xdotool("mouseup", 1);
      throw new Error(
        `${error.message}; presses ${JSON.stringify(await run("done(window.__presses)"))} at ${JSON.stringify(from)}`,
      );
    });
    // Up and left: the window starts near the screen's far edges, which resist a window.
    xdotool("mousemove", from.x + MOVE.dx, from.y + MOVE.dy);
    let last = null;
    const moved = await until(
      "the window to reach the pointer",
      async () => {
        last = await position();
        return follows(last.x - start.x, MOVE.dx) && follows(last.y - start.y, MOVE.dy) ? last : null;
      },
      200,
    )
      .catch((error) => {
        throw new Error(`${error.message}: from ${JSON.stringify(start)} to ${JSON.stringify(last)}`);
      })
      .finally(() => xdotool("mouseup", 1));
    assert.ok(follows(moved.x - start.x, MOVE.dx) && follows(moved.y - start.y, MOVE.dy), JSON.stringify(moved));
    await run(`requestAnimationFrame(() => requestAnimationFrame(() => done(null)));`);
    const png = await window.request("GET", "/screenshot");
    writeFileSync(artifactPath("native-caption.png"), Buffer.from(png, "base64"));
  });

  test("screenshots of the window at 1360, 960 and 720 px in both themes", async () => {
    const id = xdotool("search", "--onlyvisible", "--name", "^Quillet$").split("\n")[0];
    for (const dark of [false, true]) {
      await run(`const want = ${dark};
        if ((document.documentElement.getAttribute("data-theme") === "dark") !== want) document.getElementById("view-theme").click();
        done(null);`);
      for (const width of [1360, 960, 720]) {
        xdotool("windowsize", id, width, 860);
        // The page has its new width once the window manager and GTK have settled it.
        await until(`the window at ${width} px`, () =>
          run(`requestAnimationFrame(() => done(
          Math.abs(window.innerWidth - ${width}) <= 64));`),
        );
        await run(`requestAnimationFrame(() => requestAnimationFrame(() => done(null)));`);
        const png = await window.request("GET", "/screenshot");
        writeFileSync(
          artifactPath(`native-caption-${width}-${dark ? "dark" : "light"}.png`),
          Buffer.from(png, "base64"),
        );
        const overflowing = await run(`done(document.querySelectorAll(".ribbon-panel.ribbon-overflowing").length)`);
        assert.equal(overflowing, 0, `no panel scrolls at ${width} px`);
      }
    }
  });
});
