// Asks before unsaved work is lost: when the window is closed, and when an
// application is about to replace what it shows. The application says what is
// unsaved and how to save it; this module does the asking, the same way in every
// application of the suite. Publishes `CorvCloseGuard`.
(function (root) {
  "use strict";

  const ANSWERS = [
    ["Save", "cv-close-guard-save", "save"],
    ["Don't save", "cv-close-guard-discard", "discard"],
    ["Cancel", "cv-close-guard-cancel", "cancel"],
  ];

  function ask(what, action) {
    return new Promise((resolve) => {
      const dialog = document.createElement("dialog");
      dialog.className = "cv-close-guard";
      dialog.setAttribute("aria-labelledby", "cv-close-guard-title");
      const heading = document.createElement("h2");
      heading.id = "cv-close-guard-title";
      heading.textContent = "Unsaved changes";
      const text = document.createElement("p");
      text.textContent =
        "This " + what + " has changes that are not saved. Save them before " + (action || "closing") + "?";
      const row = document.createElement("div");
      row.className = "cv-close-guard-actions";
      let answered = false;
      const answer = (value) => {
        if (answered) return;
        answered = true;
        if (dialog.open) dialog.close();
        dialog.remove();
        resolve(value);
      };
      const buttons = ANSWERS.map(([label, cls, value]) => {
        const button = document.createElement("button");
        button.type = "button";
        button.className = cls;
        button.textContent = label;
        button.addEventListener("click", () => answer(value));
        row.append(button);
        return button;
      });
      dialog.addEventListener("cancel", (event) => {
        event.preventDefault();
        answer("cancel");
      });
      dialog.append(heading, text, row);
      document.body.append(dialog);
      dialog.showModal();
      buttons[0].focus();
    });
  }

  function install(options) {
    const desktop = root.__DESKTOP__;
    if (!desktop || !desktop.window || !desktop.event || typeof desktop.event.listen !== "function") return;
    const opts = options || {};
    const what = opts.what || "document";
    const question = typeof opts.ask === "function" ? opts.ask : ask;
    let leaving = false;
    let asking = false;

    const leave = () => {
      leaving = true;
      return desktop.window.destroy();
    };

    // A listener for the close request means the window waits for this page to
    // destroy it, so every path that lets it go ends in `leave`.
    desktop.event
      .listen("close-requested", async () => {
        if (leaving || asking) return;
        let dirty;
        try {
          dirty = Boolean(opts.isDirty && opts.isDirty());
        } catch (_) {
          dirty = false;
        }
        if (!dirty) {
          leave();
          return;
        }
        asking = true;
        try {
          const answer = await question(what);
          if (answer === "save") {
            let saved = false;
            try {
              saved = (await opts.save()) === true;
            } catch (_) {
              saved = false;
            }
            if (!saved) return;
          } else if (answer === "discard") {
            if (typeof opts.discard === "function") {
              try {
                await opts.discard();
              } catch (_) {
                /* the person chose to lose the work; the window goes all the same */
              }
            }
          } else {
            return;
          }
          leave();
        } finally {
          asking = false;
        }
      })
      .catch(() => {
        /* a window that cannot be listened to closes unguarded */
      });
  }

  root.CorvCloseGuard = Object.freeze({ ask, install });
})(window);
