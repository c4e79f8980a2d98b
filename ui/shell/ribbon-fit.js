// Fits every ribbon panel to the window's width: controls leave their group one at
// a time, spread evenly across the groups, for the group's More menu, and come back
// as the window widens. Controls are moved, never copied, so each keeps its id and
// its handlers at every width.
(function (root) {
  "use strict";

  const records = new WeakMap(); // group -> its fitting record
  let running = false;
  let frame = 0;

  const shedNumber = (element) => Number(element.getAttribute("data-shed")) || 0;
  const displayed = (element) => element.getClientRects().length > 0;
  const fits = (panel) => panel.scrollWidth <= panel.clientWidth;

  function menuOf(group) {
    return group.querySelector(".group-more [data-more-menu]");
  }

  function moreOf(group) {
    return group.querySelector(".group-more");
  }

  function sheddable(group) {
    const menu = menuOf(group);
    return Array.from(group.querySelectorAll("[data-shed]")).filter((el) => !(menu && menu.contains(el)));
  }

  function readRecord(group) {
    const found = sheddable(group);
    const items = found.map((element, order) => ({
      element,
      order,
      parent: element.parentNode,
      next: element.nextSibling,
      index: Array.prototype.indexOf.call(element.parentNode.childNodes, element),
    }));
    items.sort((a, b) => shedNumber(a.element) - shedNumber(b.element) || a.order - b.order);
    const floor = Math.max(1, Number(group.getAttribute("data-floor")) || 1);
    return { items, floor, shed: [], queue: [], count: group.querySelectorAll("[data-shed]").length };
  }

  function restore(record) {
    const back = record.shed.slice().sort((a, b) => b.index - a.index);
    for (const item of back) {
      if (item.next && item.next.parentNode === item.parent) {
        item.parent.insertBefore(item.element, item.next);
      } else {
        item.parent.appendChild(item.element);
      }
    }
    record.shed = [];
  }

  function recordOf(group) {
    let record = records.get(group);
    if (record) {
      restore(record);
      if (record.count === group.querySelectorAll("[data-shed]").length) return record;
    }
    record = readRecord(group);
    records.set(group, record);
    return record;
  }

  function syncRows(group) {
    for (const row of group.querySelectorAll(".ribbon-row")) {
      const menu = menuOf(group);
      if (menu && menu.contains(row)) continue;
      row.hidden = row.children.length === 0;
    }
  }

  function shedBox(menu) {
    let box = menu.querySelector(":scope > .more-shed");
    if (!box) {
      box = document.createElement("div");
      box.className = "more-shed";
      menu.insertBefore(box, menu.firstChild);
    }
    return box;
  }

  function syncMore(group, record) {
    const more = moreOf(group);
    if (!more) return;
    const nothingShed = record.shed.length === 0;
    if (!more.hasAttribute("data-permanent")) {
      more.hidden = nothingShed;
      if (nothingShed) more.open = false;
    }
    const emptied = record.queue.length > 0 && record.queue.every((item) => record.shed.includes(item));
    more.classList.toggle("collapsed", emptied);
    const label = group.querySelector(".ribbon-group-label");
    if (label) label.hidden = emptied;
    const summary = more.querySelector(":scope > summary");
    if (!summary) return;
    const text = (label && label.textContent.trim()) || "More";
    let name = summary.querySelector(".more-name");
    if (emptied) {
      if (!name) {
        name = document.createElement("span");
        name.className = "more-name";
        summary.append(name);
      }
      name.textContent = text;
      summary.title = text;
    } else if (name) {
      const shown = name.textContent;
      name.remove();
      if (summary.title === shown) summary.removeAttribute("title");
      if (summary.dataset.moreTitle === shown) delete summary.dataset.moreTitle;
    }
  }

  // Right-aligned to its button, never past the window's edges.
  function place(more) {
    const menu = more.querySelector("[data-more-menu]");
    if (!menu) return;
    menu.style.left = "";
    menu.style.right = "";
    const anchor = more.getBoundingClientRect();
    const width = menu.getBoundingClientRect().width;
    const margin = 8;
    const highest = Math.max(margin, window.innerWidth - width - margin);
    const left = Math.min(Math.max(anchor.right - width, margin), highest);
    menu.style.right = "auto";
    menu.style.left = left - anchor.left + "px";
  }

  function fitPanel(panel) {
    panel.classList.remove("ribbon-overflowing");
    const groups = Array.from(panel.querySelectorAll(".ribbon-group"));
    const wasOpen = groups.map((group) => moreOf(group)).filter((more) => more && more.open);
    const entries = groups.map((group) => {
      const record = recordOf(group);
      syncRows(group);
      record.queue = record.items.filter((item) => displayed(item.element));
      syncMore(group, record);
      return { group, record, menu: menuOf(group) };
    });
    if (!fits(panel)) {
      const cap = entries.reduce((sum, entry) => sum + entry.record.queue.length, 0) + 1;
      let fitted = false;
      for (const keepFloors of [true, false]) {
        for (let round = 0; round < cap && !fitted; round++) {
          let moved = false;
          for (const { group, record, menu } of entries) {
            const limit = record.queue.length - (keepFloors ? record.floor : 0);
            if (!menu || record.shed.length >= limit) continue;
            const item = record.queue[record.shed.length];
            shedBox(menu).append(item.element);
            record.shed.push(item);
            syncMore(group, record);
            syncRows(group);
            moved = true;
            if (fits(panel)) {
              fitted = true;
              break;
            }
          }
          if (!moved) break;
        }
        if (fitted) break;
      }
    }
    for (const more of wasOpen) {
      if (!more.hidden && displayed(more)) {
        more.open = true;
        place(more);
      }
    }
    panel.classList.toggle("ribbon-overflowing", !fits(panel));
  }

  function layout() {
    if (running) return;
    running = true;
    try {
      for (const panel of document.querySelectorAll(".ribbon-panel")) fitPanel(panel);
      settleTitles();
    } finally {
      running = false;
    }
  }

  function relayout() {
    if (running || frame) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      layout();
    });
  }

  function mores() {
    return Array.from(
      document.querySelectorAll("details.group-more"),
      (more) => /** @type {HTMLDetailsElement} */ (more),
    );
  }

  function closeOthers(keep) {
    for (const more of mores()) {
      if (more !== keep && more.open && !(keep && more.contains(keep))) more.open = false;
    }
  }

  // The innermost open More, or open details inside one, that holds no other open one.
  function innermostOpen() {
    /** @type {HTMLDetailsElement[]} */
    const open = [];
    for (const more of mores()) {
      if (!more.open) continue;
      open.push(more);
      for (const inner of more.querySelectorAll("details[open]")) open.push(/** @type {HTMLDetailsElement} */ (inner));
    }
    return open.find((el) => !open.some((other) => other !== el && el.contains(other))) || null;
  }

  // A desktop web view draws its own tooltips over the page, so over an open menu
  // they hide the items beside the pointer. While a More menu is open its titles
  // wait in data-more-title; its items show their words anyway. A layout can move
  // items in or out of an open menu and give its button a title, and a title set
  // while one waited aside is the newer one, so every title is settled afresh.
  function settleTitles() {
    for (const element of document.querySelectorAll("[data-more-title]")) {
      if (element.closest("details.group-more[open]")) continue;
      if (!element.hasAttribute("title")) element.setAttribute("title", element.dataset.moreTitle || "");
      delete element.dataset.moreTitle;
    }
    for (const more of mores()) {
      if (!more.open) continue;
      for (const element of more.querySelectorAll("[title]")) {
        element.dataset.moreTitle = element.getAttribute("title") || "";
        element.removeAttribute("title");
      }
    }
  }

  function wireMores() {
    document.addEventListener(
      "toggle",
      (event) => {
        const more = event.target;
        if (!(more instanceof HTMLDetailsElement) || !more.classList.contains("group-more")) return;
        settleTitles();
        if (!more.open) return;
        closeOthers(more);
        place(more);
      },
      true,
    );
    document.addEventListener("click", (event) => {
      for (const more of mores()) {
        if (more.open && !more.contains(/** @type {Node} */ (event.target))) more.open = false;
      }
    });
    window.addEventListener("blur", () => {
      if (document.activeElement && document.activeElement.tagName === "IFRAME") {
        for (const more of mores()) more.open = false;
      }
    });
    document.addEventListener(
      "keydown",
      (event) => {
        // A dialog drawn over the page owns Escape while it is open.
        if (event.key !== "Escape" || event.isComposing || document.querySelector("dialog[open]")) return;
        const target = innermostOpen();
        if (!target) return;
        // Closed after the page's own handlers have seen the key, unless one took it.
        window.addEventListener(
          "keydown",
          (late) => {
            if (late !== event || !target.open || event.defaultPrevented) return;
            target.open = false;
            const summary = target.querySelector(":scope > summary");
            if (summary) summary.focus();
            event.preventDefault();
          },
          { once: true },
        );
      },
      true,
    );
  }

  function start() {
    const content = document.querySelector(".ribbon-content");
    if (!content) return;
    wireMores();
    layout();
    if (window.ResizeObserver) {
      new ResizeObserver(relayout).observe(content);
    } else {
      window.addEventListener("resize", relayout);
    }
    document.addEventListener("click", (event) => {
      if (event.target instanceof Element && event.target.closest(".ribbon-tab")) relayout();
    });
    if (document.fonts && document.fonts.ready) document.fonts.ready.then(relayout);
  }

  root.RibbonFit = { relayout, layout };
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", start, { once: true });
  } else {
    start();
  }
})(window);
