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

  // Asked while the application is still writing: closing now stops the work.
  const RUNNING_ANSWERS = [
    ["Wait", "cv-close-guard-save", "wait"],
    ["Close now", "cv-close-guard-discard", "close"],
    ["Cancel", "cv-close-guard-cancel", "cancel"],
  ];

  // A modal question of the guard's look. Answers {answer, withdraw}: the promise of
  // the value chosen, and a way to take the question away unanswered, which settles
  // it with "withdrawn".
  function question(title, text, answers, extraClass) {
    const dialog = document.createElement("dialog");
    dialog.className = "cv-close-guard" + (extraClass ? " " + extraClass : "");
    dialog.setAttribute("aria-labelledby", "cv-close-guard-title");
    const heading = document.createElement("h2");
    heading.id = "cv-close-guard-title";
    heading.textContent = title;
    const paragraph = document.createElement("p");
    paragraph.textContent = text;
    const row = document.createElement("div");
    row.className = "cv-close-guard-actions";
    let settle = null;
    const answer = new Promise((resolve) => {
      settle = resolve;
    });
    let answered = false;
    const finish = (value) => {
      if (answered) return;
      answered = true;
      if (dialog.open) dialog.close();
      dialog.remove();
      settle(value);
    };
    const buttons = answers.map(([label, cls, value]) => {
      const button = document.createElement("button");
      button.type = "button";
      button.className = cls;
      button.textContent = label;
      button.addEventListener("click", () => finish(value));
      row.append(button);
      return button;
    });
    dialog.addEventListener("cancel", (event) => {
      event.preventDefault();
      finish("cancel");
    });
    dialog.append(heading, paragraph, row);
    document.body.append(dialog);
    dialog.showModal();
    buttons[0].focus();
    return { answer, withdraw: () => finish("withdrawn") };
  }

  function ask(what, action) {
    return question(
      "Unsaved changes",
      "This " + what + " has changes that are not saved. Save them before " + (action || "closing") + "?",
      ANSWERS,
    ).answer;
  }

  // `running`, when given, answers null while nothing is being written, else
  // {text, done}: a sentence of what is being written and what closing now would
  // cost, and a promise that settles once that work has ended.
  function runningWork(opts) {
    if (typeof opts.running !== "function") return null;
    try {
      const work = opts.running();
      return work && work.done ? work : null;
    } catch (_) {
      return null;
    }
  }

  function install(options) {
    const desktop = root.__DESKTOP__;
    if (!desktop || !desktop.window || !desktop.event || typeof desktop.event.listen !== "function") return;
    const opts = options || {};
    const what = opts.what || "document";
    const askUnsaved = typeof opts.ask === "function" ? opts.ask : ask;
    let leaving = false;
    // A question is on screen: a second close request waits for its answer.
    let asking = false;
    // Each close request is a round; a later one speaks for the person instead.
    let round = 0;

    const leave = () => {
      leaving = true;
      // A window that could not be destroyed is still there, and stays guarded.
      return Promise.resolve(desktop.window.destroy()).catch(() => {
        leaving = false;
      });
    };

    const discard = async () => {
      if (typeof opts.discard !== "function") return;
      try {
        await opts.discard();
      } catch (_) {
        /* the person chose to lose the work; the window goes all the same */
      }
    };

    const isDirty = () => {
      try {
        return Boolean(opts.isDirty && opts.isDirty());
      } catch (_) {
        return false;
      }
    };

    // While work is being written the question is about that work, not about what
    // waits: it is taken away when the work ends, and the request is weighed again.
    async function decide(mine) {
      for (;;) {
        if (leaving || mine !== round) return;
        const work = runningWork(opts);
        if (work) {
          const ended = Promise.resolve(work.done).then(
            () => "ended",
            () => "ended",
          );
          asking = true;
          const shown = question(
            "Still writing",
            String(work.text) + " Wait for it to finish, or close now?",
            RUNNING_ANSWERS,
            "cv-close-guard-running",
          );
          const answer = await Promise.race([shown.answer, ended]);
          shown.withdraw();
          asking = false;
          if (answer === "cancel") return;
          if (answer === "close") {
            await discard();
            await leave();
            return;
          }
          // Waited for, or ended while the question was up.
          await ended;
          continue;
        }
        if (!isDirty()) {
          await leave();
          return;
        }
        asking = true;
        let answer;
        try {
          answer = await askUnsaved(what);
        } finally {
          asking = false;
        }
        if (answer === "save") {
          // A save that fails or throws has said why; the window stays.
          const saved = await Promise.resolve()
            .then(() => opts.save())
            .then(
              (done) => done === true,
              () => false,
            );
          if (!saved || mine !== round) return;
        } else if (answer === "discard") {
          await discard();
        } else {
          return;
        }
        await leave();
        return;
      }
    }

    // A listener for the close request means the window waits for this page to
    // destroy it, so every path that lets it go ends in `leave`.
    desktop.event
      .listen("close-requested", () => {
        if (leaving || asking) return;
        decide(++round);
      })
      .catch(() => {
        /* a window that cannot be listened to closes unguarded */
      });
  }

  root.CorvCloseGuard = Object.freeze({ ask, install });
})(window);
