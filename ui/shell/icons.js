// The suite's icon set: inline drawings on a 24-unit grid, 16 by 16 pixels,
// stroked with the text colour so that they follow the theme. Published as
// `Icons` and as `ShellIcons` (another library may claim the first name).
(function (root) {
  "use strict";

  const wrap = (body) =>
    '<svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" ' +
    'stroke-width="2" stroke-linecap="round" stroke-linejoin="round">' + body + "</svg>";

  const page = '<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/><path d="M14 3v5h5"/>';
  const lens = '<circle cx="10.5" cy="10.5" r="6.5"/><path d="M20 20l-4.8-4.8"/>';

  const DRAWINGS = {
    alignLeft: '<path d="M4 6h16M4 10h10M4 14h16M4 18h10"/>',
    check: '<path d="M5 12.5l4.5 4.5L19 7"/>',
    chevronDown: '<path d="m6 9 6 6 6-6"/>',
    clear: '<path d="M4 15.5 13.5 6a2 2 0 0 1 2.8 0l3.2 3.2a2 2 0 0 1 0 2.8L12 19.5H8z"/><path d="M9 10.5l5.5 5.5M12 19.5h8"/>',
    clearSelection: '<rect x="4" y="4" width="16" height="16" rx="1" stroke-dasharray="3 2.5"/><path d="M9 9l6 6M15 9l-6 6"/>',
    closeFile: page + '<path d="M10 12.5l4 4M14 12.5l-4 4"/>',
    codeBlock: '<path d="M8 8l-4 4 4 4M16 8l4 4-4 4M13.5 6l-3 12"/>',
    columnRight: '<rect x="3" y="4" width="11" height="16" rx="1.5"/><path d="M3 9.5h11M3 14.5h11M19 9v6M16 12h6"/>',
    columns: '<rect x="3" y="4" width="18" height="16" rx="1.5"/><path d="M9 4v16M15 4v16"/>',
    copy: '<rect x="8" y="8" width="12" height="12" rx="2"/><path d="M16 8V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h2"/>',
    csvExport: '<path d="M13 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h5"/><path d="M13 3l5 5v3M13 3v5h5"/><path d="M15 17h6M18.5 14.5 21 17l-2.5 2.5"/>',
    cut: '<circle cx="6" cy="17" r="3"/><circle cx="18" cy="17" r="3"/><path d="M8.2 15 18 4M15.8 15 6 4"/>',
    deleteRow: '<rect x="3" y="4" width="18" height="7" rx="1.5"/><path d="M9.5 14.5l5 5M14.5 14.5l-5 5"/>',
    down: '<path d="M12 5v14M6 13l6 6 6-6"/>',
    elements: '<rect x="4" y="4" width="6.5" height="6.5" rx="1"/><rect x="13.5" y="4" width="6.5" height="6.5" rx="1"/><rect x="4" y="13.5" width="6.5" height="6.5" rx="1"/><rect x="13.5" y="13.5" width="6.5" height="6.5" rx="1"/>',
    fileImport: '<path d="M14 3H7a2 2 0 0 0-2 2v4M14 3l5 5v11a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2v-2M14 3v5h5"/><path d="M2 13h9M8 10l3 3-3 3"/>',
    fileOpen: '<path d="M3 19V6a2 2 0 0 1 2-2h4l2 2h6a2 2 0 0 1 2 2v2"/><path d="M3 19l2.6-7.2a2 2 0 0 1 1.9-1.3H21l-3 8.5z"/>',
    fillColour: '<path d="M5 11 11.5 4.5l7 7L12 18a2 2 0 0 1-2.8 0L5 13.8a2 2 0 0 1 0-2.8zM5 12h13"/><path d="M20 15.5s1.5 2 1.5 3a1.5 1.5 0 0 1-3 0c0-1 1.5-3 1.5-3z"/>',
    filter: '<path d="M3 5h18l-7 8.5V19l-4 2v-7.5z"/>',
    filterClear: '<path d="M3 5h14l-5.5 7v6l-3 1.5V12z"/><path d="M16 14l5 5M21 14l-5 5"/>',
    find: '<circle cx="11" cy="11" r="6.5"/><path d="M20 20l-4.2-4.2"/>',
    folder: '<path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/>',
    folderExport: '<path d="M11 19H5a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v2"/><path d="M15 20l6-6M16 14h5v5"/>',
    fullExtent: '<path d="M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5"/><circle cx="12" cy="12" r="2.5"/>',
    fx: '<path d="M5 20c2 0 2.6-1.6 3-4l1.6-9c.4-2.2 1.2-3 3-3M6 10h7"/><path d="M14 13l6 7M20 13l-6 7"/>',
    identify: '<circle cx="12" cy="12" r="9"/><path d="M12 11v6M12 7.5v.01"/>',
    map: '<path d="M3 6.5 9 4l6 2.5L21 4v13.5L15 20l-6-2.5L3 20z"/><path d="M9 4v13.5M15 6.5V20"/>',
    mapHome: '<path d="M3 11 12 4l9 7M5 9.5V20h14V9.5M10 20v-6h4v6"/>',
    more: '<path d="M5 12h.01M12 12h.01M19 12h.01"/>',
    newDoc: page + '<path d="M12 11v6M9 14h6"/>',
    pan: '<path d="M12 3v18M3 12h18"/><path d="M9 6l3-3 3 3M9 18l3 3 3-3M6 9l-3 3 3 3M18 9l3 3-3 3"/>',
    paste: '<rect x="8" y="2.5" width="8" height="4" rx="1"/><path d="M16 4.5h2a2 2 0 0 1 2 2V19a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V6.5a2 2 0 0 1 2-2h2"/>',
    present: '<path d="M7 4.5v15L19.5 12z"/>',
    recents: '<path d="M3.5 12a8.5 8.5 0 1 0 2.5-6"/><path d="M3 4v4h4M12 7.5V12l3 2"/>',
    redo: '<path d="M20 8H9.5a5.5 5.5 0 0 0 0 11H13"/><path d="M16 4l4 4-4 4"/>',
    refresh: '<path d="M20 11a8 8 0 0 0-14.3-4.9L4 8"/><path d="M4 3v5h5"/><path d="M4 13a8 8 0 0 0 14.3 4.9L20 16"/><path d="M20 21v-5h-5"/>',
    rename: '<path d="M15.5 4.5l4 4L8 20H4v-4z"/><path d="M13 7l4 4"/>',
    rowBelow: '<rect x="3" y="3" width="18" height="9" rx="1.5"/><path d="M3 7.5h18M9 3v9M15 3v9M12 15v6M9 18h6"/>',
    ruler: '<rect x="2.5" y="8" width="19" height="8" rx="1"/><path d="M6.5 8v3M10.5 8v4M14.5 8v3M18.5 8v4"/>',
    save: '<path d="M5 3h11l5 5v11a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z"/><path d="M7 3v5h8V3"/><rect x="7" y="13" width="10" height="8"/>',
    select: '<path d="M5 3l14 7-6 1.8L10.5 18z"/><path d="M13 12l5 7"/>',
    selectAll: '<rect x="3.5" y="3.5" width="17" height="17" rx="1.5" stroke-dasharray="3 2.5"/><path d="M8 12l3 3 5-6"/>',
    shape: '<path d="M5 17 8 6l9 2 2 9-7 3z"/><circle cx="8" cy="6" r="1" fill="currentColor"/><circle cx="19" cy="17" r="1" fill="currentColor"/>',
    sortAsc: '<path d="M7 4v16M3.5 16.5 7 20l3.5-3.5M13 6h3M13 11h5M13 16h8"/>',
    sortDesc: '<path d="M7 20V4M3.5 7.5 7 4l3.5 3.5M13 6h8M13 11h5M13 16h3"/>',
    table: '<rect x="3" y="4" width="18" height="16" rx="1.5"/><path d="M3 9.5h18M3 14.5h18M9.5 9.5V20"/>',
    tableAdd: '<path d="M12 20H5a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2v6M3 9.5h18M9.5 9.5V20"/><path d="M18 15v6M15 18h6"/>',
    theme: '<circle cx="12" cy="12" r="8.5"/><path d="M12 3.5a8.5 8.5 0 0 1 0 17z" fill="currentColor" fill-opacity="0.35"/>',
    toc: '<path d="M9 6h11M9 12h11M9 18h11M4.5 6h.01M4.5 12h.01M4.5 18h.01"/>',
    trash: '<path d="M4 7h16M10 11v6M14 11v6M6 7l1 12a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-12M9 7V4h6v3"/>',
    undo: '<path d="M4 8h10.5a5.5 5.5 0 0 1 0 11H11"/><path d="M8 4 4 8l4 4"/>',
    up: '<path d="M12 19V5M6 11l6-6 6 6"/>',
    zoomIn: lens + '<path d="M10.5 7.5v6M7.5 10.5h6"/>',
    zoomLayer: lens + '<rect x="8.2" y="8.2" width="4.6" height="4.6" rx=".5"/>',
    zoomOut: lens + '<path d="M7.5 10.5h6"/>',
  };

  const ICONS = {};
  for (const name of Object.keys(DRAWINGS)) ICONS[name] = wrap(DRAWINGS[name]);
  Object.freeze(ICONS);

  // Replaces a button's words by its icon; the words stay as its tooltip.
  function apply(id, name, options) {
    const element = document.getElementById(id);
    const markup = Object.prototype.hasOwnProperty.call(ICONS, name) ? ICONS[name] : null;
    if (!element || !markup) return;
    const own = element.textContent.trim();
    const label = element.getAttribute("title") || own;
    if (!element.hasAttribute("title")) element.setAttribute("title", label);
    element.setAttribute("aria-label", label);
    const shown = own || label;
    element.innerHTML = markup;
    element.classList.add("ribbon-icon-btn");
    if (options && options.keepText) {
      const span = document.createElement("span");
      span.textContent = shown;
      element.append(span);
      element.classList.add("with-label");
    }
  }

  const api = Object.freeze({ ICONS, apply });
  root.Icons = api;
  root.ShellIcons = api;
})(window);
