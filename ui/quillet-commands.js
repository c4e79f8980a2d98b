// The commands a right-click menu may offer, each named once and each pressing a
// ribbon tile, so a command has one handler. Publishes `QuilletCommands`.
(function (root) {
  "use strict";

  const TABS = Object.freeze([
    { id: "home", label: "Home" },
    { id: "data", label: "Data" },
    { id: "structure", label: "Structure" },
  ]);

  const CONTEXTS = Object.freeze(["row", "header", "table"]);

  const command = (id, label, tab, control, contexts, icon) =>
    Object.freeze({ id, label, tab, control, phone: true, contexts, icon });

  const COMMANDS = Object.freeze([
    command("add-row", "Add row", "home", "cmd-add-row", ["row", "table"], "rowBelow"),
    command("delete-row", "Delete row", "home", "cmd-delete-row", ["row"], "deleteRow"),
    command("filter", "Filter\u2026", "data", "cmd-filter", ["row", "header", "table"], "filter"),
    command("sort", "Sort", "data", "cmd-sort", ["row", "header", "table"], "sortAsc"),
    command("clear-filter", "Clear filter", "data", "cmd-clear-filter", ["row", "header", "table"], "filterClear"),
    command("export", "Export\u2026", "data", "cmd-export", ["table"], "csvExport"),
    command("import", "Import\u2026", "data", "cmd-import", ["table"], "fileImport"),
    command("add-column", "Add column", "structure", "cmd-add-column", ["header", "table"], "columnRight"),
    command("columns", "Columns\u2026", "structure", "cmd-columns", ["header", "table"], "columns"),
    command("indexes", "Indexes\u2026", "structure", "cmd-indexes", ["table"], "table"),
    command("triggers", "Triggers\u2026", "structure", "cmd-triggers", ["table"], "codeBlock"),
  ]);

  root.QuilletCommands = Object.freeze({ TABS, COMMANDS, CONTEXTS });
})(window);
