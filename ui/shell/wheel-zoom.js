// Ctrl (Cmd on a Mac) with the wheel, and a touchpad pinch, zoom the application's
// document instead of the whole page: the engine's own page zoom is stopped and the
// application's zoom is called with a factor that follows the fingers.
(function (root) {
  "use strict";

  const NOTCH = 100;
  const MAX_NOTCHES = 3;
  const PINCH_RATE = 0.01;
  const LINE = 16;
  const PAGE = 800;

  function platformIsMac() {
    const nav = /** @type {Partial<Navigator>} */ (root.navigator || {});
    const name = String((nav.userAgentData && nav.userAgentData.platform) || nav.platform || "");
    return /mac|iphone|ipad/i.test(name);
  }

  function wants(event, isMac) {
    return Boolean(event && (event.ctrlKey || (isMac && event.metaKey)));
  }

  function travel(event) {
    const delta = Number(event.deltaY) || 0;
    if (event.deltaMode === 1) return delta * LINE;
    if (event.deltaMode === 2) return delta * PAGE;
    return delta;
  }

  function factorFor(event, notch) {
    const px = travel(event);
    if (px === 0) return 1;
    const base = notch > 1 ? notch : 1.1;
    const counted = event.deltaMode === 1 || event.deltaMode === 2;
    if (counted || Math.abs(px) >= NOTCH / 2) {
      const notches = Math.min(MAX_NOTCHES, Math.max(-MAX_NOTCHES, px / NOTCH));
      return Math.pow(base, -notches);
    }
    return Math.exp(-px * PINCH_RATE);
  }

  function attach(options) {
    const o = options || {};
    const isMac = o.isMac === undefined ? platformIsMac() : Boolean(o.isMac);
    const notch = Number(o.notch) > 1 ? Number(o.notch) : 1.1;
    const watched = new Map();

    function handle(event, toTop) {
      if (!wants(event, isMac)) return;
      event.preventDefault();
      if (typeof o.enabled === "function" && o.enabled(event) === false) return;
      const factor = factorFor(event, notch);
      if (factor === 1) return;
      event.stopPropagation();
      const at = typeof toTop === "function" ? toTop(event) : { clientX: event.clientX, clientY: event.clientY };
      if (typeof o.zoomBy === "function") {
        o.zoomBy(factor, at);
        return;
      }
      const before = Number(o.get());
      if (!(before > 0)) return;
      let next = before * factor;
      if (typeof o.min === "number") next = Math.max(o.min, next);
      if (typeof o.max === "number") next = Math.min(o.max, next);
      if (Math.abs(next - before) < 1e-9) return;
      const scroller = typeof o.scroller === "function" ? o.scroller() : null;
      let spot = null;
      if (scroller) {
        const rect = scroller.getBoundingClientRect();
        spot = {
          x: at.clientX - rect.left,
          y: at.clientY - rect.top,
          left: scroller.scrollLeft,
          top: scroller.scrollTop,
        };
      }
      o.set(next, at);
      const ratio = Number(o.get()) / before;
      if (spot && ratio > 0 && ratio !== 1) {
        scroller.scrollLeft = (spot.left + spot.x) * ratio - spot.x;
        scroller.scrollTop = (spot.top + spot.y) * ratio - spot.y;
      }
    }

    function add(target, toTop) {
      if (!target || watched.has(target)) return;
      const listener = (event) => handle(event, toTop);
      target.addEventListener("wheel", listener, { capture: true, passive: false });
      watched.set(target, listener);
    }

    function remove(target) {
      const listener = watched.get(target);
      if (!listener) return;
      target.removeEventListener("wheel", listener, { capture: true });
      watched.delete(target);
    }

    add(o.target || root.document);
    return {
      add,
      remove,
      detach() {
        for (const target of Array.from(watched.keys())) remove(target);
      },
      handle,
    };
  }

  const api = Object.freeze({ attach, factorFor, wants });
  // eslint-disable-next-line no-undef -- the suite's other hosts load this file as a CommonJS module
  if (typeof module === "object" && module && module.exports) module.exports = api;
  else root.CorvWheelZoom = api;
})(typeof window !== "undefined" ? window : globalThis);
