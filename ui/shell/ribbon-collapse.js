// Folding the ribbon down to its tab strip (Ctrl+F1, a double click on a tab, or
// the toggle in the panel's corner). Collapsed, a tab drops its panel over the
// document as an overlay, so the document never moves. The choice is remembered.
(function (root) {
  "use strict";

  const made = new WeakMap(); // ribbon -> its controls
  const CHOICE_ONLY =
    "summary, select, textarea, " +
    "input:not([type=checkbox]):not([type=radio]):not([type=button]):not([type=submit]), " +
    "[aria-haspopup]:not([aria-haspopup=false]), [data-keep-ribbon]";
  const COMMAND = "button, [role=button], label, input, a, .ribbon-btn";
  const POPPED =
    "details[open], .ribbon-gallery:not(.hidden), " + "[aria-haspopup]:not([aria-haspopup=false])[aria-expanded=true]";
  const FOCUSABLE = "button, a[href], input, select, textarea, summary, [tabindex]";

  const find = (value, scope, fallback) =>
    value instanceof Element ? value : (scope || document).querySelector(value || fallback);

  function icon(className, path, width, extra) {
    return (
      '<svg class="' +
      className +
      '" viewBox="0 0 16 16" width="16" height="16" fill="none" ' +
      'stroke="currentColor" stroke-width="' +
      width +
      '" ' +
      extra +
      ' aria-hidden="true">' +
      '<path d="' +
      path +
      '"/></svg>'
    );
  }

  function readStored(key, fallback) {
    if (!key) return fallback;
    try {
      const value = localStorage.getItem(key);
      if (value === "1") return true;
      if (value === "0") return false;
    } catch (_) {
      // Storage refused: as if nothing were stored.
    }
    return fallback;
  }

  function init(options) {
    const opts = options || {};
    const ribbon = find(opts.ribbon, document, ".ribbon");
    if (!ribbon) return null;
    if (made.has(ribbon)) return made.get(ribbon);
    const tabs = find(opts.tabs, ribbon, ".ribbon-tabs");
    const content = find(opts.content, ribbon, ".ribbon-content");
    if (!tabs || !content) return null;
    if (!content.id) content.id = "ribbon-content";
    const destination = opts.destination || '[data-destination], [data-tab="file"]';
    const storageKey = opts.storageKey || null;

    let collapsed = readStored(storageKey, Boolean(opts.collapsed));
    let open = false;
    let returnTo = null;

    const toggleButton = document.createElement("button");
    toggleButton.type = "button";
    toggleButton.className = "ribbon-collapse-btn";
    toggleButton.setAttribute("aria-controls", content.id);
    toggleButton.innerHTML =
      icon("rc-up", "M3.5 10.5 8 6l4.5 4.5", "1.6", 'stroke-linecap="round" stroke-linejoin="round"') +
      icon(
        "rc-pin",
        "M9.8 1.8 14.2 6.2l-1.3.4-2.2 2.2.3 3-.9.9-2.6-2.6-3.7 3.7-.7-.7 3.7-3.7L3.2 6.8l.9-.9 3 .3 2.2-2.2z",
        "1.2",
        'stroke-linejoin="round"',
      );
    content.append(toggleButton);

    function paint() {
      ribbon.classList.toggle("is-collapsed", collapsed);
      ribbon.classList.toggle("is-open", collapsed && open);
      toggleButton.setAttribute("aria-expanded", collapsed ? "false" : "true");
      toggleButton.setAttribute("aria-label", collapsed ? "Expand the ribbon" : "Collapse the ribbon");
      toggleButton.title = (collapsed ? "Keep the ribbon open" : "Collapse the ribbon") + " (Ctrl+F1)";
      const hidden = collapsed && !open;
      content.setAttribute("aria-hidden", hidden ? "true" : "false");
      content.inert = hidden;
    }

    function announce() {
      paint();
      if (typeof opts.onChange === "function") opts.onChange({ collapsed, open: collapsed && open });
      if (root.RibbonFit && typeof root.RibbonFit.relayout === "function") root.RibbonFit.relayout();
    }

    function activeTab() {
      return tabs.querySelector(".ribbon-tab.active, [aria-selected=true]");
    }

    function openOverlay(fromKeyboard) {
      if (!collapsed) return;
      if (!open) {
        const focused = document.activeElement;
        if (focused && focused !== document.body && !ribbon.contains(focused)) returnTo = focused;
        open = true;
        announce();
      }
      if (fromKeyboard) {
        const panel = content.querySelector(".ribbon-panel.active") || content;
        const first = Array.from(panel.querySelectorAll(FOCUSABLE)).find(
          (el) =>
            !el.disabled &&
            el.tabIndex >= 0 &&
            el.getClientRects().length > 0 &&
            getComputedStyle(el).visibility !== "hidden",
        );
        if (first) first.focus();
      }
    }

    function closeOverlay(giveFocusBack) {
      if (!open) return;
      const focused = document.activeElement;
      const inside = focused && ribbon.contains(focused) && focused !== toggleButton;
      for (const details of content.querySelectorAll("details[open]")) details.open = false;
      open = false;
      announce();
      if (giveFocusBack !== false && inside) {
        const back = returnTo && returnTo.isConnected ? returnTo : activeTab();
        if (back) back.focus();
      }
      returnTo = null;
    }

    function setCollapsed(next) {
      if (next === collapsed) return;
      const hadFocus = document.activeElement === toggleButton;
      closeOverlay(true);
      collapsed = next;
      open = false;
      if (storageKey) {
        try {
          localStorage.setItem(storageKey, collapsed ? "1" : "0");
        } catch (_) {
          // Not remembered; the ribbon still folds.
        }
      }
      announce();
      if (collapsed && hadFocus) {
        const tab = activeTab();
        if (tab) tab.focus();
      }
    }

    const controls = {
      toggle: () => setCollapsed(!collapsed),
      collapse: () => setCollapsed(true),
      expand: () => setCollapsed(false),
      open: () => openOverlay(false),
      close: () => closeOverlay(true),
      isCollapsed: () => collapsed,
      isOpen: () => collapsed && open,
      handleKey,
    };

    function handleKey(event) {
      if (event.key === "F1" && event.ctrlKey && !event.altKey && !event.shiftKey && !event.metaKey) {
        event.preventDefault();
        controls.toggle();
        return true;
      }
      // A dialog drawn over the page owns Escape while it is open.
      if (event.key === "Escape" && collapsed && open && !document.querySelector("dialog[open]")) {
        const inner = Array.from(content.querySelectorAll("details[open]")).find(
          (d) => !d.querySelector("details[open]"),
        );
        if (inner) {
          inner.open = false;
          const summary = inner.querySelector(":scope > summary");
          if (summary) summary.focus();
        } else {
          closeOverlay(true);
        }
        event.preventDefault();
        event.stopImmediatePropagation();
        return true;
      }
      return false;
    }

    toggleButton.addEventListener("click", () => controls.toggle());

    let wasShown = false;
    tabs.addEventListener(
      "click",
      (event) => {
        const tab = event.target instanceof Element && event.target.closest(".ribbon-tab");
        wasShown = Boolean(tab) && tab === activeTab();
      },
      true,
    );
    tabs.addEventListener("click", (event) => {
      const tab = event.target instanceof Element && event.target.closest(".ribbon-tab");
      if (!tab || !collapsed) return;
      if (tab.matches(destination)) {
        closeOverlay(false);
      } else if (open && wasShown) {
        closeOverlay(true);
      } else {
        openOverlay(event.detail === 0);
      }
    });
    tabs.addEventListener("dblclick", (event) => {
      const tab = event.target instanceof Element && event.target.closest(".ribbon-tab");
      if (tab && !tab.matches(destination)) controls.toggle();
    });

    content.addEventListener("click", (event) => {
      if (!collapsed || !open || !(event.target instanceof Element)) return;
      const command = event.target.closest(COMMAND);
      if (!command || !content.contains(command) || command === toggleButton) return;
      if (command.matches(CHOICE_ONLY) || command.closest(CHOICE_ONLY)) return;
      setTimeout(() => {
        if (!open) return;
        const details = command.closest("details");
        if (details) details.open = false;
        if (!content.querySelector(POPPED)) closeOverlay(true);
      }, 0);
    });
    content.addEventListener("change", (event) => {
      const target = event.target;
      if (!collapsed || !open || !(target instanceof Element)) return;
      if (!target.matches("select, input[type=color]")) return;
      setTimeout(() => closeOverlay(true), 0);
    });
    const keep = opts.keep || null;
    document.addEventListener(
      "pointerdown",
      (event) => {
        if (!open || !(event.target instanceof Element)) return;
        if (ribbon.contains(event.target) || (keep && event.target.closest(keep))) return;
        closeOverlay(false);
      },
      true,
    );
    window.addEventListener("blur", () => {
      if (open && document.activeElement && document.activeElement.tagName === "IFRAME") closeOverlay(false);
    });
    document.addEventListener(
      "keydown",
      (event) => {
        handleKey(event);
      },
      true,
    );

    paint();
    made.set(ribbon, controls);
    return controls;
  }

  root.CorvRibbonCollapse = { init };
})(window);
