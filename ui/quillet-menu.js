// Which registry commands go in which right-click menu, and in what order.
// Publishes `QuilletMenu`.
(function (root) {
  "use strict";

  function spec(facts, act) {
    const f = facts || {};
    const a = act || {};
    const context = f.context || "row";
    if (context === "header") {
      return [
        [{ item: { label: "Copy column name", icon: "copy", action: () => a.copyColumnName() } }],
        ["sort", "filter", "clear-filter"],
        ["add-column", "columns"],
      ];
    }
    if (context === "table") {
      return [
        ["filter", "sort", "clear-filter"],
        ["add-row", "add-column"],
        ["columns", "indexes", "triggers"],
        ["import", "export"],
      ];
    }
    const del = { command: "delete-row", danger: true };
    if (f.rowReason) del.disabled = f.rowReason;
    return [
      [
        { item: { label: "Copy cell", icon: "copy", action: () => a.copyCell() } },
        { item: { label: "Copy row", icon: "copy", action: () => a.copyRow() } },
      ],
      ["add-row", del],
      ["filter", "sort", "clear-filter"],
    ];
  }

  function build(registry, facts, act) {
    return root.RegistryMenu.build({
      registry,
      context: (facts && facts.context) || "row",
      spec: spec(facts, act),
      act,
    });
  }

  root.QuilletMenu = Object.freeze({ spec, build });
})(window);
