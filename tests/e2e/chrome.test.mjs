// The window's chrome in Chromium against the loopback mode: the ribbon folding
// tiles into More menus as the window narrows, collapsing it, the icon set, the
// caption's buttons and the update bar.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { screenshot, setTheme, startPage } from "./support/page.mjs";

const WIDTHS = [1360, 960, 720];

// Every ribbon group as the page holds it: where each tile sits (its row or the
// More menu), whether the More shows, and what its button says.
function readGroups(page, tab) {
  return page.evaluate(
    (t) =>
      Array.from(document.querySelectorAll(`.ribbon-panel[data-tab="${t}"] .ribbon-group`)).map((group) => {
        const more = group.querySelector(".group-more");
        const label = group.querySelector(".ribbon-group-label");
        const tiles = Array.from(group.querySelectorAll("[data-shed]"));
        return {
          label: label ? label.textContent : "",
          labelShown: label ? !label.hidden : false,
          floor: Number(group.dataset.floor || 1),
          inRow: tiles.filter((el) => !el.closest("[data-more-menu]")).map((el) => el.id),
          shed: Array.from(group.querySelectorAll(".more-shed > [data-shed]")).map((el) => el.id),
          order: tiles.map((el) => [el.id, Number(el.dataset.shed)]),
          moreShown: more ? !more.hidden : false,
          moreName: more && more.querySelector(".more-name") ? more.querySelector(".more-name").textContent : null,
        };
      }),
    tab,
  );
}

// Each row's children, in document order, across the whole ribbon.
const rowOrder = (page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll(".ribbon-row")).map((row) =>
      Array.from(row.children)
        .map((el) => el.id || el.className)
        .join(" "),
    ),
  );

const overflowing = (page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll(".ribbon-panel.ribbon-overflowing")).map((p) => p.dataset.tab),
  );

async function resizeTo(page, width) {
  await page.setViewportSize({ width, height: 860 });
  // Fitting runs on the frame after the ribbon's size changes.
  await page.waitForFunction(
    (w) =>
      document.querySelector(".ribbon-content").getBoundingClientRect().width <= w &&
      new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)))),
    width,
  );
}

describe("window chrome", () => {
  let session;
  let page;
  let seen;

  before(async () => {
    session = await startPage();
    ({ page, seen } = await session.newPage());
  });

  after(async () => {
    await session?.close();
  });

  test("the ribbon sheds tiles in their order, keeps every tile once, and fits at every width", async () => {
    const tabs = await page.evaluate(() =>
      Array.from(document.querySelectorAll(".ribbon-panel")).map((p) => p.dataset.tab),
    );
    const allIds = await page.evaluate(() =>
      Array.from(document.querySelectorAll("[data-shed]"))
        .map((el) => el.id)
        .sort(),
    );
    await resizeTo(page, 1360);
    const wide = await rowOrder(page);
    for (const tab of tabs) {
      for (const group of await readGroups(page, tab)) {
        assert.deepEqual(group.shed, [], `${tab}/${group.label} sheds nothing at 1360 px`);
        assert.equal(group.moreShown, false, `${tab}/${group.label} shows no More at 1360 px`);
      }
    }
    assert.deepEqual(await overflowing(page), []);

    for (const width of [960, 720]) {
      await resizeTo(page, width);
      assert.deepEqual(await overflowing(page), [], `every panel fits at ${width} px`);
      const ids = await page.evaluate(() =>
        Array.from(document.querySelectorAll("[data-shed]"))
          .map((el) => el.id)
          .sort(),
      );
      assert.deepEqual(ids, allIds, `no tile is lost or copied at ${width} px`);
      for (const tab of tabs) {
        const groups = await readGroups(page, tab);
        for (const group of groups) {
          // The tiles that left are the first of the group's order, in that order.
          const byOrder = group.order
            .slice()
            .sort((a, b) => a[1] - b[1])
            .map(([id]) => id);
          assert.deepEqual(group.shed, byOrder.slice(0, group.shed.length), `${tab}/${group.label} at ${width} px`);
          assert.equal(group.moreShown, group.shed.length > 0);
          const emptied = group.inRow.length === 0;
          assert.equal(group.labelShown, !emptied);
          assert.equal(group.moreName, emptied ? group.label : null);
        }
        // Shedding is spread across the groups: while floors hold, no group gave up
        // two tiles more than another that still had one to give.
        const counts = groups.map((g) => g.shed.length);
        const spare = groups.map((g) => g.order.length - g.floor);
        if (groups.every((g) => g.inRow.length >= Math.min(g.floor, g.order.length))) {
          for (let i = 0; i < groups.length; i++) {
            for (let j = 0; j < groups.length; j++) {
              if (counts[j] < spare[j]) assert.ok(counts[i] <= counts[j] + 1, `${tab}: ${counts} at ${width} px`);
            }
          }
        }
      }
    }
    const home = await readGroups(page, "home");
    assert.ok(
      home.some((g) => g.shed.length > 0),
      "the Home panel sheds at 720 px",
    );

    await resizeTo(page, 1360);
    assert.deepEqual(await rowOrder(page), wide, "every tile is back in its place and order");
    assert.deepEqual(seen.errors, []);
  });

  test("the first round takes the first tile of each Home group, stopping once it fits", async () => {
    // Narrow one pixel at a time from where Home first overflows.
    await resizeTo(page, 1360);
    let width = 1360;
    let groups = await readGroups(page, "home");
    while (groups.every((g) => g.shed.length === 0) && width > 720) {
      width -= 20;
      await resizeTo(page, width);
      groups = await readGroups(page, "home");
    }
    const firstOut = ["cmd-save-query", "cmd-discard", "cmd-vacuum", "cmd-checks", "cmd-import", "cmd-sort"];
    const shed = groups.flatMap((g) => g.shed);
    assert.ok(shed.length >= 1 && shed.length <= groups.length, `one round at most: ${shed}`);
    const known = await page.evaluate((ids) => ids.filter((id) => document.getElementById(id)), firstOut);
    assert.deepEqual(shed, known.slice(0, shed.length));
    await resizeTo(page, 1360);
  });

  test("an open More stays open across a refit and stays inside the window", async () => {
    await resizeTo(page, 720);
    await page.click('.ribbon-tab[data-tab="home"]');
    const more = page.locator('.ribbon-panel[data-tab="home"] .group-more:not([hidden]) > summary').last();
    await more.click();
    await resizeTo(page, 740);
    const box = await page.evaluate(() => {
      const open = document.querySelector(".group-more[open] [data-more-menu]");
      if (!open) return null;
      const r = open.getBoundingClientRect();
      return { left: r.left, right: r.right, width: window.innerWidth };
    });
    assert.ok(box, "the More is still open");
    assert.ok(box.left >= 8 && box.right <= box.width - 8 + 0.5, JSON.stringify(box));
    await screenshot(page, "chrome-more-open-740-light.png");
    await page.keyboard.press("Escape");
    assert.equal(await page.evaluate(() => document.querySelectorAll(".group-more[open]").length), 0);
    await resizeTo(page, 1360);
  });

  test("Ctrl+F1 collapses the ribbon to its tabs and restores it, remembered across a reload", async () => {
    const ribbon = page.locator(".ribbon");
    // The first thing drawn under the ribbon.
    const top = () =>
      page.evaluate(
        () =>
          Array.from(document.getElementById("editor").children)
            .find((el) => !el.classList.contains("ribbon") && el.getClientRects().length > 0)
            .getBoundingClientRect().top,
      );
    const before = await top();
    await page.locator("body").focus();
    await page.keyboard.press("Control+F1");
    assert.match(await ribbon.getAttribute("class"), /is-collapsed/);
    assert.equal(await page.evaluate(() => localStorage.getItem("quillet.ribbonCollapsed")), "1");
    assert.equal(await page.locator(".ribbon-content").getAttribute("aria-hidden"), "true");
    assert.ok((await top()) < before, "the document moves up into the ribbon's room");
    const collapsedTop = await top();

    // A tab drops its panel over the document without moving it; a second click folds it.
    await page.click('.ribbon-tab[data-tab="data"]');
    assert.match(await ribbon.getAttribute("class"), /is-open/);
    assert.equal(await top(), collapsedTop);
    await screenshot(page, "chrome-collapsed-open-1360-light.png");
    await page.click('.ribbon-tab[data-tab="data"]');
    assert.doesNotMatch(await ribbon.getAttribute("class"), /is-open/);

    await page.reload();
    await page.waitForFunction(() => document.getElementById("status-text").textContent === "Ready");
    assert.match(await ribbon.getAttribute("class"), /is-collapsed/);
    // Double-clicking the File tab never folds the ribbon.
    await page.dblclick('.ribbon-tab[data-tab="file"]');
    assert.match(await ribbon.getAttribute("class"), /is-collapsed/);
    await page.keyboard.press("Escape");
    await page.locator("body").focus();
    await page.keyboard.press("Control+F1");
    assert.doesNotMatch(await ribbon.getAttribute("class"), /is-collapsed/);
    assert.equal(await page.evaluate(() => localStorage.getItem("quillet.ribbonCollapsed")), "0");
    assert.equal(await page.locator(".ribbon-collapse-btn").getAttribute("title"), "Collapse the ribbon (Ctrl+F1)");
    assert.equal(await top(), before);
  });

  test("the collapsed ribbon's overlay: a command closes it, a More keeps it, Escape closes one level", async () => {
    const ribbon = page.locator(".ribbon");
    const isOpen = async () => /is-open/.test(await ribbon.getAttribute("class"));
    await page.locator("body").focus();
    await page.keyboard.press("Control+F1");
    await page.click('.ribbon-tab[data-tab="view"]');
    assert.equal(await isOpen(), true);
    const pressed = await page.locator("#view-navigator").getAttribute("aria-pressed");
    await page.click("#view-navigator");
    await page.waitForFunction(() => !document.querySelector(".ribbon").classList.contains("is-open"));
    assert.notEqual(await page.locator("#view-navigator").getAttribute("aria-pressed"), pressed, "the command ran");
    await page.click('.ribbon-tab[data-tab="view"]');
    await page.click("#view-navigator");
    assert.equal(await page.locator("#view-navigator").getAttribute("aria-pressed"), pressed);

    // Narrow enough that View's groups shed into their Mores, then open one inside the overlay.
    await resizeTo(page, 720);
    await page.click('.ribbon-tab[data-tab="home"]');
    assert.equal(await isOpen(), true);
    await page.locator('.ribbon-panel[data-tab="home"] .group-more:not([hidden]) > summary').first().click();
    assert.equal(await isOpen(), true, "opening a More keeps the overlay up");
    await page.keyboard.press("Escape");
    assert.equal(await page.evaluate(() => document.querySelectorAll(".group-more[open]").length), 0);
    assert.equal(await isOpen(), true, "the first Escape closes only the More");
    await page.keyboard.press("Escape");
    assert.equal(await isOpen(), false);
    await page.keyboard.press("Control+F1");
    assert.doesNotMatch(await ribbon.getAttribute("class"), /is-collapsed/);
    await resizeTo(page, 1360);
  });

  test("every icon of the set draws, in the text colour, and apply keeps the words", async () => {
    const report = await page.evaluate(() => {
      const host = document.createElement("div");
      host.style.cssText = "position:fixed;left:0;top:0;color:rgb(1, 2, 3)";
      document.body.append(host);
      const out = { count: 0, empty: [], foreign: [], wrappers: new Set(), same: window.Icons === window.ShellIcons };
      for (const [name, markup] of Object.entries(window.Icons.ICONS)) {
        out.count += 1;
        host.innerHTML = markup;
        const svg = host.firstElementChild;
        out.wrappers.add(
          [
            svg.tagName,
            svg.getAttribute("viewBox"),
            svg.getAttribute("width"),
            svg.getAttribute("stroke"),
            host.children.length,
          ].join(" "),
        );
        const box = svg.getBBox();
        if (!(box.width > 0 && box.height > 0)) out.empty.push(name);
        if (/xmlns/.test(markup)) out.foreign.push(name + ": namespace");
        for (const el of svg.querySelectorAll("*")) {
          for (const attr of ["fill", "stroke"]) {
            const value = el.getAttribute(attr);
            if (value && value !== "none" && value !== "currentColor" && !el.hasAttribute("data-colour-bar")) {
              out.foreign.push(`${name}: ${attr}=${value}`);
            }
          }
        }
      }
      host.remove();
      out.wrappers = Array.from(out.wrappers);
      out.bars = ["shapeFill", "shapeOutline", "cut"].map(
        (n) => (window.Icons.ICONS[n].match(/data-colour-bar="true"/g) || []).length,
      );
      out.unknown = window.Icons.ICONS.noSuchIcon;
      return out;
    });
    assert.equal(report.count, 271);
    assert.deepEqual(report.empty, []);
    assert.deepEqual(report.foreign, []);
    assert.deepEqual(report.wrappers, ["svg 0 0 24 24 16 currentColor 1"]);
    assert.deepEqual(report.bars, [1, 1, 0]);
    assert.equal(report.unknown, undefined);
    assert.equal(report.same, true);

    const applied = await page.evaluate(() => {
      const make = (id, text, title) => {
        const b = document.createElement("button");
        b.id = id;
        b.textContent = text;
        if (title) b.title = title;
        document.body.append(b);
        return b;
      };
      const read = (b) => ({
        title: b.title,
        aria: b.getAttribute("aria-label"),
        text: b.textContent,
        svg: b.querySelectorAll("svg").length,
        cls: b.className,
      });
      const rows = {};
      const titled = make("t-zoom", " Zoom to Layer ", "Zoom to the chosen layer");
      window.Icons.apply("t-zoom", "zoomLayer", { keepText: true });
      rows.titled = read(titled);
      const plain = make("t-plain", "Save");
      window.Icons.apply("t-plain", "save");
      rows.plain = read(plain);
      const unknown = make("t-unknown", "Keep");
      window.Icons.apply("t-unknown", "noSuchIcon");
      window.Icons.apply("t-missing", "save");
      rows.unknown = read(unknown);
      for (const b of [titled, plain, unknown]) b.remove();
      return rows;
    });
    assert.deepEqual(applied, {
      titled: {
        title: "Zoom to the chosen layer",
        aria: "Zoom to the chosen layer",
        text: "Zoom to Layer",
        svg: 1,
        cls: "ribbon-icon-btn with-label",
      },
      plain: { title: "Save", aria: "Save", text: "", svg: 1, cls: "ribbon-icon-btn" },
      unknown: { title: "", aria: null, text: "Keep", svg: 0, cls: "" },
    });
  });

  test("the banner's problem style follows the theme and stays readable", async () => {
    // WCAG's relative luminance and contrast of two computed colours.
    const look = () =>
      page.evaluate(() => {
        const style = getComputedStyle(document.getElementById("banner"));
        const luminance = (colour) => {
          const [r, g, b] = colour
            .match(/\d+(\.\d+)?/g)
            .slice(0, 3)
            .map(Number);
          const linear = (c) => (c / 255 <= 0.03928 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
          return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
        };
        const page = luminance(getComputedStyle(document.body).backgroundColor);
        const wash = luminance(style.backgroundColor);
        const ink = luminance(style.color);
        const contrast = (Math.max(wash, ink) + 0.05) / (Math.min(wash, ink) + 0.05);
        return { wash, page, contrast, background: style.backgroundColor };
      });
    await page.evaluate(() => window.Quillet.toast("The file could not be read: it is not a database.", "error"));
    const light = await look();
    await screenshot(page, "chrome-banner-problem-light.png");
    await setTheme(page, true);
    const dark = await look();
    await screenshot(page, "chrome-banner-problem-dark.png");
    await setTheme(page, false);
    await page.evaluate(() => window.Quillet.toast(""));
    assert.notEqual(dark.background, light.background);
    for (const [theme, seen] of [
      ["light", light],
      ["dark", dark],
    ]) {
      assert.ok(seen.contrast >= 4.5, `${theme}: the words read on the wash: ${seen.contrast}`);
      // The wash sits on the page's side of the scale: light on light, dark on dark.
      assert.ok(Math.abs(seen.wash - seen.page) < 0.3, `${theme}: ${seen.wash} on ${seen.page}`);
    }
  });

  test("screenshots at 1360, 960 and 720 px in both themes", async () => {
    for (const dark of [false, true]) {
      await setTheme(page, dark);
      for (const width of WIDTHS) {
        await resizeTo(page, width);
        await screenshot(page, `chrome-ribbon-${width}-${dark ? "dark" : "light"}.png`);
      }
    }
    await setTheme(page, false);
    await resizeTo(page, 1360);
  });
});

// A stand-in for the window's side of the bridge: program commands go to the
// loopback server, window operations are recorded, and the caption answers as a
// GTK window that draws the page's caption would.
function fakeWindow(layout) {
  const calls = [];
  let maximized = false;
  const listeners = [];
  const real = (name, args) =>
    fetch("/ipc/" + encodeURIComponent(name), {
      method: "POST",
      credentials: "same-origin",
      body: JSON.stringify(args || {}),
    }).then((r) => r.json().then((v) => (r.ok ? v : Promise.reject(v))));
  const op =
    (name, effect) =>
    (...args) => {
      calls.push(args.length ? [name, ...args] : [name]);
      if (effect) effect(...args);
      return Promise.resolve(null);
    };
  const emit = (event) => listeners.filter((l) => l.event === event).forEach((l) => l.callback({ event }));
  window.__windowCalls = calls;
  window.__DESKTOP__ = {
    invoke(name, args) {
      if (name === "titlebar_install") return Promise.resolve(null);
      if (name === "titlebar_appearance") {
        return Promise.resolve({ platform: "linux", style: "adwaita", layout, icons: {}, cornerRadius: 99 });
      }
      return real(name, args);
    },
    window: {
      minimize: op("minimize"),
      toggleMaximize: op("toggleMaximize", () => {
        maximized = !maximized;
        emit("resized");
      }),
      close: op("close"),
      destroy: op("destroy"),
      startDragging: op("startDragging"),
      startResizeDragging: op("startResizeDragging"),
      isMaximized: () => Promise.resolve(maximized),
      setBackgroundColor: op("setBackgroundColor"),
    },
    event: {
      listen(event, callback) {
        listeners.push({ event, callback });
        return Promise.resolve(() => {});
      },
    },
  };
}

describe("the caption drawn in the tab strip", () => {
  let session;

  before(async () => {
    session = await startPage();
  });

  after(async () => {
    await session?.close();
  });

  const caption = (page) =>
    page.evaluate(() => ({
      mode: document.documentElement.dataset.titlebar,
      mount: document.documentElement.dataset.titlebarMount,
      platform: document.documentElement.dataset.captionPlatform,
      radius: document.documentElement.style.getPropertyValue("--cv-window-radius"),
      groups: Array.from(document.querySelectorAll(".ribbon-tabs .cv-caption-buttons")).map((g) =>
        Array.from(g.children).map((b) => b.getAttribute("aria-label")),
      ),
      afterSearch: document.querySelector(".ribbon-tail").nextElementSibling?.className ?? null,
      drags: document.querySelectorAll(".cv-titlebar-drag").length,
      ownBar: document.querySelectorAll(".cv-titlebar").length,
    }));

  test("the loopback page has no native window, so the system caption stays", async () => {
    const { page } = await session.newPage();
    await page.waitForFunction(
      () =>
        document.documentElement.dataset.titlebar === "system" &&
        document.querySelectorAll(".cv-caption-buttons").length === 0,
    );
    assert.equal(await page.evaluate(() => window.CorvTitlebar.mode()), "system");
  });

  test("the buttons join the strip after its search field and send their window operations", async () => {
    const { page, seen } = await session.newPage(`(${fakeWindow})(":minimize,maximize,close")`);
    await page.waitForFunction(() => document.querySelector(".cv-caption-close"));
    assert.deepEqual(await caption(page), {
      mode: "integrated",
      mount: "host",
      platform: "linux",
      radius: "16px",
      groups: [["Minimise", "Maximise", "Close"]],
      afterSearch: "cv-caption-buttons",
      drags: 1,
      ownBar: 0,
    });
    await page.click(".cv-caption-min");
    await page.click(".cv-caption-max");
    await page.waitForFunction(
      () => document.querySelector(".cv-caption-max").getAttribute("aria-label") === "Restore",
    );
    assert.equal(await page.evaluate(() => document.documentElement.dataset.windowMaximized), "true");
    await page.click(".cv-caption-max");
    await page.waitForFunction(
      () => document.querySelector(".cv-caption-max").getAttribute("aria-label") === "Maximise",
    );
    await page.click(".cv-caption-close");
    // A press on a tab or in the search field never drags; the strip's empty middle does.
    await page.click('.ribbon-tab[data-tab="data"]');
    await page.locator("#find-anything").click({ force: true });
    await page.click(".cv-titlebar-drag");
    await page.dblclick(".cv-titlebar-drag");
    const calls = await page.evaluate(() =>
      window.__windowCalls.map((c) => c[0]).filter((n) => n !== "setBackgroundColor"),
    );
    assert.deepEqual(calls, [
      "minimize",
      "toggleMaximize",
      "toggleMaximize",
      "close",
      "startDragging",
      "startDragging",
      "toggleMaximize",
    ]);
    await screenshot(page, "chrome-caption-1360-light.png");
    await setTheme(page, true);
    await screenshot(page, "chrome-caption-1360-dark.png");
    assert.deepEqual(seen.errors, []);
  });

  test("the desktop's layout places and drops buttons", async () => {
    const cases = [
      ["close,minimize:maximize", [["Close", "Minimise"], ["Maximise"]]],
      ["appmenu:close", [["Close"]]],
      ["icon:maximize,bogus,maximize", [["Maximise"]]],
    ];
    for (const [layout, groups] of cases) {
      const { page } = await session.newPage(`(${fakeWindow})(${JSON.stringify(layout)})`);
      await page.waitForFunction(
        () =>
          document.documentElement.dataset.titlebar === "integrated" && document.querySelector(".cv-caption-buttons"),
      );
      assert.deepEqual((await caption(page)).groups, groups, layout);
    }
  });
});

// The page's side of the updater as the window gives it, with the check and the
// download going to an update server on the loopback that the test runs.
function fakeUpdater(managed) {
  const real = (name, args) =>
    fetch("/ipc/" + encodeURIComponent(name), {
      method: "POST",
      credentials: "same-origin",
      body: JSON.stringify(args || {}),
    }).then((r) => r.json().then((v) => (r.ok ? v : Promise.reject(v))));
  window.__restarts = 0;
  window.__DESKTOP__ = {
    invoke: (name, args) => (name === "package_managed" ? Promise.resolve(managed) : real(name, args)),
    window: {},
    event: { listen: () => Promise.resolve(() => {}) },
    updater: {
      check: () =>
        window.__updateCheck().then((answer) => {
          if (answer.error) throw answer.error;
          return answer.version ? { version: answer.version } : null;
        }),
      // Each event in a task of its own, as the window's channel delivers them.
      downloadAndInstall: (onEvent) =>
        window.__updateDownload().then(async (events) => {
          for (const e of events) {
            onEvent(e);
            await new Promise((resolve) => setTimeout(resolve, 0));
          }
        }),
    },
    process: {
      restart: () => {
        window.__restarts += 1;
        return Promise.resolve(null);
      },
    },
  };
}

describe("the update bar", () => {
  let session;
  let server;
  let requests = 0;
  let offered = null; // the version the server offers; null answers "no update"
  const payload = Buffer.alloc(3000, 7);

  before(async () => {
    server = http.createServer((request, response) => {
      requests += 1;
      if (request.url.startsWith("/updates/")) {
        if (!offered) {
          response.statusCode = 204;
          return response.end();
        }
        response.setHeader("Content-Type", "application/json");
        return response.end(JSON.stringify({ version: offered, url: "/files/new", size: payload.length }));
      }
      response.setHeader("Content-Length", String(payload.length));
      response.write(payload.subarray(0, 1000));
      response.end(payload.subarray(1000));
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    session = await startPage();
  });

  after(async () => {
    await session?.close();
    server?.close();
  });

  async function pageWithUpdater(managed = false) {
    const base = `http://127.0.0.1:${server.address().port}`;
    const { page, seen } = await session.newPage(`(${fakeUpdater})(${managed})`);
    const offline = { value: false };
    await page.exposeFunction("__updateCheck", async () => {
      if (offline.value) return { error: "connection refused" };
      const response = await fetch(base + "/updates/quillet/linux/x86_64/0.8.0");
      return response.status === 204 ? {} : { version: (await response.json()).version };
    });
    await page.exposeFunction("__updateDownload", async () => {
      const manifest = await (await fetch(base + "/updates/quillet/linux/x86_64/0.8.0")).json();
      const events = [{ event: "Started", data: { contentLength: manifest.size } }];
      const response = await fetch(base + manifest.url);
      for await (const chunk of response.body) events.push({ event: "Progress", data: { chunkLength: chunk.length } });
      events.push({ event: "Finished" });
      return events;
    });
    return { page, seen, offline };
  }

  const check = (page) =>
    page.evaluate(
      () =>
        new Promise((resolve) => {
          const reports = [];
          window
            .checkForUpdates({ interactive: true, report: (kind, detail) => reports.push([kind, detail]) })
            .then((update) =>
              resolve({
                reports,
                offered: update ? update.version : null,
                bar: !document.getElementById("update-bar").hidden,
              }),
            );
        }),
    );

  test("the outcomes of a check on request", async () => {
    const { page, offline } = await pageWithUpdater();
    offered = null;
    assert.deepEqual(await check(page), { reports: [["latest", "Quillet is up to date."]], offered: null, bar: false });
    offline.value = true;
    assert.deepEqual(await check(page), {
      reports: [["unreachable", "Could not reach corvane.example to check for updates."]],
      offered: null,
      bar: false,
    });
    offline.value = false;

    const managed = await pageWithUpdater(true);
    const before = requests;
    assert.deepEqual(await check(managed.page), {
      reports: [["managed", "Updates for this copy come from your system's package manager"]],
      offered: null,
      bar: false,
    });
    assert.equal(requests, before, "a managed copy sends nothing to the update server");
  });

  test("an offer shows in the bar as text, and installing downloads, then restarts", async () => {
    const { page, seen } = await pageWithUpdater();
    offered = '0.9.0<img src="x" onerror="window.__ran=1">';
    await check(page);
    assert.equal(await page.locator("#update-text").textContent(), `Quillet ${offered} is available.`);
    assert.equal(await page.evaluate(() => document.querySelectorAll("#update-text img").length), 0);
    offered = "0.9.0";
    const result = await check(page);
    assert.deepEqual(result, { reports: [["available", "0.9.0"]], offered: "0.9.0", bar: true });
    assert.equal(await page.locator("#update-text").textContent(), "Quillet 0.9.0 is available.");
    // The bar sits right under the tab strip, pushing the ribbon down.
    assert.equal(await page.evaluate(() => document.querySelector(".ribbon-tabs").nextElementSibling.id), "update-bar");
    assert.equal(await page.locator("#update-install").isVisible(), true);
    await screenshot(page, "chrome-update-bar-1360-light.png");
    await setTheme(page, true);
    await screenshot(page, "chrome-update-bar-1360-dark.png");
    await setTheme(page, false);

    const texts = [];
    await page.exposeFunction("__sawText", (t) => texts.push(t));
    await page.evaluate(() =>
      new MutationObserver(() => window.__sawText(document.getElementById("update-text").textContent)).observe(
        document.getElementById("update-text"),
        { childList: true, characterData: true, subtree: true },
      ),
    );
    await page.click("#update-install");
    await page.waitForFunction(() => window.__restarts === 1);
    assert.equal(await page.locator("#update-text").textContent(), "Restarting into the new version...");
    const shown = texts.filter((t, i) => t !== texts[i - 1]);
    assert.equal(shown[0], "Downloading...");
    const percents = shown.slice(1, -2).map((t) => Number(/^Downloading\.\.\. (\d+)%$/.exec(t)[1]));
    assert.ok(percents.length >= 1 && percents.every((p, i) => i === 0 || p > percents[i - 1]), String(shown));
    assert.equal(percents.at(-1), 100);
    assert.deepEqual(shown.slice(-2), ["Installing...", "Restarting into the new version..."]);
    await page.click("#update-later").catch(() => {});
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    assert.deepEqual(seen.errors, []);
  });
});
