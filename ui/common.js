// The few helpers every flow of the page writes the same way: finding an element by
// its id, the sentence of a failure, a file's name as it is shown, a name quoted for
// SQL text, the wiring of one of the page's own dialogs, the rule that only the
// newest answer of a read is drawn, the file's writes sent one at a time, and lists
// that hold still under a press.
// Publishes `QuilletCommon`.
(function (root) {
  "use strict";

  const $ = /** @type {PageLookup} */ ((id) => document.getElementById(id));

  // The back end's sentence unchanged; an error of the page itself reads "Error: …".
  /** @param {unknown} error */
  const failText = (error) => String(error);

  // Control characters, line and paragraph separators, the marks, embeddings, overrides
  // and isolates of direction, and a lone surrogate (text that is not Unicode).
  /** @param {number} unit */
  const hidesItself = (unit) =>
    unit < 0x20 ||
    (unit >= 0x7f && unit <= 0x9f) ||
    unit === 0x61c ||
    unit === 0x200e ||
    unit === 0x200f ||
    (unit >= 0x2028 && unit <= 0x202e) ||
    (unit >= 0x2066 && unit <= 0x2069) ||
    (unit >= 0xd800 && unit <= 0xdfff);

  // The only way a file's name or path reaches the screen, in the file dialog's form:
  // what would hide itself is written "\u{202E}", so a name can neither break its line
  // nor turn the text after it around to pass for another. Bytes that are not UTF-8
  // cannot travel as text: the back end writes them "\xFF", which shows as it is, as
  // does every name it has written out already.
  /** @param {unknown} name */
  function shownName(name) {
    const text = name === null || name === undefined ? "" : String(name);
    let shown = "";
    for (let i = 0; i < text.length; i++) {
      const unit = text.charCodeAt(i);
      const next = i + 1 < text.length ? text.charCodeAt(i + 1) : 0;
      if (unit >= 0xd800 && unit <= 0xdbff && next >= 0xdc00 && next <= 0xdfff) {
        shown += text.slice(i, i + 2); // a whole character beyond the first plane
        i++;
      } else if (hidesItself(unit)) {
        shown += "\\u{" + unit.toString(16).toUpperCase().padStart(4, "0") + "}";
      } else {
        shown += text[i];
      }
    }
    return shown;
  }

  // The only way a table or column name enters SQL text the page writes.
  /** @param {string} name */
  const quoteIdent = (name) => '"' + String(name).replaceAll('"', '""') + '"';

  // A dialog of index.html named `<prefix>-dialog`: Enter in its form and its accept
  // button submit, its close and cancel buttons close it and nothing more.
  /**
   * @param {string} prefix
   * @param {() => unknown} submit
   * @param {string} [accept] the accept button's id, `<prefix>-go` unless given
   */
  function wireDialog(prefix, submit, accept) {
    const dialog = /** @type {HTMLDialogElement} */ ($(prefix + "-dialog"));
    const form = dialog.querySelector("form");
    if (form) {
      form.addEventListener("submit", (event) => {
        event.preventDefault();
        submit();
      });
    }
    $(accept || prefix + "-go").addEventListener("click", submit);
    for (const id of [prefix + "-close", prefix + "-cancel"]) $(id).addEventListener("click", () => dialog.close());
  }

  // Answers come late and in any order: on a busy machine a read sent again overtakes
  // the one before it. Each kind of read the page may send again before the last one
  // answered (docs/architecture.md names each) keeps one of these: every ask takes a
  // ticket, and an answer is drawn only while its ticket is still the newest taken.
  // `drop` makes every ticket out so far stale, for whatever takes the place the
  // answers were for; `since` answers whether no ticket was taken or dropped after it,
  // taking none itself.
  /** @returns {Newest} */
  function newest() {
    let taken = 0;
    return Object.freeze({
      take() {
        const mine = ++taken;
        return () => mine === taken;
      },
      drop() {
        taken += 1;
      },
      since() {
        const now = taken;
        return () => now === taken;
      },
    });
  }

  // A file's writes reach the back end one at a time, in the order the person made
  // them: each turn (a change staged, taken back, applied or discarded, an import
  // planned, written or let go) is sent once the one before has answered and that answer
  // is taken in, so no answer overtakes another and the last taken is the newest. A turn
  // that fails ends all the same, and the next goes on. `pending` counts the turns not
  // ended; `idle` answers once none is, counting those queued while it waits; `ended`
  // is told after each turn ends.
  /**
   * @param {() => void} [ended]
   * @returns {InTurn}
   */
  function inTurn(ended) {
    /** @param {() => Promise<any>} turn */
    const start = (turn) => {
      try {
        return Promise.resolve(turn());
      } catch (error) {
        return Promise.reject(error);
      }
    };
    let tail = Promise.resolve();
    let pending = 0;
    const end = () => {
      pending -= 1;
      if (ended) ended();
    };
    return Object.freeze({
      /**
       * @template T
       * @param {() => Promise<T>} turn
       * @returns {Promise<T>}
       */
      run(turn) {
        // With none ahead it starts at once: what the press sends is sent by the press.
        const mine = pending > 0 ? tail.then(turn) : start(turn);
        pending += 1;
        tail = mine.then(end, end);
        return mine;
      },
      pending: () => pending,
      async idle() {
        while (pending > 0) await tail;
      },
    });
  }

  // A list drawn anew replaces the entry under the pointer, and a press whose entry goes
  // before it is let go makes no click: an answer that happened to come meanwhile would
  // take the person's choice away. This answers a draw of `host` that, while a press on
  // it lasts, waits until the press has ended and made its click, then draws the last
  // it was asked. A list of something else (`subject` answers otherwise than when it
  // last drew: another file) offers no choice any more, and is drawn at once.
  /**
   * @template {unknown[]} A
   * @param {HTMLElement} host
   * @param {(...args: A) => void} draw
   * @param {() => unknown} [subject]
   * @returns {(...args: A) => void}
   */
  function steadyUnderPress(host, draw, subject) {
    const of = subject || (() => null);
    let pressed = false;
    /** @type {A | null} */
    let owed = null;
    let drawnFor = of();
    /** @param {A} args */
    const now = (args) => {
      owed = null;
      drawnFor = of();
      draw(...args);
    };
    const ended = () => {
      if (!pressed) return;
      pressed = false;
      // The click a release makes is dispatched after it, in the same task.
      setTimeout(() => {
        if (owed && !pressed) now(owed);
      });
    };
    host.addEventListener("pointerdown", (event) => {
      if (event.button === 0) pressed = true;
    });
    window.addEventListener("pointerup", ended, true);
    window.addEventListener("pointercancel", ended, true);
    window.addEventListener("blur", ended);
    return (...args) => {
      if (pressed && of() === drawnFor) owed = args;
      else now(args);
    };
  }

  // A question or dialog drawn over the page owns Escape while it is open: what lies
  // behind it (the File page, a menu, the map's measuring) leaves the key alone.
  function modalOpen() {
    try {
      return document.querySelector("dialog:modal") !== null;
    } catch (_) {
      return document.querySelector("dialog[open]") !== null;
    }
  }

  // The back end's answer to a read it stopped because no page waits for it any more (a
  // newer read of the same kind, the file closed, a newer tab): never drawn, as nobody
  // waits for it.
  const READ_STOPPED = "the read was stopped because the page no longer waits for it";
  /** @param {unknown} error */
  const stoppedRead = (error) => String(error) === READ_STOPPED;

  root.QuilletCommon = Object.freeze({
    $,
    failText,
    shownName,
    quoteIdent,
    wireDialog,
    newest,
    inTurn,
    steadyUnderPress,
    modalOpen,
    stoppedRead,
  });
})(typeof window !== "undefined" ? window : globalThis);
