// Menu items from an application's command registry: each command is named once,
// with its label, icon and the contexts it serves, so a menu cannot offer a
// command where the registry says it does not apply. Publishes `RegistryMenu`.
(function (root) {
  "use strict";

  function serves(command, context) {
    const contexts = (command && command.contexts) || [];
    return contexts.includes("any") || contexts.includes(context);
  }

  function build(options) {
    const opts = options || {};
    const registry = opts.registry || [];
    const act = opts.act || {};
    const byId = new Map(registry.map((command) => [command.id, command]));
    const usable = (id) => {
      const command = byId.get(id);
      if (!command) return null;
      if (command.phone === false && !opts.all) return null;
      return serves(command, opts.context) ? command : null;
    };
    const commandItem = (id, overrides) => {
      const command = usable(id);
      if (!command) return null;
      const item = {
        label: command.label,
        icon: command.icon,
        disabled: (typeof act.blocked === "function" && act.blocked(id)) || false,
        action: () => act.run(id),
      };
      if (typeof act.active === "function" && act.active(id)) item.checked = true;
      if (overrides) {
        for (const [field, value] of Object.entries(overrides)) if (field !== "command") item[field] = value;
      }
      return item;
    };
    const entryItems = (entry) => {
      if (!entry) return [];
      if (typeof entry === "string") return [commandItem(entry)].filter(Boolean);
      if (entry.item) return [entry.item];
      if (entry.command) return [commandItem(entry.command, entry)].filter(Boolean);
      if (entry.group) {
        const submenu = (entry.commands || []).map((id) => commandItem(id)).filter(Boolean);
        return submenu.length ? [{ label: entry.group, icon: entry.icon, submenu }] : [];
      }
      return [];
    };
    const items = [];
    for (const section of opts.spec || []) {
      const part = (section || []).flatMap(entryItems);
      if (part.length === 0) continue;
      if (items.length > 0) items.push({ separator: true });
      items.push(...part);
    }
    return items;
  }

  root.RegistryMenu = Object.freeze({ build, serves });
})(window);
