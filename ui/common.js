// The few helpers every flow of the page writes the same way: finding an element by
// its id, the sentence of a failure, a name quoted for SQL text, and the wiring of one
// of the page's own dialogs. Publishes `QuilletCommon`.
(function (root) {
  "use strict";

  const $ = /** @type {PageLookup} */ ((id) => document.getElementById(id));

  // The back end's sentence unchanged; an error of the page itself reads "Error: …".
  /** @param {unknown} error */
  const failText = (error) => String(error);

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

  root.QuilletCommon = Object.freeze({ $, failText, quoteIdent, wireDialog });
})(typeof window !== "undefined" ? window : globalThis);
