// The page's right-click menus: a grid cell, a column heading and a document tab
// naming a table each get the registry's commands for what is under the pointer;
// anywhere else no menu of ours opens. Publishes `QuilletPageMenu`.
(function (root) {
  "use strict";

  const { $ } = root.QuilletCommon;
  // Commands with a small handler of their own, since their tile does not know
  // which column the pointer was on.
  const OWN = ["filter", "sort", "clear-filter", "columns", "triggers"];

  /** @type {Spine} */
  let page = /** @type {any} */ (null); // the controller's spine, given by attach before anything runs

  function say(text, problem) {
    page.say(text, problem);
  }

  async function copyText(text) {
    const clip = root.navigator && root.navigator.clipboard;
    try {
      if (!clip || typeof clip.writeText !== "function") throw new Error("no clipboard");
      await clip.writeText(text);
      say("Copied.");
      return;
    } catch (_) {
      /* falls back to the document's copy command */
    }
    const box = document.createElement("textarea");
    box.value = text;
    box.setAttribute("readonly", "");
    box.style.position = "fixed";
    box.style.opacity = "0";
    document.body.append(box);
    box.select();
    let done;
    try {
      done = document.execCommand("copy");
    } catch (_) {
      done = false;
    }
    box.remove();
    if (done) say("Copied.");
    else say("The clipboard refused the copy.", true);
  }

  const registry = () => root.QuilletCommands.COMMANDS;
  const commandOf = (id) => registry().find((c) => c.id === id);

  function act(column, extra) {
    const s = page.state;
    return Object.assign(
      {
        run(id) {
          if (id === "filter") page.showFilter(column);
          else if (id === "sort") {
            const first = page.chosenColumns()[0];
            const name = column || (first && first.name);
            if (!name) return;
            const ascending = s.order && s.order.column === name && !s.order.descending;
            page.sortBy(name, Boolean(ascending));
          } else if (id === "clear-filter") $("filter-off").click();
          else if (id === "columns") page.showProp("columns");
          else if (id === "triggers") page.showProp("indexes");
          else {
            // The tile follows the row a right-click just made current.
            page.paint();
            const command = commandOf(id);
            const tile = command ? /** @type {HTMLButtonElement | null} */ ($(command.control)) : null;
            if (tile) tile.click();
          }
        },
        blocked(id) {
          if (OWN.includes(id)) {
            if (!s.object) return "Open a table first.";
            return id === "clear-filter" && !s.filter ? "No filter is set." : false;
          }
          if (id === "add-column" && !s.editing) return "Editing is off. Turn it on to add a column.";
          const command = commandOf(id);
          const tile = command ? /** @type {HTMLButtonElement | null} */ ($(command.control)) : null;
          if (tile && !tile.disabled) return false;
          if (!s.editing && id === "add-row") return "Editing is off. Turn it on to add rows.";
          if (!s.editing && id === "import") return "Editing is off. Turn it on to import.";
          return "This is not available here.";
        },
        active: () => false,
      },
      extra,
    );
  }

  const cellText = (td) => {
    const block = td.querySelector(".cell-text");
    return block ? block.textContent : td.textContent;
  };

  function provide(_event, target) {
    let node = target;
    if (node && node.nodeType === 3) node = node.parentElement;
    if (!(node instanceof Element)) return null;
    if (node.closest("input, textarea, select, [contenteditable]")) return null;
    const Menu = root.QuilletMenu;
    const s = page.state;

    const tab = node.closest("#doc-tabs .doc-tab");
    if (tab) {
      const name = tab.querySelector(".doc-tab-name");
      if (!name || !s.open.includes(name.textContent)) return null;
      // A tab already showing its table is left alone: a click redraws the strip,
      // and the focus would have nowhere to go back to.
      const showing =
        tab.classList.contains("active") &&
        s.object === name.textContent &&
        $("table-title").textContent === name.textContent &&
        !s.followed;
      const items = () => Menu.build(registry(), { context: "table" }, act(null));
      if (showing) return items();
      tab.click();
      // The strip redraws and scrolls; a menu opened meanwhile would close at once.
      return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(items()))));
    }

    const th = node.closest("#rows thead th");
    if (th) {
      const label = th.querySelector(".col-name");
      const name = label ? label.textContent : th.dataset.column;
      return Menu.build(
        registry(),
        { context: "header", columnName: name },
        act(name, { copyColumnName: () => copyText(name) }),
      );
    }

    const td = node.closest("#rows tbody td");
    if (td) {
      const tr = /** @type {HTMLTableRowElement} */ (td.parentElement);
      if (tr.dataset.row !== undefined && !tr.classList.contains("current")) td.click();
      const index = Array.prototype.indexOf.call(tr.children, td);
      const grid = td.closest("table");
      const heads = grid ? grid.querySelectorAll("thead th") : [];
      const column = heads[index] ? heads[index].dataset.column : undefined;
      /** @type {string | false} */
      let rowReason = false;
      if (!s.editing) rowReason = "Editing is off. Turn it on to delete rows.";
      else if (!s.currentRow) rowReason = "This table has no single-column key, so a row cannot be identified.";
      return Menu.build(
        registry(),
        { context: "row", rowReason },
        act(column, {
          copyCell: () => copyText(cellText(td)),
          copyRow: () => copyText(Array.from(tr.children).map(cellText).join("\t")),
        }),
      );
    }
    return null;
  }

  /** @param {Spine} controller */
  function attach(controller) {
    page = controller;
    if (root.ContextMenu) root.ContextMenu.install({ label: "Quillet", provide });
  }

  root.QuilletPageMenu = Object.freeze({ attach, copyText });
})(window);
