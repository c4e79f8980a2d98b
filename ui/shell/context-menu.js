// One right-click menu for every application of the suite. The engine's own menu
// never shows: an application answers a right-click with items for what was
// clicked, a text field it has nothing for gets Cut, Copy, Paste and Select All,
// and anywhere else nothing opens. Publishes `ContextMenu`.
(function (root) {
  "use strict";

  const GAP = 4;
  const TEXT_TYPES = ["text", "search", "email", "url", "tel", "password", "number"];

  let openState = null; // {stack, returnFocus, touch, width, listeners}
  let keptRange = null;
  let offers = 0;

  function isMac() {
    const nav = /** @type {Partial<Navigator>} */ (root.navigator || {});
    const platform = (nav.userAgentData && nav.userAgentData.platform) || nav.platform || "";
    return /mac/i.test(String(platform));
  }

  function shortcut(keys, mac) {
    if (!keys) return "";
    const onMac = mac === undefined ? isMac() : Boolean(mac);
    if (!onMac) return String(keys).replace(/\bMod\b/g, "Ctrl");
    const glyphs = { Mod: "\u2318", Shift: "\u21E7", Alt: "\u2325", Ctrl: "\u2303", Delete: "\u232B" };
    return String(keys)
      .split("+")
      .map((part) => glyphs[part] || part)
      .join("");
  }

  function place(x, y, w, h, vw, vh, beside) {
    let left;
    let top;
    if (beside) {
      left = beside.right - 2;
      if (left + w > vw - GAP) left = beside.left - w + 2;
      top = beside.top - GAP;
    } else {
      left = x;
      top = y;
      if (left + w > vw - GAP) left = x - w;
      if (top + h > vh - GAP) top = y - h;
    }
    left = Math.max(GAP, Math.min(left, vw - w - GAP));
    top = Math.max(GAP, Math.min(top, vh - h - GAP));
    return { left: Math.round(left), top: Math.round(top) };
  }

  const usable = (entry) => entry && !entry.separator;
  const enabled = (entry) => usable(entry) && !entry.item.disabled;

  function step(entries, from, delta) {
    const n = entries.length;
    if (n === 0 || !entries.some(usable)) return -1;
    let at = from;
    if (at < 0 || at >= n) at = delta > 0 ? -1 : n;
    for (let i = 0; i < n; i++) {
      at = (((at + delta) % n) + n) % n;
      if (usable(entries[at])) return at;
    }
    return -1;
  }

  function firstUsable(entries) {
    const index = entries.findIndex(enabled);
    return index >= 0 ? index : entries.findIndex(usable);
  }

  // ---- Drawing ---------------------------------------------------------------

  function iconMarkup(name) {
    const icons = root.ShellIcons && root.ShellIcons.ICONS;
    return (icons && name && icons[name]) || "";
  }

  function build(items, depth, label) {
    const menu = document.createElement("div");
    menu.className = "context-menu";
    menu.setAttribute("role", "menu");
    if (label) menu.setAttribute("aria-label", label);
    menu.dataset.depth = String(depth);
    const entries = [];
    for (const item of items || []) {
      if (!item) continue;
      if (item.separator) {
        if (entries.length === 0 || entries[entries.length - 1].separator) continue;
        const line = document.createElement("div");
        line.className = "context-menu-separator";
        line.setAttribute("role", "separator");
        entries.push({ separator: true, element: line });
        continue;
      }
      entries.push({ item, element: itemElement(item) });
    }
    while (entries.length && entries[entries.length - 1].separator) entries.pop();
    for (const entry of entries) menu.append(entry.element);
    return { menu, entries, focused: -1, depth, parent: null };
  }

  function itemElement(item) {
    const button = document.createElement("button");
    button.type = "button";
    button.tabIndex = -1;
    button.className = "context-menu-item" + (item.danger ? " danger" : "");
    const checkable = typeof item.checked === "boolean";
    button.setAttribute("role", checkable ? "menuitemcheckbox" : "menuitem");
    if (checkable) button.setAttribute("aria-checked", String(item.checked));
    if (item.submenu) {
      button.setAttribute("aria-haspopup", "menu");
      button.setAttribute("aria-expanded", "false");
    }
    if (item.disabled) {
      button.setAttribute("aria-disabled", "true");
      if (typeof item.disabled === "string") {
        button.title = item.disabled;
        button.setAttribute("aria-description", item.disabled);
      }
    }
    const icon = document.createElement("span");
    icon.className = "context-menu-icon";
    icon.setAttribute("aria-hidden", "true");
    if (item.swatch) {
      const dot = document.createElement("span");
      dot.className = "context-menu-swatch";
      dot.style.background = item.swatch;
      icon.append(dot);
    } else {
      // Only the icon set's own markup is ever put in as markup.
      icon.innerHTML = iconMarkup(item.checked === true ? "check" : item.icon);
    }
    const text = document.createElement("span");
    text.className = "context-menu-label";
    text.textContent = item.label === undefined ? "" : String(item.label);
    const side = document.createElement("span");
    side.setAttribute("aria-hidden", "true");
    if (item.submenu) {
      side.className = "context-menu-arrow";
      side.textContent = "\u203A";
    } else {
      side.className = "context-menu-shortcut";
      if (item.shortcut) side.textContent = shortcut(item.shortcut);
      else if (item.swatch && item.checked === true) side.textContent = "\u2713";
    }
    if (item.shortcut && !item.submenu) {
      button.setAttribute("aria-keyshortcuts", String(item.shortcut).replace(/\bMod\b/g, isMac() ? "Meta" : "Control"));
    }
    button.append(icon, text, side);
    return button;
  }

  // ---- Open menus ------------------------------------------------------------

  function viewport() {
    const rootElement = document.documentElement;
    return {
      vw: (rootElement && rootElement.clientWidth) || root.innerWidth,
      vh: (rootElement && rootElement.clientHeight) || root.innerHeight,
    };
  }

  function position(level, x, y, beside) {
    const { vw, vh } = viewport();
    const rect = level.menu.getBoundingClientRect();
    const at = place(x, y, rect.width, rect.height, vw, vh, beside);
    level.menu.style.left = at.left + "px";
    level.menu.style.top = at.top + "px";
  }

  function focusEntry(level, index, byKey) {
    if (index < 0 || !level.entries[index] || level.entries[index].separator) return;
    level.focused = index;
    for (const entry of level.entries) entry.element.classList.remove("keyboard");
    const element = level.entries[index].element;
    if (byKey) element.classList.add("keyboard");
    element.focus({ preventScroll: true });
  }

  function closeFrom(depth) {
    if (!openState) return;
    while (openState.stack.length > depth) {
      const level = openState.stack.pop();
      level.menu.remove();
      if (level.parent) level.parent.setAttribute("aria-expanded", "false");
    }
  }

  function openSubmenu(level, index, focus) {
    const entry = level.entries[index];
    if (!entry || entry.separator || entry.item.disabled || !entry.item.submenu) return;
    const next = openState.stack[level.depth + 1];
    if (next && next.parent === entry.element) {
      if (focus) focusEntry(next, firstUsable(next.entries), true);
      return;
    }
    closeFrom(level.depth + 1);
    const sub = build(entry.item.submenu, level.depth + 1, entry.item.label);
    if (sub.entries.length === 0) return;
    sub.parent = entry.element;
    wireLevel(sub);
    document.body.append(sub.menu);
    openState.stack.push(sub);
    position(sub, 0, 0, entry.element.getBoundingClientRect());
    entry.element.setAttribute("aria-expanded", "true");
    if (focus) focusEntry(sub, firstUsable(sub.entries), true);
  }

  function choose(level, index) {
    const entry = level.entries[index];
    if (!entry || entry.separator || entry.item.disabled) return;
    if (entry.item.submenu) {
      openSubmenu(level, index, true);
      return;
    }
    close(true);
    if (typeof entry.item.action === "function") entry.item.action();
  }

  function onKey(level, event) {
    const entries = level.entries;
    let handled = true;
    const key = event.key;
    if (key === "ArrowDown") focusEntry(level, step(entries, level.focused, 1), true);
    else if (key === "ArrowUp") focusEntry(level, step(entries, level.focused, -1), true);
    else if (key === "Home") focusEntry(level, step(entries, -1, 1), true);
    else if (key === "End") focusEntry(level, step(entries, entries.length, -1), true);
    else if (key === "Enter" || key === " ") choose(level, level.focused);
    else if (key === "ArrowRight") openSubmenu(level, level.focused, true);
    else if (key === "ArrowLeft" || key === "Escape") {
      if (level.depth > 0) {
        const parent = openState.stack[level.depth - 1];
        closeFrom(level.depth);
        focusEntry(parent, parent.focused, true);
      } else if (key === "Escape") {
        close(true);
      }
    } else if (key === "Tab" || event.keyCode === 9) close(true);
    else if (key && key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey) {
      const wanted = key.toLowerCase();
      const n = entries.length;
      let found = -1;
      for (let i = 1; i <= n; i++) {
        const at = ((((level.focused < 0 ? -1 : level.focused) + i) % n) + n) % n;
        const entry = entries[at];
        if (
          usable(entry) &&
          String(entry.item.label || "")
            .toLowerCase()
            .startsWith(wanted)
        ) {
          found = at;
          break;
        }
      }
      if (found >= 0) focusEntry(level, found, true);
    } else handled = false;
    if (handled) {
      event.preventDefault();
      event.stopPropagation();
    }
  }

  function wireLevel(level) {
    level.menu.addEventListener("keydown", (event) => onKey(level, event));
    level.entries.forEach((entry, index) => {
      if (entry.separator) return;
      entry.element.addEventListener("click", (event) => {
        event.preventDefault();
        choose(level, index);
      });
      entry.element.addEventListener("pointerenter", () => {
        focusEntry(level, index, false);
        if (entry.item.submenu && !entry.item.disabled) openSubmenu(level, index, false);
        else closeFrom(level.depth + 1);
      });
    });
  }

  function insideMenus(target) {
    return Boolean(openState) && openState.stack.some((level) => level.menu.contains(target));
  }

  function open(items, options) {
    const opts = options || {};
    close(false);
    const level = build(items, 0, opts.label);
    if (level.entries.length === 0) return null;
    const returnFocus = opts.returnFocus !== undefined ? opts.returnFocus : document.activeElement;
    wireLevel(level);
    document.body.append(level.menu);
    const touch = Boolean(opts.touch);
    const openedAt = Date.now();
    const listeners = {
      press: (event) => {
        if (!insideMenus(event.target)) close(false);
      },
      scroll: (event) => {
        if (touch || insideMenus(event.target)) return;
        close(false);
      },
      resize: () => {
        if (touch && root.innerWidth === openState.width) return;
        close(false);
      },
      blur: () => {
        if (touch && Date.now() - openedAt < 2000) return;
        close(false);
      },
    };
    openState = { stack: [level], returnFocus, touch, width: root.innerWidth, listeners };
    position(level, opts.x || 0, opts.y || 0, null);
    focusEntry(level, firstUsable(level.entries), true);
    document.addEventListener("pointerdown", listeners.press, true);
    document.addEventListener("scroll", listeners.scroll, true);
    root.addEventListener("resize", listeners.resize);
    root.addEventListener("blur", listeners.blur);
    return level.menu;
  }

  function close(restore) {
    if (!openState) return;
    const state = openState;
    closeFrom(0);
    openState = null;
    document.removeEventListener("pointerdown", state.listeners.press, true);
    document.removeEventListener("scroll", state.listeners.scroll, true);
    root.removeEventListener("resize", state.listeners.resize);
    root.removeEventListener("blur", state.listeners.blur);
    const back = state.returnFocus;
    if (restore && back && back.isConnected && typeof back.focus === "function") back.focus({ preventScroll: true });
  }

  const isOpen = () => Boolean(openState);

  // ---- Text fields -----------------------------------------------------------

  function editableFrom(target) {
    let node = target;
    if (node && node.nodeType === 3) node = node.parentElement;
    if (!node || typeof node.closest !== "function") return null;
    const field = node.closest("input, textarea");
    if (field) {
      if (field.tagName === "TEXTAREA") return field;
      const type = String(field.getAttribute("type") || "text").toLowerCase();
      return TEXT_TYPES.includes(type) ? field : null;
    }
    const area = node.closest("[contenteditable]");
    return area && area.isContentEditable ? area : null;
  }

  function textState(field, doc) {
    const d = doc || document;
    if (field.tagName === "INPUT" || field.tagName === "TEXTAREA") {
      let selected;
      try {
        selected = field.selectionStart !== field.selectionEnd;
      } catch (_) {
        selected = false;
      }
      return {
        writable: !field.disabled && !field.readOnly,
        selected,
        secret: String(field.type).toLowerCase() === "password",
      };
    }
    const selection = d.getSelection && d.getSelection();
    const selected = Boolean(
      selection &&
      selection.rangeCount > 0 &&
      !selection.isCollapsed &&
      field.contains(selection.getRangeAt(0).startContainer),
    );
    return { writable: Boolean(field.isContentEditable), selected, secret: false };
  }

  function announce(text) {
    let live = document.getElementById("context-menu-live");
    if (!live) {
      live = document.createElement("div");
      live.id = "context-menu-live";
      live.className = "context-menu-live";
      live.setAttribute("role", "status");
      live.setAttribute("aria-live", "polite");
      document.body.append(live);
    }
    live.textContent = text;
  }

  function refocus(field, doc) {
    field.focus();
    if (field.tagName !== "INPUT" && field.tagName !== "TEXTAREA" && keptRange) {
      const selection = (doc || document).getSelection();
      selection.removeAllRanges();
      selection.addRange(keptRange);
    }
  }

  function selectedText(field, doc) {
    if (field.tagName === "INPUT" || field.tagName === "TEXTAREA") {
      return field.value.slice(field.selectionStart, field.selectionEnd);
    }
    return String((doc || document).getSelection());
  }

  function replaceSelection(field, text, doc) {
    if (field.tagName === "INPUT" || field.tagName === "TEXTAREA") {
      const start = field.selectionStart;
      field.setRangeText(text, start, field.selectionEnd, "end");
      field.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertFromPaste", data: text }));
      return;
    }
    (doc || document).execCommand("insertText", false, text);
  }

  function textItems(field, doc) {
    const d = doc || document;
    const s = textState(field, d);
    const clip = root.navigator && root.navigator.clipboard;
    const copyOut = (cut) => {
      refocus(field, d);
      let done;
      try {
        done = d.execCommand(cut ? "cut" : "copy");
      } catch (_) {
        done = false;
      }
      if (done) return;
      const text = selectedText(field, d);
      if (!clip || typeof clip.writeText !== "function") return;
      clip.writeText(text).then(
        () => {
          if (cut) replaceSelection(field, "", d);
        },
        () => {},
      );
    };
    const paste = async () => {
      refocus(field, d);
      try {
        if (clip && typeof clip.readText === "function") {
          const text = await clip.readText();
          refocus(field, d);
          replaceSelection(field, text, d);
          return;
        }
      } catch (_) {
        /* falls through to the paste command */
      }
      let done;
      try {
        done = d.execCommand("paste");
      } catch (_) {
        done = false;
      }
      if (!done) announce("This window cannot read the clipboard. Paste with " + shortcut("Mod+V") + ".");
    };
    const selectAll = () => {
      field.focus();
      if (field.tagName === "INPUT" || field.tagName === "TEXTAREA") {
        field.select();
        return;
      }
      const range = d.createRange();
      range.selectNodeContents(field);
      const selection = d.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
    };
    const noEdit = "This field cannot be edited.";
    const secret = "A password is not copied out of its field.";
    return [
      {
        label: "Cut",
        icon: "cut",
        shortcut: "Mod+X",
        action: () => copyOut(true),
        disabled: !s.writable ? noEdit : s.secret ? secret : !s.selected ? "Select some text to cut it." : false,
      },
      {
        label: "Copy",
        icon: "copy",
        shortcut: "Mod+C",
        action: () => copyOut(false),
        disabled: s.secret ? secret : !s.selected ? "Select some text to copy it." : false,
      },
      { label: "Paste", icon: "paste", shortcut: "Mod+V", action: paste, disabled: !s.writable ? noEdit : false },
      { separator: true },
      { label: "Select All", icon: "selectAll", shortcut: "Mod+A", action: selectAll, disabled: false },
    ];
  }

  // ---- Taking over right-clicks ----------------------------------------------

  function install(options) {
    const opts = options || {};
    const doc = opts.doc || document;
    const frame = opts.frame || null;

    function toTop(x, y) {
      if (!frame) return { x, y };
      const rect = frame.getBoundingClientRect();
      const sx = frame.clientWidth ? rect.width / frame.clientWidth : 1;
      const sy = frame.clientHeight ? rect.height / frame.clientHeight : 1;
      return { x: rect.left + x * sx, y: rect.top + y * sy };
    }

    function offer(event, target, x, y) {
      const ticket = ++offers;
      const field = editableFrom(target);
      const selection = doc.getSelection && doc.getSelection();
      const range = selection && selection.rangeCount > 0 ? selection.getRangeAt(0).cloneRange() : null;
      const returnFocus = doc.activeElement;
      const touch =
        event.pointerType === "touch" || Boolean(event.sourceCapabilities && event.sourceCapabilities.firesTouchEvents);
      const at = toTop(x, y);
      const show = (items) => {
        if (ticket !== offers) return;
        let list = Array.isArray(items) && items.length > 0 ? items : null;
        if (!list && field) list = textItems(field, doc);
        if (!list) return;
        keptRange = range;
        open(list, { x: at.x, y: at.y, label: opts.label, returnFocus, touch });
      };
      let answer;
      try {
        answer = typeof opts.provide === "function" ? opts.provide(event, target) : null;
      } catch (_) {
        answer = null;
      }
      if (answer && typeof answer.then === "function") answer.then(show, () => show(null));
      else show(answer);
    }

    const onContext = (event) => {
      if (event.defaultPrevented) return;
      event.preventDefault();
      offer(event, event.target, event.clientX, event.clientY);
    };
    const onKeyDown = (event) => {
      if (!((event.key === "F10" && event.shiftKey) || event.key === "ContextMenu")) return;
      event.preventDefault();
      const target = doc.activeElement && doc.activeElement !== doc.documentElement ? doc.activeElement : doc.body;
      const rect = target.getBoundingClientRect();
      offer(event, target, rect.left + Math.min(24, rect.width / 2), rect.top + Math.min(rect.height, 24));
    };
    doc.addEventListener("contextmenu", onContext);
    doc.addEventListener("keydown", onKeyDown);
    return () => {
      doc.removeEventListener("contextmenu", onContext);
      doc.removeEventListener("keydown", onKeyDown);
    };
  }

  root.ContextMenu = Object.freeze({
    GAP,
    open,
    close,
    isOpen,
    install,
    place,
    step,
    firstUsable,
    shortcut,
    textItems,
    textState,
    editableFrom,
  });
})(window);
