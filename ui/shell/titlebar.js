// The window's caption. This program's caption joins the ribbon's tab strip, which
// already holds the title; the window keeps the system's own controls for now, so
// the script only publishes the caption's text and mode.
(function (root) {
  "use strict";

  let mode = "system";
  document.documentElement.setAttribute("data-titlebar", mode);

  function setTitle(text) {
    const title = document.querySelector(".cv-titlebar-title");
    if (title) title.textContent = text ? String(text) : "";
  }

  function suppress(hide) {
    document.documentElement.setAttribute("data-caption-suppressed", hide ? "true" : "false");
    window.dispatchEvent(new Event("cv-titlebar-layout"));
  }

  function setMode(next) {
    if (next !== "system" && next !== "integrated") return;
    mode = next;
  }

  root.CorvTitlebar = {
    mode: () => mode,
    setTitle,
    suppress,
    setMode,
    available: () => Promise.resolve(false),
  };
})(window);
