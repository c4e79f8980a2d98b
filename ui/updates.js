// The update flow: one quiet check a while after the page loads and checks on
// request, an offer in the bar at the top of the window, and installing only once
// the person has said so and the work waiting in the window is saved.
(function (root) {
  "use strict";

  const FIRST_CHECK_MS = 45000;
  const DIALOG_RETRY_MS = 60000;
  const SITE_HOST = "corvane.example";
  const DOWNLOAD_PAGE = "https://" + SITE_HOST + "/download/";

  let inPlace = true;

  const desktop = () => root.__DESKTOP__ || null;
  /**
   * @param {string} name
   * @param {object} [args]
   */
  function invoke(name, args) {
    const bridge = desktop();
    return bridge
      ? bridge.invoke(name, args || {})
      : Promise.reject(new Error("this page is not running inside Quillet"));
  }
  const { $ } = root.QuilletCommon;
  const log = (...words) => console.log("[updates]", ...words);

  function tell(options, kind, sentence, tone) {
    if (!options.interactive) return;
    if (typeof options.report === "function") {
      options.report(kind, sentence);
    } else if (root.Quillet && typeof root.Quillet.toast === "function") {
      root.Quillet.toast(sentence, tone);
    }
  }

  function dialogOpen() {
    return (
      Boolean(document.querySelector("dialog[open]")) ||
      Array.from(document.querySelectorAll(".modal")).some((el) => !el.hidden)
    );
  }

  function say(text) {
    const element = $("update-text");
    if (element) element.textContent = text;
  }

  function offer(update) {
    if (dialogOpen()) {
      log("a dialog is open; the offer waits until it closes");
      setTimeout(() => offer(update), DIALOG_RETRY_MS);
      return;
    }
    const bar = $("update-bar");
    if (!bar || !$("update-text")) return;
    // The version comes from the server: it enters the page only as text.
    say("Quillet " + String(update.version) + " is available.");
    const tabs = document.querySelector(".ribbon-tabs");
    if (tabs && tabs.getClientRects().length > 0) {
      tabs.after(bar);
    } else {
      document.body.insertBefore(bar, document.body.firstChild);
    }
    bar.hidden = false;
    const later = $("update-later");
    const site = $("update-site");
    const install = $("update-install");
    if (site) site.hidden = inPlace;
    if (install) {
      install.hidden = !inPlace;
      install.disabled = false;
    }
    if (later)
      later.onclick = () => {
        bar.hidden = true;
      };
    if (site) {
      site.onclick = async () => {
        try {
          await invoke("open_in_browser", { url: DOWNLOAD_PAGE });
        } catch (error) {
          log("could not open the download page:", error);
        }
        bar.hidden = true;
      };
    }
    if (install) install.onclick = () => installUpdate(update, install);
  }

  async function installUpdate(update, button) {
    button.disabled = true;
    try {
      if (root.Quillet && typeof root.Quillet.saveBeforeUpdate === "function") {
        try {
          await root.Quillet.saveBeforeUpdate();
        } catch (error) {
          log("save before the update failed:", error);
          throw new Error(
            error && /** @type {{ kept?: boolean }} */ (error).kept
              ? "The update was not installed. Your changes are still waiting; install the update when you are ready"
              : "Could not save your work, so the update was not applied",
            { cause: error },
          );
        }
      }
      let total = 0;
      let received = 0;
      await update.downloadAndInstall((message) => {
        if (message.event === "Started") {
          total = (message.data && message.data.contentLength) || 0;
          say("Downloading...");
        } else if (message.event === "Progress") {
          received += (message.data && message.data.chunkLength) || 0;
          say(total > 0 ? "Downloading... " + Math.round((received / total) * 100) + "%" : "Downloading...");
        } else if (message.event === "Finished") {
          say("Installing...");
        }
      });
      if (root.Quillet && typeof root.Quillet.saveBeforeUpdate === "function") {
        try {
          await root.Quillet.saveBeforeUpdate();
        } catch (error) {
          log("save after the download failed:", error);
          say("The update is installed and applies when the app next starts. Your changes are still open here.");
          button.hidden = true;
          return;
        }
      }
      say("Restarting into the new version...");
      const bridge = desktop();
      if (!bridge) throw new Error("this page is not running inside Quillet");
      await bridge.process.restart();
    } catch (error) {
      log("install failed:", error);
      button.disabled = false;
      say("That update could not be installed.");
      if (root.Quillet && typeof root.Quillet.toast === "function") {
        root.Quillet.toast("Could not install the update: " + String(error), "error");
      }
    }
  }

  async function checkForUpdates(options) {
    const opts = options || {};
    const gate = root.CorvUpdateGate;
    if (gate && desktop() && (await gate.managed(invoke))) {
      tell(opts, "managed", gate.MESSAGE, "info");
      return null;
    }
    const bridge = desktop();
    const updater = bridge && bridge.updater;
    if (!updater || typeof updater.check !== "function") {
      tell(opts, "unsupported", "This build cannot update itself.", "info");
      return null;
    }
    /** @type {{ version: string } | null} */
    let found;
    try {
      found = await updater.check();
    } catch (error) {
      log("check failed:", error);
      tell(opts, "unreachable", "Could not reach " + SITE_HOST + " to check for updates.", "error");
      return null;
    }
    if (!found) {
      tell(opts, "latest", "Quillet is up to date.", "success");
      return null;
    }
    const update = {
      version: String(found.version),
      downloadAndInstall: (onEvent) => updater.downloadAndInstall(onEvent),
    };
    log("update available:", update.version);
    offer(update);
    if (opts.interactive && typeof opts.report === "function") opts.report("available", update.version);
    return update;
  }

  root.checkForUpdates = checkForUpdates;

  setTimeout(async () => {
    try {
      inPlace = desktop() ? (await invoke("can_update_in_place", {})) === true : false;
    } catch (_) {
      inPlace = false;
    }
    checkForUpdates({ interactive: false });
  }, FIRST_CHECK_MS);
})(window);
