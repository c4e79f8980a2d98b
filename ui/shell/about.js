// The About facts of the running build, for any application of the suite: what it is,
// which code it was built from, and a Copy details button for problem reports.
(function () {
  "use strict";

  // Our desktop layer, the shell the application runs on; its version travels under
  // this key of about_info.
  const SHELL_NAME = "Desktop";
  const SHELL_KEY = "desktop";
  const COPY = "Copy details";

  function bridge() {
    const desktop = window.__DESKTOP__;
    return desktop && typeof desktop.invoke === "function" ? desktop : null;
  }

  const text = (value) => (value === undefined || value === null ? "" : String(value));

  function buildText(facts) {
    return text(facts.build) || "not recorded";
  }

  // Version control that could not be read leaves the commit unknown, never clean.
  function commitText(facts, words) {
    const gitState = text(facts.gitState);
    if (gitState.startsWith("git failed")) return "unknown (" + gitState + ")";
    return text(facts.commit) + (facts.modified === true ? words : "");
  }

  function userAgent() {
    return (window.navigator && navigator.userAgent) || "";
  }

  function engine() {
    const match = /AppleWebKit\/[0-9.]+/.exec(userAgent());
    return match ? match[0].replace("/", " ") : "";
  }

  function dateText(value) {
    const raw = text(value);
    if (!raw) return "";
    const when = new Date(raw);
    if (Number.isNaN(when.getTime())) return raw;
    try {
      return new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "short" }).format(when);
    } catch (_) {
      return raw;
    }
  }

  function platformText(facts) {
    const target = text(facts.target);
    const profile = text(facts.profile);
    return profile && profile !== "release" ? target + ", " + profile + " build" : target;
  }

  function lines(facts) {
    const release = text(facts.release);
    return [
      text(facts.app) + " " + text(facts.version),
      "Corvane " + text(facts.suiteVersion) + (release ? " (" + release + ")" : ", development build"),
      "Build " + buildText(facts) + ", commit " + commitText(facts, " with uncommitted changes"),
      "Built " + text(facts.built) + " for " + text(facts.target) + " (" + text(facts.profile) + ")",
      SHELL_NAME + " " + text(facts[SHELL_KEY]),
      userAgent(),
    ];
  }

  function updateWording(kind, detail) {
    switch (kind) {
      case "latest":
        return "You have the latest version";
      case "unreachable":
        return "Could not reach the update server";
      case "managed":
        return text(detail);
      case "unsupported":
        return "This build cannot update itself";
      case "available":
        return "Version " + text(detail) + " is available";
      default:
        return "";
    }
  }

  function element(tag, className, content) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (content !== undefined) node.textContent = content;
    return node;
  }

  // A row whose value is empty is left out, term and all.
  function factList(rows) {
    const list = element("dl", "about-facts");
    for (const [term, value] of rows) {
      if (!value) continue;
      list.append(element("dt", "", term), element("dd", "", value));
    }
    return list;
  }

  function writeClipboard(content) {
    if (window.navigator && navigator.clipboard && typeof navigator.clipboard.writeText === "function") {
      return navigator.clipboard.writeText(content);
    }
    // Where the clipboard API is missing, the document's own copy command.
    return /** @type {Promise<void>} */ (
      new Promise((resolve, reject) => {
        const area = element("textarea", "", undefined);
        area.value = content;
        area.setAttribute("readonly", "");
        area.style.position = "fixed";
        area.style.opacity = "0";
        document.body.append(area);
        area.select();
        let copied;
        try {
          copied = document.execCommand("copy");
        } catch (_) {
          copied = false;
        }
        area.remove();
        if (copied) resolve();
        else reject(new Error("the clipboard refused"));
      })
    );
  }

  function copyButton(facts) {
    const button = element("button", "about-copy", COPY);
    button.type = "button";
    let timer = null;
    button.addEventListener("click", () => {
      Promise.resolve()
        .then(() => writeClipboard(lines(facts).join("\n")))
        .then(
          () => "Copied",
          () => "Could not reach the clipboard",
        )
        .then((said) => {
          button.textContent = said;
          clearTimeout(timer);
          timer = setTimeout(() => {
            button.textContent = COPY;
          }, 2000);
        });
    });
    return button;
  }

  function canCheckForUpdates(facts) {
    return (
      typeof window.checkForUpdates === "function" &&
      !/android/i.test(text(facts.target)) &&
      !/android/i.test(userAgent())
    );
  }

  function leaveFilePage() {
    const back = document.getElementById("backstage-back");
    if (back && back.offsetParent !== null) back.click();
  }

  function updateControls() {
    const button = element("button", "about-update", "Check for updates");
    button.type = "button";
    const status = element("p", "about-update-status", "");
    status.setAttribute("role", "status");
    button.addEventListener("click", async () => {
      if (button.disabled) return;
      button.disabled = true;
      status.textContent = "Checking for updates...";
      let sentence = "";
      let offered = false;
      try {
        await window.checkForUpdates({
          interactive: true,
          report: (kind, detail) => {
            sentence = updateWording(kind, detail);
            offered = kind === "available";
          },
        });
      } catch (_) {
        sentence = "The check for updates failed";
      }
      status.textContent = sentence;
      button.disabled = false;
      if (offered) leaveFilePage();
    });
    return [button, status];
  }

  // Each fill takes a turn, so two fills racing for one host leave one copy of the facts.
  const turns = new WeakMap();

  async function fill(host) {
    if (!host) return;
    const desktop = bridge();
    if (!desktop) {
      host.textContent = "Build details are available in the desktop app.";
      return;
    }
    const turn = (turns.get(host) || 0) + 1;
    turns.set(host, turn);
    host.replaceChildren();
    /** @type {Partial<AboutInfo>} */
    let facts;
    try {
      facts = /** @type {AboutInfo | null} */ (await desktop.invoke("about_info", {})) || {};
    } catch (error) {
      if (turns.get(host) === turn) host.textContent = "The build details could not be read: " + text(error);
      return;
    }
    if (turns.get(host) !== turn) return;
    facts = facts || {};

    const build = element("details", "about-build");
    build.append(
      element("summary", "", "Build details"),
      factList([
        ["Build", buildText(facts)],
        ["Commit", commitText(facts, " (with uncommitted changes)")],
        ["Committed", dateText(facts.commitDate)],
        ["Built", dateText(facts.built)],
        ["Platform", platformText(facts)],
        [SHELL_NAME, text(facts[SHELL_KEY])],
        ["Engine", engine()],
      ]),
    );
    const parts = [
      element("p", "about-app", text(facts.app) + " " + text(facts.version)),
      factList([
        ["Suite", "Corvane " + text(facts.suiteVersion)],
        ["Release", text(facts.release) || "Development build"],
      ]),
      build,
      copyButton(facts),
    ];
    if (canCheckForUpdates(facts)) parts.push(...updateControls());
    host.replaceChildren(...parts);
  }

  // Folding About sections fill their body each time they open.
  document.addEventListener(
    "toggle",
    (event) => {
      const fold = /** @type {HTMLDetailsElement} */ (event.target);
      if (!(fold instanceof Element) || !fold.classList.contains("about-fold") || !fold.open) return;
      fill(fold.querySelector("#about-body, .about-body"));
    },
    true,
  );

  window.CorvAbout = { fill, lines, updateWording };
})();
