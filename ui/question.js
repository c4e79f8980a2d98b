// A modal question drawn like the close guard's: a heading, a sentence and a row of
// answers, Escape giving the cancel answer. Publishes `QuilletQuestion`.
(function (root) {
  "use strict";

  // `answers` is a list of {label, value, className}; `focus` names the value whose
  // button starts with the focus. Resolves with the chosen value.
  function ask({ title, text, answers, cancel, focus, className }) {
    return new Promise((resolve) => {
      const dialog = document.createElement("dialog");
      dialog.className = "cv-close-guard" + (className ? " " + className : "");
      dialog.setAttribute("aria-labelledby", "question-title");
      const heading = document.createElement("h2");
      heading.id = "question-title";
      heading.textContent = title;
      const sentence = document.createElement("p");
      sentence.textContent = text;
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
      let focused = null;
      for (const { label, value, className: buttonClass } of answers) {
        const button = document.createElement("button");
        button.type = "button";
        if (buttonClass) button.className = buttonClass;
        button.textContent = label;
        button.addEventListener("click", () => answer(value));
        row.append(button);
        if (value === focus) focused = button;
      }
      dialog.addEventListener("cancel", (event) => {
        event.preventDefault();
        answer(cancel);
      });
      dialog.append(heading, sentence, row);
      document.body.append(dialog);
      dialog.showModal();
      if (focused) focused.focus();
    });
  }

  root.QuilletQuestion = Object.freeze({ ask });
})(window);
