// Resizable, remembered panes: one boundary between panes becomes a handle that
// can be dragged or moved from the keyboard; the width is kept per pane on this
// computer in local storage under "corvane.pane." and the pane's key.
(function (root) {
  "use strict";

  const PREFIX = "corvane.pane.";
  const STEP = 16;
  const BIG_STEP = 48;

  // Storage may throw (private windows, locked-down profiles): the pane still works.
  function remembered(key) {
    try {
      const text = window.localStorage.getItem(PREFIX + key);
      if (text === null) return null;
      const width = parseFloat(text);
      return Number.isFinite(width) ? width : null;
    } catch (_) {
      return null;
    }
  }

  function remember(key, width) {
    try {
      window.localStorage.setItem(PREFIX + key, String(Math.round(width)));
    } catch (_) {
      /* not remembered, still resized */
    }
  }

  function forget(key) {
    try {
      window.localStorage.removeItem(PREFIX + key);
    } catch (_) {
      /* nothing to forget */
    }
  }

  function resizable(options) {
    const o = options || {};
    const handle = o.handle;
    if (!handle) return null;
    const min = Number.isFinite(o.min) ? o.min : 120;
    const max = Number.isFinite(o.max) ? o.max : 640;
    const clamp = (w) => Math.min(max, Math.max(min, w));
    const initial = clamp(Number.isFinite(o.initial) ? o.initial : min);
    const target = o.target || document.documentElement;
    const direction = o.edge === "end" ? -1 : 1;
    const key = o.key;
    const stored = key ? remembered(key) : null;
    let width = stored !== null ? stored : initial;

    handle.setAttribute("role", "separator");
    handle.setAttribute("aria-orientation", "vertical");
    handle.setAttribute("aria-valuemin", String(Math.round(min)));
    handle.setAttribute("aria-valuemax", String(Math.round(max)));
    if (!handle.hasAttribute("tabindex")) handle.setAttribute("tabindex", "0");
    if (!handle.hasAttribute("aria-label")) handle.setAttribute("aria-label", "Resize panel");

    function apply(next, keep) {
      width = clamp(next);
      target.style.setProperty(o.variable, width + "px");
      handle.setAttribute("aria-valuenow", String(Math.round(width)));
      if (keep && key) remember(key, width);
      if (typeof o.onChange === "function") o.onChange(width);
    }

    apply(width, false);

    let drag = null;

    function onDown(event) {
      if (event.button !== 0 || event.buttons > 1) return;
      drag = { x: event.clientX, width, pointer: event.pointerId };
      try {
        handle.setPointerCapture(event.pointerId);
      } catch (_) {
        /* the drag still follows the handle */
      }
      document.documentElement.classList.add("pane-resizing");
      event.preventDefault();
    }

    function onMove(event) {
      if (!drag) return;
      apply(drag.width + direction * (event.clientX - drag.x), false);
    }

    function onUp() {
      if (!drag) return;
      try {
        handle.releasePointerCapture(drag.pointer);
      } catch (_) {
        /* already released */
      }
      drag = null;
      document.documentElement.classList.remove("pane-resizing");
      if (key) remember(key, width);
    }

    function onKey(event) {
      const step = event.shiftKey ? BIG_STEP : STEP;
      let next;
      if (event.key === "ArrowLeft") next = width - direction * step;
      else if (event.key === "ArrowRight") next = width + direction * step;
      else if (event.key === "Home") next = min;
      else if (event.key === "End") next = max;
      else if (event.key === "Enter" || event.key === " ") next = initial;
      else return;
      apply(next, true);
      event.preventDefault();
    }

    function onDouble() {
      if (key) forget(key);
      apply(initial, false);
    }

    handle.addEventListener("pointerdown", onDown);
    handle.addEventListener("pointermove", onMove);
    handle.addEventListener("pointerup", onUp);
    handle.addEventListener("pointercancel", onUp);
    handle.addEventListener("keydown", onKey);
    handle.addEventListener("dblclick", onDouble);

    return {
      set(next) {
        apply(next, true);
      },
      reset() {
        if (key) forget(key);
        apply(initial, false);
      },
      width() {
        return width;
      },
      destroy() {
        handle.removeEventListener("pointerdown", onDown);
        handle.removeEventListener("pointermove", onMove);
        handle.removeEventListener("pointerup", onUp);
        handle.removeEventListener("pointercancel", onUp);
        handle.removeEventListener("keydown", onKey);
        handle.removeEventListener("dblclick", onDouble);
      },
    };
  }

  root.Panes = { resizable, remembered, forget };
})(window);
