// The window's caption drawn inside the page: the window controls, dragging, a
// double click to maximise and a grabbable top edge. In this program the caption
// joins the ribbon's tab strip, so it costs no height. Every doubt falls back to
// the system's caption: a window without one cannot be put right by the person.
(function (root) {
  "use strict";

  const html = document.documentElement;
  const DEFAULT_APPEARANCE = { platform: "windows", style: "system", layout: ":minimize,maximize,close", icons: {} };
  const NO_DRAG =
    "button, a[href], input, select, textarea, label, summary, details, [role=button], " +
    "[role=textbox], [role=tab], [role=checkbox], [role=menuitem], [contenteditable], [data-cv-no-drag], " +
    ".cv-caption-buttons";
  const PNG_ICON = /^data:image\/png;base64,[A-Za-z0-9+/=]+$/;
  const BREEZE = {
    minimise: "M2 4l6 6 6-6",
    maximise: "M2 10l6-6 6 6",
    restore: "M2.5 5.5h8v8h-8zM5.5 5.5v-3h8v8h-3",
    close: "M3 3l10 10M13 3L3 13",
  };
  const GLYPHS = { minimise: "\ue921", maximise: "\ue922", restore: "\ue923", close: "\ue8bb" };
  const FALLBACK = {
    minimise: '<path d="M0 5h10"/>',
    maximise: '<rect x="0.5" y="0.5" width="9" height="9"/>',
    restore: '<rect x="0.5" y="2.5" width="7" height="7"/><path d="M2.5 2.5V0.5h7v7h-2"/>',
    close: '<path d="M0 0l10 10M10 0L0 10"/>',
  };

  let mode = "system";
  let appearance = DEFAULT_APPEARANCE;
  let installed = false;
  let hoverTimer = null;
  let suppressed = false;
  let bar = null;
  html.setAttribute("data-titlebar", mode);

  const desktop = () => root.__DESKTOP__ || null;
  const win = () => {
    const bridge = desktop();
    return (bridge && bridge.window) || null;
  };
  const isLinux = () => appearance.platform === "linux";
  const isWindows = () => appearance.platform === "windows";

  // Every call but the install is best effort: logged and replaced by its fallback.
  async function quietly(name, args, fallback) {
    try {
      const bridge = desktop();
      if (!bridge) throw new Error("no desktop bridge");
      return await bridge.invoke(name, args || {});
    } catch (error) {
      console.warn("[titlebar] " + name + " failed:", error);
      return fallback;
    }
  }

  function setTitle(text) {
    const title = document.querySelector(".cv-titlebar-title");
    if (title) title.textContent = text ? String(text) : "";
  }

  function suppress(hide) {
    suppressed = Boolean(hide);
    html.setAttribute("data-caption-suppressed", suppressed ? "true" : "false");
    root.dispatchEvent(new Event("cv-titlebar-layout"));
  }

  function setMode(next) {
    if (next !== "system" && next !== "integrated") return;
    mode = next;
    quietly("set_setting", { key: "titlebar", value: next }, null);
  }

  async function available() {
    return (await quietly("titlebar_default", {}, false)) === true;
  }

  function fontsPresent() {
    if (!isWindows() || !document.fonts || !document.fonts.check) return false;
    return document.fonts.check('10px "Segoe Fluent Icons"') || document.fonts.check('10px "Segoe MDL2 Assets"');
  }

  function svg(size, body, stroke) {
    return (
      '<svg viewBox="0 0 ' +
      size +
      " " +
      size +
      '" width="' +
      size +
      '" height="' +
      size +
      '" fill="none" stroke="currentColor" stroke-width="' +
      stroke +
      '" aria-hidden="true">' +
      body +
      "</svg>"
    );
  }

  function paint(button, name) {
    const themed = appearance.icons && appearance.icons[name];
    button.textContent = "";
    if (typeof themed === "string" && PNG_ICON.test(themed)) {
      const span = document.createElement("span");
      span.className = "cv-caption-theme-icon";
      span.style.setProperty("--caption-icon", 'url("' + themed + '")');
      button.append(span);
    } else if (appearance.style === "breeze") {
      button.innerHTML = svg(16, '<path d="' + BREEZE[name] + '"/>', "1.5");
    } else if (fontsPresent()) {
      button.textContent = GLYPHS[name];
    } else {
      button.innerHTML = svg(10, FALLBACK[name], "1");
    }
  }

  function captionButton(kind, name, label) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "cv-caption-btn cv-caption-" + kind;
    button.setAttribute("aria-label", label);
    button.tabIndex = isLinux() ? 0 : -1;
    paint(button, name);
    return button;
  }

  function build() {
    const host = document.querySelector("[data-cv-caption-host]");
    bar = host || document.querySelector(".cv-titlebar");
    if (!bar) {
      bar = document.createElement("div");
      bar.className = "cv-titlebar";
      const title = document.createElement("span");
      title.className = "cv-titlebar-title";
      title.textContent = document.title;
      bar.append(title);
      document.body.insertBefore(bar, document.body.firstChild);
    }
    html.setAttribute("data-titlebar-mount", host ? "host" : "standalone");
    if (!host && !bar.querySelector(".cv-titlebar-drag")) {
      const drag = document.createElement("div");
      drag.className = "cv-titlebar-drag";
      bar.append(drag);
    }
    if (!bar.querySelector(".cv-caption-buttons")) {
      const group = document.createElement("div");
      group.className = "cv-caption-buttons";
      group.append(
        captionButton("min", "minimise", "Minimise"),
        captionButton("max", "maximise", "Maximise"),
        captionButton("close", "close", "Close"),
      );
      bar.append(group);
    }
    if (isLinux()) arrangeForLinux();
  }

  // The desktop's layout decides which buttons show and on which side.
  function arrangeForLinux() {
    const trailing = bar.querySelector(".cv-caption-buttons");
    const byName = {
      minimize: trailing.querySelector(".cv-caption-min"),
      maximize: trailing.querySelector(".cv-caption-max"),
      close: trailing.querySelector(".cv-caption-close"),
    };
    const sides = String(appearance.layout || "").split(":");
    const leading = document.createElement("div");
    leading.className = "cv-caption-buttons cv-caption-leading";
    const placed = new Set();
    const walk = (list, group) => {
      for (const name of (list || "").split(",").map((n) => n.trim())) {
        const button = byName[name];
        if (!button || placed.has(name)) continue;
        placed.add(name);
        group.append(button);
      }
    };
    walk(sides[0], leading);
    walk(sides[1], trailing);
    for (const [name, button] of Object.entries(byName)) {
      if (button && !placed.has(name)) button.remove();
    }
    if (leading.children.length > 0) bar.insertBefore(leading, bar.firstChild);
  }

  function startDrag(event) {
    if (event.button !== 0) return;
    if (event.target instanceof Element && event.target.closest(NO_DRAG)) return;
    const w = win();
    if (!w) return;
    if (event.detail === 2) {
      w.toggleMaximize().catch((error) => console.warn("[titlebar] toggle maximise failed:", error));
    } else if (event.detail < 2) {
      w.startDragging().catch((error) => console.warn("[titlebar] start dragging failed:", error));
    }
  }

  function resizeEdges() {
    const edges = [
      ["n", "North"],
      ["nw", "NorthWest"],
      ["ne", "NorthEast"],
    ];
    if (isLinux()) edges.push(["s", "South"], ["w", "West"], ["e", "East"], ["sw", "SouthWest"], ["se", "SouthEast"]);
    for (const [edge, direction] of edges) {
      let strip = document.querySelector(".cv-resize-" + edge);
      if (!strip) {
        strip = document.createElement("div");
        strip.className = "cv-resize-edge cv-resize-" + edge;
        document.body.append(strip);
      }
      strip.addEventListener("mousedown", (event) => {
        if (event.button !== 0) return;
        event.preventDefault();
        event.stopPropagation();
        const selection = root.getSelection && root.getSelection();
        if (selection) selection.removeAllRanges();
        // GTK keeps its own resize edges around the window on Linux.
        const shown = win();
        if (!isLinux() && shown) shown.startResizeDragging(direction).catch(() => {});
      });
    }
  }

  async function paintMaximized() {
    const w = win();
    let maximized;
    try {
      maximized = w ? (await w.isMaximized()) === true : false;
    } catch (_) {
      maximized = false;
    }
    const button = bar && bar.querySelector(".cv-caption-max");
    if (button) {
      paint(button, maximized ? "restore" : "maximise");
      button.setAttribute("aria-label", maximized ? "Restore" : "Maximise");
    }
    html.setAttribute("data-window-maximized", maximized ? "true" : "false");
    const r = root.devicePixelRatio || 1;
    html.style.setProperty("--cv-caption-inset", maximized && isWindows() ? Math.round(8 * r) / r + "px" : "0px");
  }

  function reportMaxButton() {
    if (!bar) return;
    const height = bar.getBoundingClientRect().height;
    if (height > 0) html.style.setProperty("--cv-caption-height", height + "px");
    const button = bar.querySelector(".cv-caption-max");
    if (!button || !isWindows()) return;
    let box = { x: 0, y: 0, width: 0, height: 0 };
    if (!suppressed && mode === "integrated") {
      const r = button.getBoundingClientRect();
      box = { x: r.left, y: r.top, width: r.width, height: r.height };
    }
    quietly("titlebar_set_max_button", box, null);
  }

  function stopHover() {
    if (hoverTimer) clearInterval(hoverTimer);
    hoverTimer = null;
    const button = bar && bar.querySelector(".cv-caption-max");
    if (button) button.classList.remove("is-hovered");
  }

  function wire() {
    const w = win();
    if (!w) return;
    bar.addEventListener("mousedown", startDrag);
    for (const extra of document.querySelectorAll("[data-cv-caption-drag]"))
      extra.addEventListener("mousedown", startDrag);
    resizeEdges();
    const on = (selector, action) => {
      const button = bar.querySelector(selector);
      if (button) button.addEventListener("click", () => action().catch((e) => console.warn("[titlebar]", e)));
    };
    on(".cv-caption-min", () => w.minimize());
    on(".cv-caption-max", () => w.toggleMaximize());
    on(".cv-caption-close", () => w.close());
    paintMaximized();
    const bridge = desktop();
    const events = bridge && bridge.event;
    if (events && events.listen) {
      events
        .listen("resized", () => {
          paintMaximized();
          reportMaxButton();
        })
        .catch(() => {});
      events.listen("focus", () => html.setAttribute("data-window-active", "true")).catch(() => {});
      events
        .listen("blur", () => {
          html.setAttribute("data-window-active", "false");
          stopHover();
        })
        .catch(() => {});
    }
    root.addEventListener("resize", reportMaxButton);
    reportMaxButton();
    bar.addEventListener("mouseenter", () => {
      const button = bar.querySelector(".cv-caption-max");
      if (!isWindows() || !button || hoverTimer) return;
      hoverTimer = setInterval(async () => {
        const over = (await quietly("titlebar_max_hovered", {}, false)) === true;
        if (hoverTimer) button.classList.toggle("is-hovered", over);
      }, 32);
    });
    bar.addEventListener("mouseleave", stopHover);
  }

  function giveUp(error) {
    mode = "system";
    html.setAttribute("data-titlebar", "system");
    if (bar) for (const group of bar.querySelectorAll(".cv-caption-buttons")) group.remove();
    console.warn("Could not install integrated window controls", error);
  }

  // Keeps the window's own background, seen while it grows, in the page's colour.
  function followBackground() {
    let last = "";
    const send = () => {
      const match = /^rgba?\(([^)]*)\)/.exec(getComputedStyle(document.body).backgroundColor);
      const shown = win();
      if (!match || !shown) return;
      const [red, green, blue] = match[1].split(",").map((n) => Number(n.trim()));
      /** @type {[number, number, number, number]} */
      const colour = [red, green, blue, 255];
      if (colour.join() === last) return;
      last = colour.join();
      shown.setBackgroundColor(...colour).catch(() => {});
    };
    send();
    new MutationObserver(send).observe(html, { attributes: true, attributeFilter: ["class", "data-theme", "style"] });
    if (root.matchMedia) root.matchMedia("(prefers-color-scheme: dark)").addEventListener("change", send);
  }

  async function start() {
    if (installed) return;
    installed = true;
    // Served to a browser there is no window to draw a caption for, nor to ask about.
    const bridge = desktop();
    if (bridge && bridge.loopback) {
      const chooser = document.getElementById("titlebar-mode");
      if (chooser) chooser.hidden = true;
      return;
    }
    const stored = await quietly("get_setting", { key: "titlebar" }, null);
    if (stored === "system" || stored === "integrated") {
      mode = stored;
    } else {
      mode = (await quietly("titlebar_default", {}, false)) === true ? "integrated" : "system";
    }
    html.setAttribute("data-titlebar", mode);
    const chooser = document.getElementById("titlebar-mode");
    if (chooser instanceof HTMLSelectElement) {
      chooser.hidden = !(await available());
      chooser.value = mode;
      chooser.addEventListener("change", () => {
        setMode(chooser.value);
        if (typeof root.showToast === "function") {
          root.showToast("The title bar changes the next time Quillet starts.");
        }
      });
    }
    if (mode !== "integrated") return;
    const answer = await quietly("titlebar_appearance", {}, null);
    if (answer && typeof answer === "object") appearance = Object.assign({}, DEFAULT_APPEARANCE, answer);
    html.setAttribute("data-caption-platform", String(appearance.platform));
    html.setAttribute("data-caption-style", String(appearance.style));
    if (isLinux()) {
      const radius = Number(appearance.cornerRadius);
      const px =
        typeof appearance.cornerRadius === "number" && Number.isFinite(radius)
          ? Math.min(16, Math.max(0, radius))
          : appearance.style === "adwaita"
            ? 12
            : 8;
      html.style.setProperty("--cv-window-radius", px + "px");
    }
    try {
      build();
      wire();
      const bridge = desktop();
      if (!bridge) throw new Error("no desktop bridge");
      await bridge.invoke("titlebar_install", {});
    } catch (error) {
      giveUp(error);
      return;
    }
    root.addEventListener("cv-titlebar-layout", () => root.dispatchEvent(new Event("resize")));
    if (isWindows()) followBackground();
  }

  root.CorvTitlebar = { mode: () => mode, setTitle, suppress, setMode, available };
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", start, { once: true });
  } else {
    start();
  }
})(window);
