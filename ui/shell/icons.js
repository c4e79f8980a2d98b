// The suite's icon set: inline drawings on a 24-unit grid, 16 by 16 pixels,
// stroked with the text colour so that they follow the theme. Published as
// `Icons` and as `ShellIcons` (another library may claim the first name).
(function (root) {
  "use strict";

  const wrap = (body) =>
    '<svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" ' +
    'stroke-width="2" stroke-linecap="round" stroke-linejoin="round">' +
    body +
    "</svg>";

  const page = '<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/><path d="M14 3v5h5"/>';
  const lens = '<circle cx="10.5" cy="10.5" r="6.5"/><path d="M20 20l-4.8-4.8"/>';

  const mic = '<rect x="6" y="3" width="6" height="11" rx="3"/><path d="M3.5 11a5.5 5.5 0 0 0 11 0M9 16.5V21M6 21h6"/>';
  const person = '<circle cx="9" cy="8" r="4"/><path d="M2 21a7 7 0 0 1 14 0"/>';
  const grid =
    '<rect x="3" y="4" width="18" height="16" rx="1.5"/><path d="M3 9h18M3 15h18M9 4v5M15 4v5M9 15v5M15 15v5"/>';
  const bubble = '<path d="M4 4h16a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1h-9l-5 4v-4H4a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1z"/>';
  // The one coloured part of the set: applications repaint it in the last colour chosen.
  const colourBar =
    '<rect x="3" y="20" width="18" height="3" rx="0.5" fill="#c23049" stroke="none" data-colour-bar="true"/>';

  const DRAWINGS = {
    alignLeft: '<path d="M4 6h16M4 10h10M4 14h16M4 18h10"/>',
    check: '<path d="M5 12.5l4.5 4.5L19 7"/>',
    chevronDown: '<path d="m6 9 6 6 6-6"/>',
    clear:
      '<path d="M4 15.5 13.5 6a2 2 0 0 1 2.8 0l3.2 3.2a2 2 0 0 1 0 2.8L12 19.5H8z"/><path d="M9 10.5l5.5 5.5M12 19.5h8"/>',
    clearSelection:
      '<rect x="4" y="4" width="16" height="16" rx="1" stroke-dasharray="3 2.5"/><path d="M9 9l6 6M15 9l-6 6"/>',
    closeFile: page + '<path d="M10 12.5l4 4M14 12.5l-4 4"/>',
    codeBlock: '<path d="M8 8l-4 4 4 4M16 8l4 4-4 4M13.5 6l-3 12"/>',
    columnRight: '<rect x="3" y="4" width="11" height="16" rx="1.5"/><path d="M3 9.5h11M3 14.5h11M19 9v6M16 12h6"/>',
    columns: '<rect x="3" y="4" width="18" height="16" rx="1.5"/><path d="M9 4v16M15 4v16"/>',
    copy: '<rect x="8" y="8" width="12" height="12" rx="2"/><path d="M16 8V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h2"/>',
    csvExport:
      '<path d="M13 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h5"/><path d="M13 3l5 5v3M13 3v5h5"/><path d="M15 17h6M18.5 14.5 21 17l-2.5 2.5"/>',
    cut: '<circle cx="6" cy="17" r="3"/><circle cx="18" cy="17" r="3"/><path d="M8.2 15 18 4M15.8 15 6 4"/>',
    deleteRow: '<rect x="3" y="4" width="18" height="7" rx="1.5"/><path d="M9.5 14.5l5 5M14.5 14.5l-5 5"/>',
    down: '<path d="M12 5v14M6 13l6 6 6-6"/>',
    elements:
      '<rect x="4" y="4" width="6.5" height="6.5" rx="1"/><rect x="13.5" y="4" width="6.5" height="6.5" rx="1"/><rect x="4" y="13.5" width="6.5" height="6.5" rx="1"/><rect x="13.5" y="13.5" width="6.5" height="6.5" rx="1"/>',
    fileImport:
      '<path d="M14 3H7a2 2 0 0 0-2 2v4M14 3l5 5v11a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2v-2M14 3v5h5"/><path d="M2 13h9M8 10l3 3-3 3"/>',
    fileOpen:
      '<path d="M3 19V6a2 2 0 0 1 2-2h4l2 2h6a2 2 0 0 1 2 2v2"/><path d="M3 19l2.6-7.2a2 2 0 0 1 1.9-1.3H21l-3 8.5z"/>',
    fillColour:
      '<path d="M5 11 11.5 4.5l7 7L12 18a2 2 0 0 1-2.8 0L5 13.8a2 2 0 0 1 0-2.8zM5 12h13"/><path d="M20 15.5s1.5 2 1.5 3a1.5 1.5 0 0 1-3 0c0-1 1.5-3 1.5-3z"/>',
    filter: '<path d="M3 5h18l-7 8.5V19l-4 2v-7.5z"/>',
    filterClear: '<path d="M3 5h14l-5.5 7v6l-3 1.5V12z"/><path d="M16 14l5 5M21 14l-5 5"/>',
    find: '<circle cx="11" cy="11" r="6.5"/><path d="M20 20l-4.2-4.2"/>',
    folder: '<path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/>',
    folderExport:
      '<path d="M11 19H5a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v2"/><path d="M15 20l6-6M16 14h5v5"/>',
    fullExtent: '<path d="M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5"/><circle cx="12" cy="12" r="2.5"/>',
    fx: '<path d="M5 20c2 0 2.6-1.6 3-4l1.6-9c.4-2.2 1.2-3 3-3M6 10h7"/><path d="M14 13l6 7M20 13l-6 7"/>',
    identify: '<circle cx="12" cy="12" r="9"/><path d="M12 11v6M12 7.5v.01"/>',
    map: '<path d="M3 6.5 9 4l6 2.5L21 4v13.5L15 20l-6-2.5L3 20z"/><path d="M9 4v13.5M15 6.5V20"/>',
    mapHome: '<path d="M3 11 12 4l9 7M5 9.5V20h14V9.5M10 20v-6h4v6"/>',
    more: '<circle cx="5" cy="12" r="1.2" fill="currentColor"/><circle cx="12" cy="12" r="1.2" fill="currentColor"/><circle cx="19" cy="12" r="1.2" fill="currentColor"/>',
    newDoc: page + '<path d="M12 11v6M9 14h6"/>',
    pan: '<path d="M12 3v18M3 12h18"/><path d="M9 6l3-3 3 3M9 18l3 3 3-3M6 9l-3 3 3 3M18 9l3 3-3 3"/>',
    paste:
      '<rect x="8" y="2.5" width="8" height="4" rx="1"/><path d="M16 4.5h2a2 2 0 0 1 2 2V19a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V6.5a2 2 0 0 1 2-2h2"/>',
    present: '<path d="M7 4.5v15L19.5 12z"/>',
    recents: '<path d="M3.5 12a8.5 8.5 0 1 0 2.5-6"/><path d="M3 4v4h4M12 7.5V12l3 2"/>',
    redo: '<path d="M20 8H9.5a5.5 5.5 0 0 0 0 11H13"/><path d="M16 4l4 4-4 4"/>',
    refresh:
      '<path d="M20 11a8 8 0 0 0-14.3-4.9L4 8"/><path d="M4 3v5h5"/><path d="M4 13a8 8 0 0 0 14.3 4.9L20 16"/><path d="M20 21v-5h-5"/>',
    rename: '<path d="M15.5 4.5l4 4L8 20H4v-4z"/><path d="M13 7l4 4"/>',
    rowBelow: '<rect x="3" y="3" width="18" height="9" rx="1.5"/><path d="M3 7.5h18M9 3v9M15 3v9M12 15v6M9 18h6"/>',
    ruler: '<rect x="2.5" y="8" width="19" height="8" rx="1"/><path d="M6.5 8v3M10.5 8v4M14.5 8v3M18.5 8v4"/>',
    save: '<path d="M5 3h11l5 5v11a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z"/><path d="M7 3v5h8V3"/><rect x="7" y="13" width="10" height="8"/>',
    select: '<path d="M5 3l14 7-6 1.8L10.5 18z"/><path d="M13 12l5 7"/>',
    selectAll:
      '<rect x="3.5" y="3.5" width="17" height="17" rx="1.5" stroke-dasharray="3 2.5"/><path d="M8 12l3 3 5-6"/>',
    shape:
      '<path d="M5 17 8 6l9 2 2 9-7 3z"/><circle cx="8" cy="6" r="1" fill="currentColor"/><circle cx="19" cy="17" r="1" fill="currentColor"/>',
    sortAsc: '<path d="M7 4v16M3.5 16.5 7 20l3.5-3.5M13 6h3M13 11h5M13 16h8"/>',
    sortDesc: '<path d="M7 20V4M3.5 7.5 7 4l3.5 3.5M13 6h8M13 11h5M13 16h3"/>',
    table: '<rect x="3" y="4" width="18" height="16" rx="1.5"/><path d="M3 9.5h18M3 14.5h18M9.5 9.5V20"/>',
    tableAdd:
      '<path d="M12 20H5a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2v6M3 9.5h18M9.5 9.5V20"/><path d="M18 15v6M15 18h6"/>',
    theme:
      '<circle cx="12" cy="12" r="8.5"/><path d="M12 3.5a8.5 8.5 0 0 1 0 17z" fill="currentColor" fill-opacity="0.35"/>',
    toc: '<path d="M9 6h11M9 12h11M9 18h11M4.5 6h.01M4.5 12h.01M4.5 18h.01"/>',
    trash: '<path d="M4 7h16M10 11v6M14 11v6M6 7l1 12a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-12M9 7V4h6v3"/>',
    undo: '<path d="M4 8h10.5a5.5 5.5 0 0 1 0 11H11"/><path d="M8 4 4 8l4 4"/>',
    up: '<path d="M12 19V5M6 11l6-6 6 6"/>',
    zoomIn: lens + '<path d="M10.5 7.5v6M7.5 10.5h6"/>',
    zoomLayer: lens + '<rect x="8.2" y="8.2" width="4.6" height="4.6" rx=".5"/>',
    zoomOut: lens + '<path d="M7.5 10.5h6"/>',
    bold: '<path d="M7 4h6a4 4 0 0 1 0 8H7zM7 12h7a4 4 0 0 1 0 8H7z"/>',
    italic: '<path d="M10 4h8M6 20h8M14.5 4l-5 16"/>',
    underline: '<path d="M7 4v6a5 5 0 0 0 10 0V4M5 20h14"/>',
    strike:
      '<path d="M16.5 7.5A4 3.5 0 0 0 12 5c-2.5 0-4.5 1.3-4.5 3.3 0 1.5 1 2.4 2.7 3M8 16.5c.6 1.5 2.2 2.5 4.3 2.5 2.6 0 4.5-1.3 4.5-3.3 0-.9-.3-1.6-.9-2.2M4 12h16"/>',
    painter: '<rect x="4" y="3" width="14" height="6" rx="1.5"/><path d="M18 6h2v5h-8v3M10 14h4v7h-4z"/>',
    alignCenter: '<path d="M4 6h16M7 10h10M4 14h16M7 18h10"/>',
    alignRight: '<path d="M4 6h16M10 10h10M4 14h16M10 18h10"/>',
    justify: '<path d="M4 6h16M4 10h16M4 14h16M4 18h16"/>',
    indentMore: '<path d="M10 6h10M10 10h10M10 14h10M4 18h16M4 8l3 2.5L4 13"/>',
    indentLess: '<path d="M10 6h10M10 10h10M10 14h10M4 18h16M7 8l-3 2.5L7 13"/>',
    bullets:
      '<path d="M10 6h10M10 12h10M10 18h10"/><circle cx="5" cy="6" r="1" fill="currentColor"/><circle cx="5" cy="12" r="1" fill="currentColor"/><circle cx="5" cy="18" r="1" fill="currentColor"/>',
    numbering:
      '<path d="M10 6h10M10 12h10M10 18h10M4 4.5 5.5 4v4M4 10.5c.3-.6.9-1 1.5-1a1.2 1.2 0 0 1 .8 2.1L4 14h3M4 16h2.5l-1.3 1.5a1.3 1.3 0 1 1-1.2 1.8"/>',
    lineHeight: '<path d="M11 6h9M11 12h9M11 18h9M5 4v16M3 6.5 5 4l2 2.5M3 17.5 5 20l2-2.5"/>',
    newSlide: '<rect x="3" y="5" width="14" height="10" rx="1.5"/><path d="M7 19h6M20 14v6M17 17h6"/>',
    duplicate:
      '<rect x="8" y="8" width="12" height="12" rx="2"/><path d="M16 8V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h2M14 11v6M11 14h6"/>',
    image:
      '<rect x="3" y="4" width="18" height="16" rx="2"/><circle cx="9" cy="9.5" r="1.5"/><path d="M21 16l-5-5-9 9"/>',
    text: '<path d="M5 7V5h14v2M12 5v14M9 19h6"/>',
    link: '<path d="M10 14a4.5 4.5 0 0 0 6.4 0l3-3a4.5 4.5 0 0 0-6.4-6.4l-1 1"/><path d="M14 10a4.5 4.5 0 0 0-6.4 0l-3 3a4.5 4.5 0 0 0 6.4 6.4l1-1"/>',
    chart:
      '<path d="M4 4v16h16"/><rect x="7" y="12" width="3" height="5"/><rect x="12" y="8" width="3" height="9"/><rect x="17" y="5" width="3" height="12"/>',
    front:
      '<rect x="3" y="3" width="10" height="10" rx="1" stroke-dasharray="2 2"/><rect x="9" y="9" width="12" height="12" rx="1.5" fill="currentColor" fill-opacity="0.35"/>',
    back: '<rect x="9" y="9" width="12" height="12" rx="1" stroke-dasharray="2 2"/><rect x="3" y="3" width="12" height="12" rx="1.5" fill="currentColor" fill-opacity="0.35"/>',
    fileNew: page + '<path d="M12 11v6M9 14h6"/>',
    folderOpen:
      '<path d="M3 19V6a2 2 0 0 1 2-2h4l2 2h6a2 2 0 0 1 2 2v2"/><path d="M3 19l2.6-7.2a2 2 0 0 1 1.9-1.3H21l-3 8.5z"/>',
    filePdf: page + '<path d="M8 17v-4h1.5a1.3 1.3 0 0 1 0 2.6H8M12 13v4h1a2 2 0 0 0 0-4zM17 13h-2v4M15 15h1.5"/>',
    filePptx: page + '<path d="M10 18v-6h2.5a2 2 0 0 1 0 4H10"/>',
    playFromStart: '<path d="M5 4v16M9 4.5v15L20 12z"/>',
    playFromHere: '<rect x="3" y="4" width="18" height="14" rx="1.5"/><path d="M10 8v6l5-3zM8 21h8"/>',
    presenterView:
      '<rect x="2" y="4" width="13" height="9" rx="1"/><rect x="17" y="4" width="5" height="4" rx=".5"/><rect x="17" y="10" width="5" height="3" rx=".5"/><path d="M2 17h20M8 13v4M7 21h10"/>',
    rehearse: '<circle cx="12" cy="13.5" r="7.5"/><path d="M12 9.5v4l2.5 2M10 2.5h4M12 2.5V6M18.5 5.5l1.5 1.5"/>',
    narrationAdd: mic + '<path d="M19 3v6M16 6h6"/>',
    narrationRecord: mic + '<circle cx="19.5" cy="5" r="2.5" fill="currentColor"/>',
    narrationStop: mic + '<rect x="17" y="2.5" width="5" height="5" rx=".5" fill="currentColor"/>',
    narrationTime: mic + '<circle cx="18.5" cy="6" r="3.5"/><path d="M18.5 4.5V6l1 1"/>',
    narrationRemove: mic + '<path d="M17 4l5 5M22 4l-5 5"/>',
    clearTimings: '<circle cx="11" cy="13" r="7"/><path d="M11 9.5V13l2 1.5M9 3h4"/><path d="M16 16l5 5M21 16l-5 5"/>',
    stream:
      '<circle cx="12" cy="12" r="2"/><path d="M8.5 15.5a5 5 0 0 1 0-7M15.5 8.5a5 5 0 0 1 0 7M5.6 18.4a9 9 0 0 1 0-12.8M18.4 5.6a9 9 0 0 1 0 12.8"/>',
    streamStop: '<circle cx="12" cy="12" r="2"/><path d="M8.5 15.5a5 5 0 0 1 0-7M15.5 8.5a5 5 0 0 1 0 7M4 4l16 16"/>',
    join: '<path d="M14 4h4a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2h-4M3 12h12M11 8l4 4-4 4"/>',
    facilitatorAdd: person + '<path d="M19 8v6M16 11h6"/>',
    facilitatorEdit: person + '<path d="M20.5 8.5l1.5 1.5-5 5H15.5V13.5z"/>',
    facilitatorRemove: person + '<path d="M16 11h6"/>',
    styleTitle: '<path d="M4 7V4h16v3M12 4v16M9 20h6"/>',
    heading1: '<path d="M4 6v12M12 6v12M4 12h8M16 10l3-2v10"/>',
    heading2: '<path d="M4 6v12M12 6v12M4 12h8M15.5 10a2.3 2.3 0 0 1 4.5.6c0 1.6-4.5 4.2-4.5 7.4H20"/>',
    heading3: '<path d="M4 6v12M12 6v12M4 12h8M15.5 8H20l-2.5 3.5a2.7 2.7 0 1 1-2.2 4.9"/>',
    body: '<path d="M4 6h16M4 10h16M4 14h16M4 18h10"/>',
    quote: '<path d="M5 11h4v6H4v-5c0-3 1.5-5 4-6M15 11h4v6h-5v-5c0-3 1.5-5 4-6"/>',
    superscript: '<path d="M4 8l8 11M12 8l-8 11M16 5.5a2 2 0 0 1 4 .4c0 1.4-4 2.8-4 5.1h4"/>',
    subscript: '<path d="M4 5l8 11M12 5l-8 11M16 15.5a2 2 0 0 1 4 .4c0 1.4-4 2.8-4 5.1h4"/>',
    firstLine: '<path d="M10 6h10M4 10h16M4 14h16M4 18h16M4 3.5l3 2.5-3 2.5"/>',
    altText:
      '<rect x="3" y="4" width="18" height="13" rx="2"/><path d="M7 14l2.5-6 2.5 6M7.8 12h3.4M14 8v6h3M8 21h8"/>',
    pageBreak: '<path d="M5 9V4h14v5M5 15v5h14v-5M3 12h2M8 12h2M14 12h2M19 12h2"/>',
    pageSetup: page + '<circle cx="12" cy="15" r="2.5"/><path d="M12 11v1.5M12 17.5V19M8 15h1.5M14.5 15H16"/>',
    margins:
      '<rect x="4" y="3" width="16" height="18" rx="1.5"/><path d="M8 3v18M16 3v18M4 7h16M4 17h16" stroke-dasharray="2 2" stroke-width="1.2"/>',
    orientation:
      '<rect x="3" y="8" width="11" height="13" rx="1.5"/><rect x="8" y="3" width="13" height="9" rx="1.5" stroke-dasharray="2.5 2"/><path d="M17 15a3 3 0 0 1-3 3M14 16.5l0 1.5 1.5 0"/>',
    header:
      '<rect x="4" y="3" width="16" height="18" rx="1.5"/><path d="M4 8h16" /><rect x="6" y="4.5" width="12" height="2" rx=".5" fill="currentColor" fill-opacity="0.35" stroke="none"/><path d="M8 12h8M8 15.5h6"/>',
    footer:
      '<rect x="4" y="3" width="16" height="18" rx="1.5"/><path d="M4 16h16"/><rect x="6" y="17.5" width="12" height="2" rx=".5" fill="currentColor" fill-opacity="0.35" stroke="none"/><path d="M8 7h8M8 10.5h6"/>',
    pageNumber: page + '<path d="M11 13l1.5-1v6M10.5 18h3.5"/>',
    footnote: '<path d="M4 5h16M4 9h16M4 13h10M4 19h12"/><path d="M17 12l1.5-1v4" stroke-width="1.5"/>',
    spacing: '<path d="M9 6h11M9 12h11M9 18h11M5 3v18M3 5l2-2 2 2M3 19l2 2 2-2"/>',
    hr: '<path d="M3 12h18"/><path d="M6 7h12M6 17h12" stroke-width="1"/>',
    replace:
      '<path d="M4 7h10a3 3 0 0 1 3 3v1M14.5 8.5 17 11l2.5-2.5M20 17H10a3 3 0 0 1-3-3v-1M9.5 15.5 7 13l-2.5 2.5"/>',
    wordCount: '<path d="M4 6h9M4 10h9M4 14h6M16 4l-1 16M20 4l-1 16M14 9h7M13.5 15h7"/>',
    print:
      '<path d="M7 9V3h10v6M7 17H5a2 2 0 0 1-2-2v-4a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2v4a2 2 0 0 1-2 2h-2"/><rect x="7" y="14" width="10" height="7"/>',
    open: '<path d="M3 19V6a2 2 0 0 1 2-2h4l2 2h6a2 2 0 0 1 2 2v2"/><path d="M3 19l2.6-7.2a2 2 0 0 1 1.9-1.3H21l-3 8.5z"/><path d="M12 13v4M10 15l2-2 2 2" stroke-width="1.6"/>',
    exportPdf: page + '<path d="M12 18v-6M9.5 14.5 12 12l2.5 2.5"/>',
    tocPage: page + '<path d="M8 12h8M8 15h8M8 18h5"/>',
    citation:
      '<path d="M4 5h12a2 2 0 0 1 2 2v12H6a2 2 0 0 1-2-2z"/><path d="M8 10c0-1.5.8-2 1.8-2M8 10h2v2.5H8zM12.5 10c0-1.5.8-2 1.8-2M12.5 10h2v2.5h-2z" stroke-width="1.5"/><path d="M18 9h2v12H8v-2"/>',
    bibliography: '<path d="M5 4h4v16H5zM10 4h4v16h-4zM15.5 5l3.5-1 3 15-3.5 1z"/>',
    footnoteMark: '<path d="M4 18h12M4 14h16M4 10h16"/><path d="M17 3v6M14.5 4.5l5 3M19.5 4.5l-5 3"/>',
    endnote: page + '<path d="M8 13h8M8 16.5h8M8 19.5h4" stroke-width="1.5"/>',
    external: '<path d="M14 4h6v6M20 4l-9 9"/><path d="M18 14v4a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h4"/>',
    restore: '<path d="M4 12a8 8 0 1 0 2.4-5.7L4 8.5"/><path d="M4 4v4.5h4.5M12 8v4l2.5 2.5"/>',
    star: '<path d="M12 3.5l2.6 5.3 5.9.9-4.2 4.1 1 5.8L12 16.9l-5.3 2.7 1-5.8L3.5 9.7l5.9-.9z"/>',
    markRead: '<path d="M3 10l9-6 9 6v9a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/><path d="M3 10l9 6 9-6"/>',
    markUnread:
      '<rect x="3" y="5" width="18" height="14" rx="2"/><path d="M3 7l9 6 9-6"/><circle cx="19" cy="5" r="3" fill="currentColor"/>',
    tag: '<path d="M3 12V4a1 1 0 0 1 1-1h8l9 9-9 9z"/><circle cx="7.5" cy="7.5" r="1.5"/>',
    attach:
      '<path d="M20 11.5l-8.2 8.2a5 5 0 0 1-7.1-7.1l8.5-8.5a3.3 3.3 0 0 1 4.7 4.7l-8.4 8.4a1.7 1.7 0 0 1-2.4-2.4L14.8 7"/>',
    colour:
      '<path d="M12 3a9 9 0 0 0 0 18c1.4 0 2-.8 2-1.8 0-1.4-1.2-1.7-1.2-3 0-1.1.9-2 2-2H17a4 4 0 0 0 4-4c0-4.1-4-7.2-9-7.2z"/><circle cx="7.5" cy="11" r="1" fill="currentColor"/><circle cx="10" cy="7" r="1" fill="currentColor"/><circle cx="15" cy="7.5" r="1" fill="currentColor"/>',
    deleteForever: '<path d="M4 7h16M6 7l1 12a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-12M9 7V4h6v3M10 11l4 5M14 11l-4 5"/>',
    emptyTrash: '<path d="M4 7h16M6 7l1 12a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-12M9 7V4h6v3"/><path d="M9 14l2 2 4-4"/>',
    pastePlain:
      '<rect x="8" y="2.5" width="8" height="4" rx="1"/><path d="M16 4.5h2a2 2 0 0 1 2 2V19a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V6.5a2 2 0 0 1 2-2h2M8 11h8M12 11v7"/>',
    hideRows: '<path d="M3 5h18M3 19h18"/><path d="M3 9.5h18M3 14.5h18" stroke-dasharray="2 2"/><path d="M9 12h6"/>',
    fillDown: '<rect x="5" y="3" width="14" height="6" rx="1"/><path d="M12 11v9M8.5 16.5 12 20l3.5-3.5"/>',
    rowAbove: '<rect x="3" y="12" width="18" height="9" rx="1.5"/><path d="M3 16.5h18M9 12v9M15 12v9M12 3v6M9 6h6"/>',
    columnLeft: '<rect x="10" y="4" width="11" height="16" rx="1.5"/><path d="M10 9.5h11M10 14.5h11M5 9v6M2 12h6"/>',
    deleteColumn: '<rect x="3" y="3" width="7" height="18" rx="1.5"/><path d="M14.5 9.5l5 5M19.5 9.5l-5 5"/>',
    cellMerge: grid + '<path d="M6.5 12h11M15 9.5l2.5 2.5-2.5 2.5M9 9.5 6.5 12 9 14.5"/>',
    cellSplit: grid + '<path d="M12 6v12M8 12H4M16 12h4M6 10l-2 2 2 2M18 10l2 2-2 2"/>',
    rowHeader:
      '<rect x="3" y="4" width="18" height="16" rx="1.5"/><path d="M3 9h18M9 4v16M3 14.5h18"/><rect x="3" y="4" width="6" height="16" rx="1.5" fill="currentColor" fill-opacity="0.3" stroke="none"/>',
    sum: '<path d="M18 5H6l6 7-6 7h12"/>',
    textColour:
      '<path d="M6 16l6-13 6 13M8.3 11h7.4"/><rect x="3" y="19" width="18" height="3" rx=".5" fill="currentColor" fill-opacity="0.4" stroke="none"/>',
    percent: '<path d="M19 5 5 19"/><circle cx="7" cy="7" r="2.5"/><circle cx="17" cy="17" r="2.5"/>',
    currency:
      '<path d="M16.5 7.5A4.5 3.5 0 0 0 12 5.5c-2.5 0-4.5 1.3-4.5 3.2 0 4.3 9.5 2.3 9.5 6.6 0 1.9-2 3.2-5 3.2-2.3 0-4-.9-4.7-2.3M12 3v18"/>',
    decimalMore:
      '<path d="M3 17h.01"/><rect x="6" y="7" width="5" height="10" rx="2.5"/><rect x="14" y="7" width="5" height="10" rx="2.5"/><path d="M14 21h8M19.5 19l2.5 2-2.5 2" stroke-width="1.5"/>',
    decimalLess:
      '<path d="M3 17h.01"/><rect x="6" y="7" width="5" height="10" rx="2.5"/><path d="M22 21h-8M16.5 19 14 21l2.5 2" stroke-width="1.5"/>',
    freeze:
      '<rect x="3" y="4" width="18" height="16" rx="1.5"/><path d="M3 9h18M9 4v16"/><path d="M15 12v6M12.4 13.5l5.2 3M12.4 16.5l5.2-3" stroke-width="1.5"/>',
    headings:
      '<rect x="3" y="4" width="18" height="16" rx="1.5"/><path d="M3 9h18M8 4v16"/><path d="M12 6.5h.01M16 6.5h.01M5.5 12.5h.01M5.5 16h.01"/>',
    gridlines: grid + '<path d="M3 12h18M12 4v16"/>',
    formulaBar:
      '<rect x="2" y="7" width="20" height="10" rx="1.5"/><path d="M8 7v10M4 14c1 0 1.2-.7 1.3-1.6l.5-2.6c.2-.8.5-1.3 1.2-1.3M4 11h2.5M11 12h8"/>',
    sheetAdd:
      '<path d="M13 20H5a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2v7M3 9.5h18M9 4v16M3 15h10"/><path d="M18 15v6M15 18h6"/>',
    xlsxExport:
      '<path d="M13 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h5"/><path d="M13 3l5 5v3M13 3v5h5M8 11l3 4M11 11l-3 4"/><path d="M15 17h6M18.5 14.5 21 17l-2.5 2.5"/>',
    goToEnd: '<path d="M4 12h13M12 7l5 5-5 5M20 5v14"/>',
    commentAdd: bubble + '<path d="M12 7.5v5M9.5 10h5"/>',
    trackChanges: '<path d="M4 20h4L19 9l-4-4L4 16z"/><path d="M13 7l4 4M14 20h6"/>',
    rejectChange:
      '<path d="M4 6h9M4 10h6M4 14h5"/><circle cx="16.5" cy="15.5" r="4.5"/><path d="M14.5 13.5l4 4M18.5 13.5l-4 4"/>',
    acceptAll: '<path d="M2.5 12.5l4 4L15 8M10 15l1.5 1.5L21 7"/>',
    rejectAll: '<path d="M4 5l8 8M12 5l-8 8M12 11l8 8M20 11l-8 8"/>',
    comments:
      '<path d="M15 4H4a1 1 0 0 0-1 1v8a1 1 0 0 0 1 1h2v3l3-3h6a1 1 0 0 0 1-1V5a1 1 0 0 0-1-1z"/><path d="M19 8h1a1 1 0 0 1 1 1v8a1 1 0 0 1-1 1h-1v3l-3-3h-5a1 1 0 0 1-1-1v-1"/>',
    average: '<circle cx="12" cy="12" r="6"/><path d="M5 19 19 5M4 4h3"/>',
    countHash: '<path d="M10 4 8 20M16 4l-2 16M4 9h16M3 15h16"/>',
    minimum:
      '<path d="M4 20h16"/><rect x="5" y="12" width="3" height="8"/><rect x="10.5" y="15" width="3" height="5" fill="currentColor" fill-opacity="0.4"/><rect x="16" y="8" width="3" height="12"/><path d="M12 4v7M9.5 8.5 12 11l2.5-2.5"/>',
    maximum:
      '<path d="M4 20h16"/><rect x="5" y="12" width="3" height="8"/><rect x="10.5" y="8" width="3" height="12" fill="currentColor" fill-opacity="0.4"/><rect x="16" y="14" width="3" height="6"/><path d="M12 6V1.5M9.5 4 12 1.5 14.5 4"/>',
    fnMath:
      '<rect x="3" y="3" width="18" height="18" rx="2"/><path d="M7 8.5h4M9 6.5v4M13.5 8.5h4M7 15.5h4M14 14l3 3M17 14l-3 3"/>',
    fnLogical: '<path d="M5 12h4M15 12h4M9 7h6v10H9z"/><path d="M12 10l1.5 2-1.5 2" stroke-width="1.5"/>',
    fnText:
      '<path d="M4 17l4-10 4 10M5.5 13.5h5M14 10.5a2.5 2.5 0 1 1 5 0V17M19 13.5h-2.5a2 2 0 1 0 0 4c1.5 0 2.5-1 2.5-2.5"/>',
    fnDate:
      '<rect x="3" y="5" width="18" height="16" rx="2"/><path d="M3 10h18M8 3v4M16 3v4M8 14h.01M12 14h.01M16 14h.01M8 17.5h.01M12 17.5h.01"/>',
    recalcSheet:
      '<rect x="3" y="4" width="12" height="12" rx="1.5"/><path d="M3 8h12M7 4v12"/><path d="M21 14a6 6 0 0 1-10.3 4.2M11 21v-3h3"/>',
    recalcBook:
      '<path d="M5 4h9a2 2 0 0 1 2 2v6M5 4v14h6M5 4a2 2 0 0 0-2 2v10a2 2 0 0 0 2 2"/><path d="M21 15a5 5 0 0 1-8.6 3.5M12.5 21v-2.8h2.8M13 15a5 5 0 0 1 8.6-3.5M21.5 9v2.8h-2.8"/>',
    help: '<circle cx="12" cy="12" r="9"/><path d="M9.5 9.5a2.6 2.6 0 1 1 3.6 2.4c-.7.3-1.1.9-1.1 1.6v.5M12 17h.01"/>',
    borders:
      '<rect x="4" y="4" width="16" height="16"/><path d="M12 4v16M4 12h16" stroke-dasharray="1.5 2.5" stroke-width="1.5"/>',
    valignTop: '<path d="M4 4h16M12 20V8M8 12l4-4 4 4"/>',
    valignMiddle: '<path d="M4 12h16M12 3v5M9.5 5.5 12 8l2.5-2.5M12 21v-5M9.5 18.5 12 16l2.5 2.5"/>',
    valignBottom: '<path d="M4 20h16M12 4v12M8 12l4 4 4-4"/>',
    wrapText: '<path d="M4 6h16M4 12h13a3 3 0 0 1 0 6h-4M15 16l-2 2 2 2M4 18h5"/>',
    mergeCentre:
      '<rect x="3" y="5" width="18" height="14" rx="1.5"/><path d="M7 12h10M14.5 9.5 17 12l-2.5 2.5M9.5 9.5 7 12l2.5 2.5"/>',
    commaStyle:
      '<path d="M9 15.5c1 0 1.8.8 1.8 1.8 0 1.6-1.1 3-2.8 3.7M8.5 15.5h.5"/><path d="M14 7h7M14 11h7M14 15h4" stroke-width="1.5"/>',
    sortFilter: '<path d="M7 4v16M3.5 16.5 7 20l3.5-3.5"/><path d="M12 5h9l-3.5 4.5V15l-2 1V9.5z"/>',
    filterOptions:
      '<path d="M3 5h14l-5.5 7v6l-3 1.5V12z"/><circle cx="18.5" cy="16.5" r="2"/><path d="M18.5 13v1.5M18.5 18.5V20M15 16.5h1.5M20.5 16.5H22"/>',
    dropdownList:
      '<rect x="3" y="4" width="18" height="6" rx="1.5"/><path d="M15.5 6.5l1.5 1.5 1.5-1.5M6 14h12M6 18h9"/>',
    chartTypes:
      '<path d="M3 3v8h8"/><path d="M5 9l2-3 2 2 2-3"/><circle cx="17" cy="7" r="4"/><path d="M17 3v4h4"/><rect x="4" y="14" width="3" height="7"/><rect x="9" y="17" width="3" height="4"/><path d="M14 21l3-6 4 6z"/>',
    layout: '<rect x="3" y="4" width="18" height="16" rx="1.5"/><path d="M3 9h18M10 9v11"/>',
    resetSlide:
      '<rect x="3" y="4" width="18" height="13" rx="1.5"/><path d="M16 10.5a4 4 0 1 1-1.2-2.8M15.5 5.8v2.3h-2.3M9 21h6"/>',
    fontGrow: '<path d="M3 19l5-13 5 13M4.8 14.5h6.4M16 9l3-3 3 3M19 6v8"/>',
    fontShrink: '<path d="M3 19l5-13 5 13M4.8 14.5h6.4M16 11l3 3 3-3M19 14V6"/>',
    shapes:
      '<circle cx="8" cy="8" r="4.5"/><rect x="12" y="12" width="9" height="9" rx="1"/><path d="M6 21l3.5-6 3.5 6" fill="none"/>',
    arrange:
      '<rect x="3" y="3" width="10" height="10" rx="1"/><rect x="11" y="11" width="10" height="10" rx="1" fill="currentColor" fill-opacity="0.3"/>',
    pictureAlignLeft:
      '<rect x="3" y="6" width="8" height="8" rx="1"/><path d="M6 12l2-2 3 3M14 6h7M14 10h7M14 14h7M3 18h18"/>',
    pictureAlignCenter:
      '<rect x="8" y="4" width="8" height="8" rx="1"/><path d="M11 10l1.5-1.5L16 11M4 16h16M7 20h10"/>',
    pictureAlignRight:
      '<rect x="13" y="6" width="8" height="8" rx="1"/><path d="M16 12l2-2 3 3M3 6h7M3 10h7M3 14h7M3 18h18"/>',
    pictureEarlier:
      '<rect x="9" y="4" width="12" height="10" rx="1"/><path d="M13 12l2.5-2.5L21 13"/><path d="M3 18h18M7 15l-4 3 4 3"/>',
    pictureLater:
      '<rect x="3" y="4" width="12" height="10" rx="1"/><path d="M7 12l2.5-2.5L15 13"/><path d="M3 18h18M17 15l4 3-4 3"/>',
    pictureDelete:
      '<rect x="3" y="4" width="14" height="12" rx="1.5"/><path d="M6 13l3-3 4 4"/><path d="M15 16l6 5M21 16l-6 5"/>',
    tableDelete:
      '<path d="M12 20H5a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2v6M3 9.5h18M9.5 9.5V20"/><path d="M15.5 15.5l5 5M20.5 15.5l-5 5"/>',
    keepTogether:
      '<path d="M4 5h16M4 9h16M4 13h16"/><path d="M7 17v2h10v-2" /><path d="M2 3v12M22 3v12" stroke-width="1.5"/>',
    keepWithNext:
      '<path d="M4 4h16M4 8h12M4 16h16M4 20h12"/><path d="M20 7v6a2 2 0 0 1-2 2h-1M18.5 13.5 17 15l1.5 1.5" stroke-width="1.5"/>',
    oddEvenPages:
      '<rect x="2.5" y="4" width="8.5" height="16" rx="1"/><rect x="13" y="4" width="8.5" height="16" rx="1"/><path d="M6 9l1.5-1v5M16 8.5a1.5 1.5 0 0 1 3 .3c0 1-3 2-3 4.2h3"/>',
    marginGuides:
      '<rect x="3" y="3" width="18" height="18" rx="1.5"/><rect x="7" y="7" width="10" height="10" stroke-dasharray="2 2"/>',
    ribbonBottom:
      '<rect x="3" y="4" width="18" height="16" rx="1.5"/><path d="M3 15h18"/><path d="M9 9.5l3 2.5 3-2.5"/>',
    spelling:
      '<path d="M3 15l3.5-10L10 15M4.3 11.5h4.4M13 5v10"/><circle cx="15.5" cy="12.5" r="2.5"/><path d="M11 19l3 2.5 7-6.5"/>',
    language:
      '<circle cx="12" cy="12" r="9"/><path d="M3 12h18M12 3c2.5 2.5 3.8 5.5 3.8 9s-1.3 6.5-3.8 9c-2.5-2.5-3.8-5.5-3.8-9S9.5 5.5 12 3z"/>',
    acceptChange:
      '<path d="M4 6h9M4 10h6M4 14h5"/><circle cx="16.5" cy="15.5" r="4.5"/><path d="M14.5 15.5l1.5 1.5 2.5-3"/>',
    commentPrevious: bubble + '<path d="M13.5 7.5 11 10l2.5 2.5"/>',
    commentNext: bubble + '<path d="M10.5 7.5 13 10l-2.5 2.5"/>',
    changePrevious: '<path d="M4 20h4l8-8-4-4-8 8z"/><path d="M21 5h-6M17.5 2.5 15 5l2.5 2.5"/>',
    changeNext: '<path d="M4 20h4l8-8-4-4-8 8z"/><path d="M15 5h6M18.5 2.5 21 5l-2.5 2.5"/>',
    commentDelete: bubble + '<path d="M10 8l4 4M14 8l-4 4"/>',
    showFinal: page + '<path d="M8.5 15l2.5 2.5 4.5-5"/>',
    objLeft:
      '<path d="M4 3v18"/><rect x="7" y="6" width="10" height="4" rx="1"/><rect x="7" y="14" width="14" height="4" rx="1"/>',
    objCentre:
      '<path d="M12 3v18"/><rect x="7" y="6" width="10" height="4" rx="1"/><rect x="4" y="14" width="16" height="4" rx="1"/>',
    objRight:
      '<path d="M20 3v18"/><rect x="7" y="6" width="10" height="4" rx="1"/><rect x="3" y="14" width="14" height="4" rx="1"/>',
    objTop:
      '<path d="M3 4h18"/><rect x="6" y="7" width="4" height="10" rx="1"/><rect x="14" y="7" width="4" height="14" rx="1"/>',
    objMiddle:
      '<path d="M3 12h18"/><rect x="6" y="7" width="4" height="10" rx="1"/><rect x="14" y="4" width="4" height="16" rx="1"/>',
    objBottom:
      '<path d="M3 20h18"/><rect x="6" y="7" width="4" height="10" rx="1"/><rect x="14" y="3" width="4" height="14" rx="1"/>',
    distributeH: '<path d="M3 3v18M21 3v18"/><rect x="9" y="7" width="6" height="10" rx="1"/>',
    distributeV: '<path d="M3 3h18M3 21h18"/><rect x="7" y="9" width="10" height="6" rx="1"/>',
    groupObjects:
      '<rect x="3" y="3" width="18" height="18" rx="1.5" stroke-dasharray="2.5 2"/><rect x="6.5" y="6.5" width="6" height="6" rx="1"/><rect x="11.5" y="11.5" width="6" height="6" rx="1"/>',
    ungroupObjects:
      '<rect x="3" y="3" width="9" height="9" rx="1" stroke-dasharray="2.5 2"/><rect x="12" y="12" width="9" height="9" rx="1" stroke-dasharray="2.5 2"/><rect x="5.5" y="5.5" width="4" height="4" rx=".5"/><rect x="14.5" y="14.5" width="4" height="4" rx=".5"/>',
    bringForward:
      '<rect x="3" y="3" width="12" height="12" rx="1" stroke-dasharray="2 2"/><rect x="9" y="9" width="12" height="12" rx="1.5" fill="currentColor" fill-opacity="0.35"/><path d="M15 12.5v5M12.5 15 15 12.5 17.5 15" stroke-width="1.5"/>',
    sendBackward:
      '<rect x="9" y="9" width="12" height="12" rx="1" stroke-dasharray="2 2"/><rect x="3" y="3" width="12" height="12" rx="1.5" fill="currentColor" fill-opacity="0.35"/><path d="M9 6.5v5M6.5 9 9 11.5 11.5 9" stroke-width="1.5"/>',
    rotateLeft: '<path d="M4 11a8 8 0 1 1 2.3 6.3"/><path d="M4 5v6h6"/>',
    rotateRight: '<path d="M20 11a8 8 0 1 0-2.3 6.3"/><path d="M20 5v6h-6"/>',
    flipHorizontal: '<path d="M12 3v18" stroke-dasharray="2 2"/><path d="M9 6 3 18h6zM15 6l6 12h-6z"/>',
    flipVertical: '<path d="M3 12h18" stroke-dasharray="2 2"/><path d="M6 9 18 3v6zM6 15l12 6v-6z"/>',
    lockAspect: '<rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V7a4 4 0 0 1 8 0v4M12 15v2"/>',
    selectionPane:
      '<rect x="3" y="4" width="18" height="16" rx="1.5"/><path d="M14 4v16M16.5 8h2M16.5 12h2M16.5 16h2"/><path d="M6 8l5 2.5-2 .6-.8 2.2z" stroke-width="1.5"/>',
    shapeFill:
      '<path d="M5 10.5 11.5 4l6.5 6.5L11.5 17z"/><path d="M5.5 11h12" /><path d="M20 12.5s1.5 1.8 1.5 2.7a1.5 1.5 0 0 1-3 0c0-.9 1.5-2.7 1.5-2.7z"/>' +
      colourBar,
    shapeOutline:
      '<rect x="5" y="3" width="14" height="13" rx="2"/><path d="M13 12l5-5 1.5 1.5-5 5H13z" stroke-width="1.5"/>' +
      colourBar,
    section:
      '<path d="M15.5 5.5c-.8-1.3-2-2-3.5-2-2 0-3.5 1.2-3.5 2.8 0 3.7 7.5 3 7.5 7 0 1.4-1 2.4-2.5 2.7M8.5 18.5c.8 1.3 2 2 3.5 2 2 0 3.5-1.2 3.5-2.8 0-3.7-7.5-3-7.5-7 0-1.4 1-2.4 2.5-2.7"/>',
    pageFirst: '<path d="M6 5v14M18 6l-7 6 7 6"/>',
    pagePrevious: '<path d="M15 6l-6 6 6 6"/>',
    pageNext: '<path d="M9 6l6 6-6 6"/>',
    pageLast: '<path d="M18 5v14M6 6l7 6-7 6"/>',
    locationBack: '<path d="M20 12H5M11 6l-6 6 6 6"/>',
    locationForward: '<path d="M4 12h15M13 6l6 6-6 6"/>',
    hand: '<path d="M8 12V5a1.5 1.5 0 0 1 3 0v6M11 10.5V3.5a1.5 1.5 0 0 1 3 0v7M14 10.5V5a1.5 1.5 0 0 1 3 0v6.5M17 9a1.5 1.5 0 0 1 3 0v5a7 7 0 0 1-7 7h-1a6 6 0 0 1-5-2.7l-2.8-4.4a1.5 1.5 0 0 1 2.5-1.7L8 14"/>',
    selectAnnotation:
      '<path d="M4 4h12a1 1 0 0 1 1 1v6M4 4v12h6" stroke-dasharray="2.5 2"/><path d="M12 12l9 3.5-3.8 1.2-1.2 3.8z"/>',
    fitPage:
      '<rect x="6" y="3" width="12" height="18" rx="1.5"/><path d="M3 9V3M3 15v6M21 9V3M21 15v6" stroke-width="1.5"/>',
    fitWidth:
      '<rect x="4" y="4" width="16" height="16" rx="1.5"/><path d="M7 12h10M9.5 9.5 7 12l2.5 2.5M14.5 9.5 17 12l-2.5 2.5"/>',
    actualSize:
      '<rect x="3" y="4" width="18" height="16" rx="1.5"/><path d="M7 9.5l1.5-1V15M15 9.5l1.5-1V15M12 10.5h.01M12 13.5h.01"/>',
    thumbnails:
      '<rect x="3" y="3" width="7.5" height="7.5" rx="1"/><rect x="13.5" y="3" width="7.5" height="7.5" rx="1"/><rect x="3" y="13.5" width="7.5" height="7.5" rx="1"/><rect x="13.5" y="13.5" width="7.5" height="7.5" rx="1"/>',
    bookmark: '<path d="M6 3h12v18l-6-4.5L6 21z"/>',
    highlighter:
      '<path d="M9 15l-3 3-3-1 2-2.5L13.5 6l4.5 4.5L9.5 19z"/><path d="M13.5 6 16 3.5 20.5 8 18 10.5M3 21h9"/>',
    pen: '<path d="M12 19l7-7 3 3-7 7zM18 13l-1.5-7.5L3 2l3.5 13.5L14 17zM3 2l7.6 7.6"/><circle cx="11" cy="11" r="2"/>',
    eraser:
      '<path d="M7 21l-4.3-4.3a1 1 0 0 1 0-1.4l10-10a1 1 0 0 1 1.4 0l5.6 5.6a1 1 0 0 1 0 1.4L12 21zM7 21h14M8 10l6 6"/>',
    textBox:
      '<rect x="3" y="4" width="18" height="16" rx="1.5" stroke-dasharray="3 2"/><path d="M8 9V8h8v1M12 8v8M10.5 16h3"/>',
    line: '<path d="M5 19 19 5"/>',
    arrow: '<path d="M5 19 19 5M10 5h9v9"/>',
    rectangle: '<rect x="3" y="6" width="18" height="12" rx="1"/>',
    ellipse: '<ellipse cx="12" cy="12" rx="9" ry="6.5"/>',
    opacity:
      '<circle cx="12" cy="12" r="9"/><path d="M12 3v18" /><path d="M12 3a9 9 0 0 1 0 18z" fill="currentColor" fill-opacity="0.35"/>',
    lineWidth:
      '<path d="M4 6h16" stroke-width="1"/><path d="M4 11h16" stroke-width="2"/><path d="M4 17.5h16" stroke-width="3.5"/>',
    singlePage: '<rect x="6" y="3" width="12" height="18" rx="1.5"/><path d="M9 8h6M9 12h6M9 16h4"/>',
    twoPages:
      '<rect x="2.5" y="4" width="8.5" height="16" rx="1"/><rect x="13" y="4" width="8.5" height="16" rx="1"/><path d="M5 9h4M5 13h4M15.5 9h4M15.5 13h4"/>',
    pagedScroll:
      '<rect x="5" y="2.5" width="14" height="8" rx="1"/><rect x="5" y="13.5" width="14" height="8" rx="1"/><path d="M21.5 10v4"/>',
    continuousScroll:
      '<path d="M5 2v6a1 1 0 0 0 1 1h12a1 1 0 0 0 1-1V2M5 22v-9a1 1 0 0 1 1-1h12a1 1 0 0 1 1 1v9M21.5 8v8M20 14.5l1.5 1.5 1.5-1.5"/>',
    readingMode: '<path d="M2 5h6a4 4 0 0 1 4 4v11a3 3 0 0 0-3-3H2zM22 5h-6a4 4 0 0 0-4 4v11a3 3 0 0 1 3-3h7z"/>',
    fullScreen: '<path d="M3 8V3h5M16 3h5v5M21 16v5h-5M8 21H3v-5M3 3l6 6M21 3l-6 6M21 21l-6-6M3 21l6-6"/>',
    dimPage:
      '<rect x="5" y="3" width="14" height="18" rx="1.5"/><path d="M15.5 9.5a4 4 0 1 1-4-4 3 3 0 0 0 4 4z" fill="currentColor" fill-opacity="0.35"/>',
    formFields:
      '<rect x="3" y="4" width="18" height="6" rx="1"/><rect x="3" y="14" width="18" height="6" rx="1"/><path d="M6 7h.01M6 17h5"/>',
    fieldPrevious:
      '<rect x="3" y="8" width="13" height="8" rx="1"/><path d="M6 12h5M22 12h-3M20.5 10 19 12l1.5 2" stroke-width="1.5"/><path d="M22 5v14" stroke-width="1.5"/>',
    fieldNext:
      '<rect x="8" y="8" width="13" height="8" rx="1"/><path d="M11 12h5M2 12h3M3.5 10 5 12l-1.5 2" stroke-width="1.5"/><path d="M2 5v14" stroke-width="1.5"/>',
    requiredCheck:
      '<rect x="3" y="7" width="14" height="10" rx="1"/><path d="M19.5 3v7M16.5 4.5l6 4M22.5 4.5l-6 4" stroke-width="1.5"/><path d="M6 12l2 2 4-4"/>',
    sign: '<path d="M3 17c2-4 3.5-9 5.5-9 1.5 0 0 6 1.5 6s2.5-3 3.5-3-.5 4 1 4c1 0 2.5-1.5 3.5-2.5M3 21h18"/>',
    signatures:
      page + '<path d="M7.5 17c1-2 1.8-4.5 2.8-4.5.8 0 0 3 .8 3s1.3-1.5 1.8-1.5-.3 2 .5 2c.5 0 1.3-.8 1.8-1.3"/>',
    certificate:
      '<rect x="3" y="3" width="18" height="13" rx="1.5"/><path d="M7 7.5h10M7 11h5"/><circle cx="16" cy="14" r="3"/><path d="M14.5 16.5 13.5 21l2.5-1.5 2.5 1.5-1-4.5"/>',
  };

  // The set's names in its own order.
  const NAMES = [
    "cut",
    "copy",
    "paste",
    "more",
    "bold",
    "italic",
    "underline",
    "strike",
    "painter",
    "clear",
    "alignLeft",
    "alignCenter",
    "alignRight",
    "justify",
    "indentMore",
    "indentLess",
    "bullets",
    "numbering",
    "lineHeight",
    "newSlide",
    "duplicate",
    "trash",
    "image",
    "text",
    "link",
    "table",
    "chart",
    "shape",
    "elements",
    "front",
    "back",
    "up",
    "down",
    "chevronDown",
    "fileNew",
    "fileOpen",
    "closeFile",
    "folderOpen",
    "fileImport",
    "folderExport",
    "filePdf",
    "filePptx",
    "recents",
    "playFromStart",
    "playFromHere",
    "presenterView",
    "rehearse",
    "narrationAdd",
    "narrationRecord",
    "narrationStop",
    "narrationTime",
    "narrationRemove",
    "clearTimings",
    "stream",
    "streamStop",
    "join",
    "facilitatorAdd",
    "facilitatorEdit",
    "facilitatorRemove",
    "styleTitle",
    "heading1",
    "heading2",
    "heading3",
    "body",
    "quote",
    "codeBlock",
    "superscript",
    "subscript",
    "firstLine",
    "altText",
    "pageBreak",
    "pageSetup",
    "margins",
    "orientation",
    "columns",
    "header",
    "footer",
    "pageNumber",
    "footnote",
    "ruler",
    "spacing",
    "hr",
    "find",
    "replace",
    "wordCount",
    "zoomIn",
    "zoomOut",
    "pan",
    "zoomLayer",
    "fullExtent",
    "mapHome",
    "map",
    "identify",
    "select",
    "clearSelection",
    "print",
    "theme",
    "open",
    "newDoc",
    "exportPdf",
    "toc",
    "tocPage",
    "citation",
    "bibliography",
    "footnoteMark",
    "endnote",
    "present",
    "save",
    "undo",
    "redo",
    "refresh",
    "check",
    "external",
    "restore",
    "star",
    "markRead",
    "markUnread",
    "tag",
    "folder",
    "attach",
    "rename",
    "colour",
    "deleteForever",
    "emptyTrash",
    "selectAll",
    "pastePlain",
    "hideRows",
    "fillDown",
    "rowAbove",
    "rowBelow",
    "columnLeft",
    "tableAdd",
    "columnRight",
    "deleteRow",
    "deleteColumn",
    "cellMerge",
    "cellSplit",
    "rowHeader",
    "sortAsc",
    "sortDesc",
    "sum",
    "fx",
    "filter",
    "fillColour",
    "textColour",
    "percent",
    "currency",
    "decimalMore",
    "decimalLess",
    "freeze",
    "headings",
    "gridlines",
    "formulaBar",
    "sheetAdd",
    "csvExport",
    "xlsxExport",
    "goToEnd",
    "commentAdd",
    "trackChanges",
    "rejectChange",
    "acceptAll",
    "rejectAll",
    "comments",
    "average",
    "countHash",
    "minimum",
    "maximum",
    "fnMath",
    "fnLogical",
    "fnText",
    "fnDate",
    "recalcSheet",
    "recalcBook",
    "help",
    "borders",
    "valignTop",
    "valignMiddle",
    "valignBottom",
    "wrapText",
    "mergeCentre",
    "commaStyle",
    "sortFilter",
    "filterClear",
    "filterOptions",
    "dropdownList",
    "chartTypes",
    "layout",
    "resetSlide",
    "fontGrow",
    "fontShrink",
    "shapes",
    "arrange",
    "pictureAlignLeft",
    "pictureAlignCenter",
    "pictureAlignRight",
    "pictureEarlier",
    "pictureLater",
    "pictureDelete",
    "tableDelete",
    "keepTogether",
    "keepWithNext",
    "oddEvenPages",
    "marginGuides",
    "ribbonBottom",
    "spelling",
    "language",
    "acceptChange",
    "commentPrevious",
    "commentNext",
    "changePrevious",
    "changeNext",
    "commentDelete",
    "showFinal",
    "objLeft",
    "objCentre",
    "objRight",
    "objTop",
    "objMiddle",
    "objBottom",
    "distributeH",
    "distributeV",
    "groupObjects",
    "ungroupObjects",
    "bringForward",
    "sendBackward",
    "rotateLeft",
    "rotateRight",
    "flipHorizontal",
    "flipVertical",
    "lockAspect",
    "selectionPane",
    "shapeFill",
    "shapeOutline",
    "section",
    "pageFirst",
    "pagePrevious",
    "pageNext",
    "pageLast",
    "locationBack",
    "locationForward",
    "hand",
    "selectAnnotation",
    "fitPage",
    "fitWidth",
    "actualSize",
    "thumbnails",
    "bookmark",
    "highlighter",
    "pen",
    "eraser",
    "textBox",
    "line",
    "arrow",
    "rectangle",
    "ellipse",
    "opacity",
    "lineWidth",
    "singlePage",
    "twoPages",
    "pagedScroll",
    "continuousScroll",
    "readingMode",
    "fullScreen",
    "dimPage",
    "formFields",
    "fieldPrevious",
    "fieldNext",
    "requiredCheck",
    "sign",
    "signatures",
    "certificate",
  ];

  /** @type {Record<string, string>} */
  const ICONS = {};
  for (const name of NAMES) ICONS[name] = wrap(DRAWINGS[name]);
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
