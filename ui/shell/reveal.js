// The File page's "Open containing folder" button: shows the document's file in the
// system's file manager. Publishes `CorvReveal`.
(function (root) {
  "use strict";

  const LABEL = "Open containing folder";
  const WHY = "Needs a saved file";
  const NOT_SAVED = "Save the document first. It is not a file on disk yet.";
  const SHOW = "Show this file in the file manager";
  const FAILED = "The folder could not be opened.";

  function refusalText(error) {
    if (typeof error === "string" && error) return error;
    if (error && typeof error.message === "string" && error.message) return error.message;
    return FAILED;
  }

  function mount(options) {
    const doc = options.document || root.document;
    const agent = (root.navigator && root.navigator.userAgent) || "";
    if (/android/i.test(agent)) return null;

    const button = doc.createElement("button");
    button.type = "button";
    button.className = "reveal-item";
    button.textContent = LABEL;
    button.disabled = true;
    button.title = NOT_SAVED;
    button.setAttribute("aria-describedby", "reveal-why");
    const why = doc.createElement("div");
    why.className = "reveal-why";
    why.id = "reveal-why";
    why.textContent = WHY;
    options.nav.insertBefore(why, options.nav.firstChild);
    options.nav.insertBefore(button, why);

    let turn = 0;
    async function refresh() {
      const mine = ++turn;
      let on;
      try {
        on = Boolean(await options.enabled());
      } catch (_) {
        on = false;
      }
      if (mine !== turn) return;
      button.disabled = !on;
      why.hidden = on;
      button.title = on ? SHOW : NOT_SAVED;
    }

    button.addEventListener("click", async () => {
      await refresh();
      if (button.disabled) return;
      try {
        await options.reveal();
      } catch (error) {
        options.say(refusalText(error));
      }
    });

    if (options.panel && root.MutationObserver) {
      new root.MutationObserver(() => refresh()).observe(options.panel, {
        attributes: true,
        attributeFilter: ["class"],
      });
    }
    refresh();
    return { button, refresh };
  }

  root.CorvReveal = Object.freeze({ mount, LABEL });
})(window);
