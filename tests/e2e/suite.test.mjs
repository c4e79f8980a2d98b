// The suite's services on the page: the About page and its Copy details, the Login
// page's switch for the name saved documents record (checked in the saved file), and
// web addresses handed to a recording stand-in for the desktop's opener. Account calls
// go to a fake account service on 127.0.0.1 only.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { launchBrowser } from "./support/browser.mjs";
import { startLoopback } from "./support/quillet.mjs";
import { queueDialog, screenshot, setTheme } from "./support/page.mjs";

const sqlite = (path, sql) => execFileSync("sqlite3", [path, sql]).toString().trim();

// Waits for a condition that a child process or the page brings about.
async function until(check, what, ms = 20000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// A fake account service: answers each path as scripted and keeps what it was sent.
function fakeAccountService() {
  const seen = [];
  const script = new Map();
  const server = http.createServer((req, res) => {
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      seen.push({ method: req.method, path: req.url, headers: req.headers, body });
      const [status, reply] = script.get(req.url) || [404, ""];
      res.writeHead(status, { "Content-Type": "application/json" });
      res.end(reply);
    });
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () =>
      resolve({
        site: `http://127.0.0.1:${server.address().port}`,
        seen,
        answer: (path, status, reply) => script.set(path, [status, reply]),
        close: () => new Promise((done) => server.close(done)),
      }),
    ),
  );
}

describe("the suite's services on the page", () => {
  let quillet, browser, page, bin, record, settingsFile, prefsFile, account;
  const errors = [];

  before(async () => {
    // A stand-in for the desktop's opener, first on PATH: it records its arguments.
    bin = mkdtempSync(join(tmpdir(), "quillet-opener-"));
    record = join(bin, "opened.txt");
    writeFileSync(
      join(bin, "xdg-open"),
      `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a"; done >> "${record}.part"\nmv "${record}.part" "${record}"\n`,
    );
    chmodSync(join(bin, "xdg-open"), 0o755);
    account = await fakeAccountService();
    quillet = await startLoopback(["--scripted-dialogs"], { PATH: `${bin}:${process.env.PATH}` });
    settingsFile = join(quillet.home, ".config", "example.corvane.quillet", "settings.json");
    prefsFile = join(quillet.home, ".local", "state", "Corvane", "prefs.json");
    mkdirSync(dirname(settingsFile), { recursive: true });
    writeFileSync(settingsFile, JSON.stringify({ accountName: "  Ann \t Example ", accountSite: account.site }));

    browser = await launchBrowser();
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: quillet.origin });
    page = await context.newPage();
    page.on("pageerror", (error) => errors.push(error.message));
    await page.goto(quillet.url);
    await page.waitForFunction(() => document.getElementById("status-text").textContent === "Ready");
  });

  after(async () => {
    await browser?.close();
    await quillet?.stop();
    await account?.close();
    if (bin) rmSync(bin, { recursive: true, force: true });
  });

  const invoke = (name, args = {}) =>
    page.evaluate(
      ([n, a]) =>
        window.__DESKTOP__.invoke(n, a).then(
          (value) => ({ ok: true, value }),
          (error) => ({ ok: false, error: String(error) }),
        ),
      [name, args],
    );

  async function showFilePage(name) {
    if (await page.evaluate(() => document.getElementById("backstage").classList.contains("hidden"))) {
      await page.click('.ribbon-tab[data-tab="file"]');
    }
    await page.click(`.backstage-item[data-page="${name}"]`);
  }

  const readFacts = (selector) =>
    page.evaluate(
      (s) =>
        Array.from(document.querySelectorAll(s)).map((list) =>
          Object.fromEntries(
            Array.from(list.querySelectorAll("dt")).map((dt) => [dt.textContent, dt.nextElementSibling.textContent]),
          ),
        ),
      selector,
    );

  test("About shows the build's facts and copies them as lines", async () => {
    await showFilePage("about");
    await page.waitForSelector("#about-body .about-app");
    assert.equal(await page.textContent("#about-body .about-app"), "Quillet 0.8.0");
    const [top, build] = await readFacts("#about-body .about-facts");
    assert.deepEqual(top, { Suite: "Corvane 0.8.0", Release: "0.8.0-r19" });
    const commit = execFileSync("git", ["rev-parse", "--short=10", "HEAD"], {
      cwd: new URL("../..", import.meta.url).pathname,
    })
      .toString()
      .trim();
    assert.match(build.Build, /^[1-9][0-9]*$/);
    assert.match(build.Commit, new RegExp(`^${commit}( \\(with uncommitted changes\\))?$`));
    assert.equal(build.Desktop, "2.11.5");
    assert.match(build.Engine, /^AppleWebKit [0-9.]+$/);
    assert.ok(!("Built" in build), "a build time that was not recorded shows no row");
    assert.match(build.Platform, /linux/);

    await page.click("#about-body .about-build > summary");
    await screenshot(page, "suite-about-light.png");
    await setTheme(page, true);
    await showFilePage("about");
    await page.click("#about-body .about-build > summary");
    await screenshot(page, "suite-about-dark.png");
    await setTheme(page, false);

    await showFilePage("about");
    await page.click("#about-body .about-copy");
    await page.waitForFunction(() => document.querySelector("#about-body .about-copy").textContent === "Copied");
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    const facts = (await invoke("about_info")).value;
    const userAgent = await page.evaluate(() => navigator.userAgent);
    assert.deepEqual(copied.split("\n"), [
      "Quillet 0.8.0",
      "Corvane 0.8.0 (0.8.0-r19)",
      `Build ${facts.build}, commit ${facts.commit}${facts.modified ? " with uncommitted changes" : ""}`,
      `Built  for ${facts.target} (${facts.profile})`,
      "Desktop 2.11.5",
      userAgent,
    ]);
    await page.waitForFunction(() => document.querySelector("#about-body .about-copy").textContent === "Copy details");

    // Shown again, it reads the facts again and shows them once.
    await showFilePage("open");
    await showFilePage("about");
    await page.waitForSelector("#about-body .about-app");
    assert.equal(await page.locator("#about-body .about-app").count(), 1);
    assert.equal(await page.locator("#about-body .about-copy").count(), 1);
  });

  test("a refused clipboard and an update check are told in words", async () => {
    await page.evaluate(() => {
      navigator.clipboard.writeText = () => Promise.reject(new Error("denied"));
      window.checkForUpdates = async (options) => {
        window.updateCheckAsked = options.interactive;
        options.report("available", "0.9.0");
        return { version: "0.9.0" };
      };
    });
    await showFilePage("open");
    await showFilePage("about");
    await page.waitForSelector("#about-body .about-update");
    await page.click("#about-body .about-copy");
    await page.waitForFunction(
      () => document.querySelector("#about-body .about-copy").textContent === "Could not reach the clipboard",
    );
    assert.equal(await page.textContent("#about-body .about-update"), "Check for updates");
    await page.click("#about-body .about-update");
    await page.waitForFunction(
      () => document.querySelector("#about-body .about-update-status").textContent === "Version 0.9.0 is available",
    );
    assert.equal(await page.evaluate(() => window.updateCheckAsked), true);
    assert.equal(await page.getAttribute("#about-body .about-update-status", "role"), "status");
    assert.equal(await page.isEnabled("#about-body .about-update"), true);
    // An offer leaves the File page, which would cover the update bar.
    await page.waitForFunction(() => document.getElementById("backstage").classList.contains("hidden"));

    await page.evaluate(() => {
      window.checkForUpdates = async () => {
        throw new Error("offline");
      };
    });
    await showFilePage("about");
    await page.waitForSelector("#about-body .about-update");
    await page.click("#about-body .about-update");
    await page.waitForFunction(
      () => document.querySelector("#about-body .about-update-status").textContent === "The check for updates failed",
    );
    await page.evaluate(() => {
      delete window.checkForUpdates;
    });
    await page.click('.ribbon-tab[data-tab="home"]');
  });

  test("the page's own wording of the facts", async () => {
    const wording = await page.evaluate(() => {
      const base = {
        app: "Quillet",
        version: "0.8.0",
        suiteVersion: "0.8.0",
        release: "",
        build: "",
        commit: "abc",
        commitDate: "",
        modified: true,
        gitState: "modified",
        built: "",
        target: "t",
        profile: "debug",
        desktop: "2.11.5",
      };
      const { CorvAbout } = window;
      return {
        development: CorvAbout.lines(base).slice(0, 3),
        failed: CorvAbout.lines({ ...base, gitState: "git failed: not a repository" })[2],
        words: ["latest", "unreachable", "managed", "unsupported", "available", "other"].map((k) =>
          CorvAbout.updateWording(k, "9.9.9"),
        ),
      };
    });
    assert.deepEqual(wording.development, [
      "Quillet 0.8.0",
      "Corvane 0.8.0, development build",
      "Build not recorded, commit abc with uncommitted changes",
    ]);
    assert.equal(wording.failed, "Build not recorded, commit unknown (git failed: not a repository)");
    assert.deepEqual(wording.words, [
      "You have the latest version",
      "Could not reach the update server",
      "9.9.9",
      "This build cannot update itself",
      "Version 9.9.9 is available",
      "",
    ]);
  });

  test("the Login switch decides the name the next save records", async () => {
    const dir = mkdtempSync(join(tmpdir(), "quillet-stamp-"));
    try {
      const project = join(dir, "stamp.qlt");
      sqlite(project, "PRAGMA application_id = 1364543820; CREATE TABLE t(x);");
      await queueDialog(page, project);
      const chosen = (await invoke("pick_database")).value;
      assert.ok((await invoke("open_database", { id: chosen.id, editing: false })).ok);
      assert.ok((await invoke("enable_editing", { id: chosen.id, force: false })).ok);
      const saveQuery = async (name) =>
        assert.ok((await invoke("save_query", { id: chosen.id, name, sql: "SELECT 1" })).ok);
      const about = () =>
        Object.fromEntries(
          sqlite(project, "SELECT key || '=' || value FROM quillet_about")
            .split("\n")
            .map((l) => l.split("=")),
        );

      await showFilePage("account");
      const box = page.locator("[data-name-in-documents] input[type=checkbox]");
      const line = page.locator("[data-name-in-documents] .backstage-note").first();
      await page.waitForFunction(() =>
        /Ann Example/.test(document.querySelector("[data-name-in-documents] .backstage-note")?.textContent || ""),
      );
      assert.equal(await page.textContent("[data-name-in-documents] label"), " Put my name in documents I save");
      assert.equal(await box.isChecked(), true);
      assert.equal(await line.textContent(), "Documents you save record Ann Example as the last person to save them.");
      await saveQuery("first");
      assert.equal(about().lastSavedBy, "Ann Example");
      assert.equal(about().generator, "Corvane Quillet 0.8.0");
      await screenshot(page, "suite-login-on.png");

      await box.click();
      await page.waitForFunction(() =>
        document
          .querySelector("[data-name-in-documents] .backstage-note")
          .textContent.startsWith("Documents you save record no name"),
      );
      assert.equal(
        await line.textContent(),
        "Documents you save record no name. The author you set in a document stays.",
      );
      assert.deepEqual(JSON.parse(readFileSync(prefsFile, "utf8")), { nameInDocuments: false });
      await saveQuery("second");
      assert.equal(about().lastSavedBy, undefined);
      assert.equal(about().generator, "Corvane Quillet 0.8.0");
      await setTheme(page, true);
      await showFilePage("account");
      await screenshot(page, "suite-login-off-dark.png");
      await setTheme(page, false);

      await showFilePage("account");
      await box.click();
      await page.waitForFunction(() =>
        /Ann Example/.test(document.querySelector("[data-name-in-documents] .backstage-note").textContent),
      );
      await saveQuery("third");
      assert.equal(about().lastSavedBy, "Ann Example");

      // A failed change puts the box back and says why.
      rmSync(dirname(prefsFile), { recursive: true, force: true });
      writeFileSync(dirname(prefsFile), "a file where the suite's folder should be");
      await box.click();
      await page.waitForFunction(() =>
        document
          .querySelector("[data-name-in-documents] .backstage-note")
          .textContent.startsWith("The setting was not saved: "),
      );
      assert.equal(await box.isChecked(), true);
      rmSync(dirname(prefsFile), { force: true });
      await invoke("close_database", { id: chosen.id });
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test("web addresses reach the opener as one argument, and only secure ones", async () => {
    const refused = [
      "http://127.0.0.1:1@evil.example/",
      "javascript:alert(1)",
      "file:///etc/passwd",
      "data:text/html,x",
      "http://localhost:8/",
    ];
    for (const url of refused) {
      assert.deepEqual(
        await invoke("open_in_browser", { url }),
        { ok: false, error: "Only a secure web address can be opened" },
        url,
      );
    }
    assert.deepEqual(await invoke("open_in_browser", { url: "  https://corvane.example/download?a=1&b=$(x)  " }), {
      ok: true,
      value: null,
    });
    await until(() => existsSync(record), "the opener");
    // Nothing refused ever reached it: its record holds the one accepted address.
    assert.equal(readFileSync(record, "utf8"), "https://corvane.example/download?a=1&b=$(x)\n");
    rmSync(record);
    assert.deepEqual(await invoke("open_in_browser", { url: `${account.site}/sign-in` }), { ok: true, value: null });
    await until(() => existsSync(record), "the opener");
    assert.equal(readFileSync(record, "utf8"), `${account.site}/sign-in\n`);
  });

  test("the account calls reach the fake service and keep the token out of the page's reach", async () => {
    account.answer("/api/token/", 200, JSON.stringify({ token: "tok-e2e" }));
    account.answer("/api/whoami/", 200, JSON.stringify({ username: "ann@corvane.example", b: 2, a: 1 }));
    assert.deepEqual(await invoke("account_exchange", { code: "c-1", verifier: "v-1" }), { ok: true, value: null });
    assert.equal(statSync(settingsFile).mode & 0o777, 0o600);
    assert.equal(JSON.parse(readFileSync(settingsFile, "utf8")).accountToken, "tok-e2e");
    assert.deepEqual(await invoke("get_setting", { key: "accountToken" }), {
      ok: false,
      error: "That setting is not available to the window.",
    });
    const me = await invoke("account_whoami");
    assert.deepEqual(me, { ok: true, value: { status: 200, body: { a: 1, b: 2, username: "ann@corvane.example" } } });
    assert.equal(account.seen.at(-1).headers.authorization, "Bearer tok-e2e");

    account.answer("/api/whoami/", 401, "{}");
    assert.deepEqual((await invoke("account_whoami")).value, { status: 401, body: {} });
    const left = JSON.parse(readFileSync(settingsFile, "utf8"));
    assert.deepEqual(left, { accountSite: account.site });
    assert.deepEqual(await invoke("account_sign_out"), { ok: true, value: null });
    assert.deepEqual(errors, []);
  });
});
