// The map view of the page: reading a GeoPackage's layers for the map, the Map
// Layers list and legend, modes, identify and select, the room the map needs
// among the panes, Layer Styling, the basemap and the readouts under the map.
// The controller attaches it once and hands it its state, bridge and views.
(function (root) {
  "use strict";

  const MAP_BUTTONS = [
    "map-pan",
    "map-zoom-in",
    "map-zoom-out",
    "map-zoom-layer",
    "map-full-extent",
    "map-layers-toggle",
    "map-layer-up",
    "map-layer-down",
    "map-identify",
    "map-select",
    "map-clear-selection",
    "map-symbology",
    "map-measure",
  ];
  const MAP_MIN = 480;
  const LAYERS_COLUMN = 200;
  const AREA_PAD = 0.5;
  const AREA_DELAY_MS = 250;
  const NOTE_LINES_FOLDED = 2;
  const MODES = [
    ["map-pan", "pan"],
    ["map-identify", "identify"],
    ["map-select", "select"],
    ["map-measure", "measure"],
  ];
  const CATEGORY_COLOURS = [
    "#2f8f5b",
    "#d9622b",
    "#2d6fd1",
    "#b8860b",
    "#8e44ad",
    "#c0392b",
    "#16a085",
    "#e67e22",
    "#5d6d7e",
    "#d63384",
    "#6f8f2f",
  ];
  const OTHER = "#9aa0a6";
  const METRES_PER_CSS_PIXEL = 0.0254 / 96;
  const EARTH_RADIUS = 6371008.8;
  const HEX = /^#[0-9a-fA-F]{6}$/;
  const DIGITS = /^-?\d+$/;

  // ---- Ground units, distances and areas (pure) -----------------------------------

  function metresPerUnit(units) {
    switch (units) {
      case "metre":
        return 1;
      case "degree":
        return 111320;
      case "US survey foot":
        return 1200 / 3937;
      case "foot":
      case "Foot":
      case "international foot":
        return 0.3048;
      default:
        return null;
    }
  }

  const radians = (d) => (d * Math.PI) / 180;
  const grouped = (n) => n.toLocaleString("en-US");

  function segmentMetres(a, b, units) {
    if (units === "degree") {
      const dLat = radians(b[1] - a[1]),
        dLon = radians(b[0] - a[0]);
      const h = Math.sin(dLat / 2) ** 2 + Math.cos(radians(a[1])) * Math.cos(radians(b[1])) * Math.sin(dLon / 2) ** 2;
      return 2 * EARTH_RADIUS * Math.asin(Math.min(1, Math.sqrt(h)));
    }
    // Units of no known length measure 0.
    return Math.hypot(b[0] - a[0], b[1] - a[1]) * Number(metresPerUnit(units));
  }

  function areaSquareMetres(points, units) {
    let sum = 0;
    for (let i = 0; i < points.length; i++) {
      const a = points[i],
        b = points[(i + 1) % points.length];
      if (units === "degree") sum += radians(b[0] - a[0]) * (2 + Math.sin(radians(a[1])) + Math.sin(radians(b[1])));
      else sum += a[0] * b[1] - b[0] * a[1];
    }
    if (units === "degree") return (Math.abs(sum) * EARTH_RADIUS * EARTH_RADIUS) / 2;
    return (Math.abs(sum) / 2) * Number(metresPerUnit(units)) ** 2;
  }

  function lengthText(m) {
    if (m < 1000) return grouped(Math.round(m)) + " m";
    if (m < 100000) return (m / 1000).toFixed(2) + " km";
    return grouped(Math.round(m / 1000)) + " km";
  }

  function areaText(m2) {
    if (m2 < 1e6) return grouped(Math.round(m2)) + " m\u00B2";
    if (m2 < 1e8) return (m2 / 1e6).toFixed(2) + " km\u00B2";
    return grouped(Math.round(m2 / 1e6)) + " km\u00B2";
  }

  // A round distance near 100 pixels long at m metres a pixel.
  function scaleBar(m) {
    const target = m * 100;
    const power = 10 ** Math.floor(Math.log10(target));
    const nice = [5 * power, 2 * power, power].find((n) => n <= target) || power;
    let label;
    if (nice >= 1000) label = grouped(nice / 1000) + " km";
    else if (nice >= 1) label = grouped(nice) + " m";
    else label = Number(nice.toPrecision(1)) + " m";
    return { nice, pixels: Math.round(nice / m), label };
  }

  // Categories of a column: commonest first, equal counts by text; eleven coloured,
  // the rest and the missing values together as "Other".
  function categorize(pairs, display) {
    const counts = new Map();
    let nulls = 0;
    const textOf = [];
    for (const [fid, value] of pairs) {
      if (!value || value.type === "Null") {
        nulls += 1;
        continue;
      }
      const text = display(value).text;
      textOf.push([fid, text]);
      counts.set(text, (counts.get(text) || 0) + 1);
    }
    const ranked = Array.from(counts.entries()).sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
    const categories = ranked
      .slice(0, CATEGORY_COLOURS.length)
      .map(([value, count], i) => ({ value, colour: CATEGORY_COLOURS[i], count }));
    const rest = ranked.slice(CATEGORY_COLOURS.length).reduce((n, [, c]) => n + c, 0) + nulls;
    const colourOf = new Map(categories.map((c) => [c.value, c.colour]));
    const classes = new Map();
    for (const [fid, text] of textOf) if (colourOf.has(text)) classes.set(String(fid), colourOf.get(text));
    if (rest > 0) categories.push({ value: "Other", colour: OTHER, count: rest });
    return { categories, classes };
  }

  const pure = { metresPerUnit, segmentMetres, areaSquareMetres, lengthText, areaText, scaleBar, categorize };

  // ---- The view's record and the page's lookups ---------------------------------------

  /**
   * What the map view's parts share: what the controller handed it, and the little
   * the view remembers besides the page's state.
   * @typedef {object} MapViewRecord
   * @property {MapViewContext} ctx
   * @property {PageState} state
   * @property {Call} call
   * @property {(id: string, on: boolean) => void} enable
   * @property {ReturnType<typeof setTimeout> | null} areaTimer
   * @property {number} navigatorWidth the navigator's width when it last showed in full
   * @property {boolean} styleHadProperties whether Properties was open when Layer Styling took its place
   * @property {string | null} tileNote the note's line on a basemap whose tiles failed, while it may stand
   * @property {Newest} layerReads the reads of every layer: only the newest is drawn
   * @property {Newest} featureReads the row of the feature identified
   * @property {Newest} labelCounts the counts that order the label choices
   * @property {Map<string, Newest>} valueReads one column's values, by use and layer (valueTicket)
   */
  /** @typedef {{ name: string, table: string, column: string | null, shared: boolean, layer: Layer }} MapEntry */
  /** @typedef {{ name: string, geometry: LayerGeometry }} ReadLayer */
  /** @typedef {{ value: string, colour: string, count: number }} MapCategory */
  /** @typedef {{ column: string, categories: MapCategory[] }} MapClassesChoice */

  let attached = null;

  const { $, failText, quoteIdent, newest, modalOpen, stoppedRead } = root.QuilletCommon;

  // Each drawable layer and the name the map knows it by: the table's name, or,
  // when a table has two geometry columns, the table and its column.
  /** @param {MapViewRecord} mv @returns {MapEntry[]} */
  function entries(mv) {
    const list = mv.ctx.mapLayers();
    const perTable = new Map();
    for (const layer of list) perTable.set(layer.table_name, (perTable.get(layer.table_name) || 0) + 1);
    return list.map((layer) => {
      const shared = perTable.get(layer.table_name) > 1;
      return {
        name: shared ? layer.table_name + "." + layer.geometry_column : layer.table_name,
        table: layer.table_name,
        column: layer.geometry_column,
        shared,
        layer,
      };
    });
  }
  /** @param {MapViewRecord} mv @param {string} name */
  const entryOf = (mv, name) => entries(mv).find((e) => e.name === name) || null;
  /** @param {PageState} state */
  const mapShows = (state) => Boolean(state.map) && state.docTab === "map" && !$("map-view").hidden;
  /** @param {PageState} state */
  const labelsOf = (state) => (state.mapLabels = state.mapLabels || {});
  /** @param {PageState} state */
  const classesOf = (state) => (state.mapClasses = state.mapClasses || {});

  // The labels and the categories of different layers are read side by side: each
  // use of each layer keeps tickets of its own.
  /** @param {MapViewRecord} mv @param {"labels" | "classes"} use @param {string} name */
  function valueTicket(mv, use, name) {
    const key = use + "\u0000" + name;
    const tickets = mv.valueReads.get(key) || newest();
    mv.valueReads.set(key, tickets);
    return tickets.take();
  }

  /** @param {PageState} state @param {{ table: string, shared?: boolean, column?: string | null }} entry @param {object} [extra] */
  function readArgs(state, entry, extra) {
    const args = Object.assign({ id: state.id, layer: entry.table }, extra || {});
    if (entry.shared) args.column = entry.column;
    return args;
  }

  // ---- The note ------------------------------------------------------------------

  // The back end's sentences are fragments; each line of the note ends as a sentence.
  const sentence = (text) => (/[.!?]$/.test(text) ? text : text + ".");

  // Each line is a sentence of its own. Past the first ones the note folds, so that a
  // file with a word for every layer still leaves its drawing in sight.
  /** @param {unknown[] | null} lines */
  function mapNote(lines) {
    const note = $("map-note");
    const texts = (lines || []).map((line) => sentence(String(line)));
    note.replaceChildren();
    texts.forEach((text, i) => {
      // The spaces between the lines keep the note's text one run of sentences.
      if (i > 0) note.append(" ");
      const line = document.createElement("span");
      line.className = "map-note-line";
      line.textContent = text;
      note.append(line);
    });
    note.hidden = texts.length === 0;
    $("map-notes").hidden = note.hidden;
    $("map-note-more").hidden = texts.length <= NOTE_LINES_FOLDED;
    foldNote(true);
  }

  const noteLines = () =>
    Array.from($("map-note").querySelectorAll(".map-note-line"), (line) => line.textContent || "");

  // A line added to what the note says, or taken from it, the rest kept.
  /** @param {string} text */
  const addNoteLine = (text) => mapNote(noteLines().concat(text));
  /** @param {string} text */
  const dropNoteLine = (text) => {
    const lines = noteLines();
    if (lines.includes(sentence(text))) mapNote(lines.filter((line) => line !== sentence(text)));
  };

  /** @param {boolean} folded */
  function foldNote(folded) {
    const more = $("map-note-more");
    const rest = $("map-note").childElementCount - NOTE_LINES_FOLDED;
    $("map-notes").classList.toggle("folded", folded && rest > 0);
    more.setAttribute("aria-expanded", String(!folded));
    more.textContent = folded
      ? "Show " + grouped(Math.max(rest, 0)) + (rest === 1 ? " more note" : " more notes")
      : "Show fewer notes";
  }

  // ---- Showing the map and making room for it -----------------------------------

  /** @param {MapViewRecord} mv @param {boolean} on */
  function showingMap(mv, on) {
    const { state, enable } = mv;
    // Taking away a map that is not there changes nothing on screen.
    if (!on && $("map-view").hidden && !$("table").classList.contains("showing-map")) {
      for (const id of MAP_BUTTONS) enable(id, false);
      return;
    }
    $("table").classList.toggle("showing-map", Boolean(on));
    $("map-view").hidden = !on;
    for (const id of MAP_BUTTONS) enable(id, Boolean(on));
    if (on) {
      drawBasemapControls(state);
      enable("map-layer-up", canMove(state, -1));
      enable("map-layer-down", canMove(state, 1));
      enable("map-clear-selection", state.map ? state.map.selection().length > 0 : false);
      if (state.map) state.map.redraw();
    } else {
      $("workspace").classList.remove("nav-rail", "nav-open");
      $("objects-rail").hidden = true;
    }
    mv.ctx.drawProperties();
    fitMap(mv);
  }

  /** @param {string} id */
  function visibleWidth(id) {
    const element = $(id);
    return element && !element.hidden && element.offsetParent !== null ? element.offsetWidth : 0;
  }

  // The map keeps MAP_MIN pixels: below that Map Layers floats over it, and then the
  // navigator folds into its rail.
  /** @param {MapViewRecord} mv */
  function fitMap(mv) {
    const { state } = mv;
    const workspace = $("workspace");
    const navigator = $("objects");
    const railed = workspace.classList.contains("nav-rail");
    const navShows = !navigator.hidden;
    if (!railed && navShows && navigator.offsetWidth > 0) mv.navigatorWidth = navigator.offsetWidth;
    let float = false;
    let rail = false;
    if (!$("map-view").hidden) {
      const room =
        workspace.clientWidth -
        (navShows ? mv.navigatorWidth : 0) -
        visibleWidth("properties") -
        visibleWidth("objects-handle") -
        visibleWidth("properties-handle") -
        visibleWidth("map-style");
      float = room - LAYERS_COLUMN < MAP_MIN;
      rail = navShows && room < MAP_MIN;
    }
    const view = $("map-view");
    const changed = view.classList.contains("float-layers") !== float || railed !== rail;
    view.classList.toggle("float-layers", float);
    workspace.classList.toggle("nav-rail", rail);
    $("objects-rail").hidden = !rail;
    $("objects-rail").setAttribute("aria-expanded", String(workspace.classList.contains("nav-open")));
    if (!rail) navigatorOpen(false);
    if (changed && state.map && !view.hidden) state.map.redraw();
  }

  /** @param {boolean} on */
  function navigatorOpen(on) {
    const workspace = $("workspace");
    const open = Boolean(on) && workspace.classList.contains("nav-rail");
    workspace.classList.toggle("nav-open", open);
    $("objects-rail").setAttribute("aria-expanded", String(open));
  }

  // ---- Opening the map and reading its layers ---------------------------------------

  /** @param {MapViewRecord} mv */
  function makeMap(mv) {
    const { state } = mv;
    const map = root.CorvMap.create($("map-host"));
    map.onpick = (hit, how) => onMapPick(mv, map, hit, how);
    map.onchange = (view) => {
      drawScale(state, map, view);
      if (state.docTab === "map") mv.ctx.drawProperties();
      scheduleArea(mv);
    };
    map.onhover = (world) => drawCoords(state, world);
    map.onmeasure = (drawn, closed) => drawMeasure(state, map, drawn, closed);
    map.ontilefail = (basemap) => {
      mv.tileNote = basemap.name + " tiles could not be loaded: the tile server is out of reach or refused them.";
      addNoteLine(mv.tileNote);
    };
    map.setMode(currentMode());
    state.map = map;
    return map;
  }

  /** @param {MapViewRecord} mv */
  async function openMap(mv) {
    const { state } = mv;
    const map = state.map || makeMap(mv);
    if (state.mapFor === state.id && state.id) {
      map.redraw();
      return;
    }
    const id = state.id;
    state.mapFor = id;
    // The last file's layers go at once: they are not this file's, and their memory
    // is better free while the new ones arrive.
    map.setLayers([]);
    state.mapPartial = [];
    mapNote(["Reading the layers..."]);
    const read = await readLayers(mv, id, mv.layerReads.take());
    if (!read) return;
    showLayers(mv, map, read.kept, read.lines);
    state.mapPartial = read.partial;
    if ($("map-style") && !$("map-style").hidden) drawStylePanel(mv);
    scheduleArea(mv);
  }

  // Every layer of the file, one after another; null once another file or map took
  // the view's place meanwhile, or the layers were asked for again.
  /** @param {MapViewRecord} mv @param {string | null} id @param {() => boolean} current */
  async function readLayers(mv, id, current) {
    const { state } = mv;
    /** @type {ReadLayer[]} */
    const kept = [];
    /** @type {string[]} */
    const lines = [];
    /** @type {PartialLayer[]} */
    const partial = [];
    for (const entry of entries(mv)) {
      /** @type {LayerGeometry} */
      let answer;
      try {
        answer = await mv.call("read_layer", readArgs(state, entry));
      } catch (error) {
        if (!current() || state.id !== id || state.mapFor !== id || stoppedRead(error)) return null;
        lines.push(entry.name + ": " + failText(error));
        continue;
      }
      if (!current() || state.id !== id || state.mapFor !== id) return null;
      kept.push({ name: entry.name, geometry: answer });
      if (answer.truncated) partial.push({ name: entry.name, area: null, busy: false, again: false, truncated: true });
      lines.push(...layerNotes(mv, entry, answer));
    }
    return { kept, lines, partial };
  }

  // What the note says of one layer's read: what was left out of the drawing, and why.
  /** @param {MapViewRecord} mv @param {MapEntry} entry @param {LayerGeometry} answer */
  function layerNotes(mv, entry, answer) {
    const lines = [];
    if (answer.truncated) {
      lines.push(
        entry.name +
          ": the first " +
          grouped((answer.features || []).length) +
          " features are drawn, not all of them; the part on screen is read as you move the map.",
      );
    }
    const unreadable = Number(answer.unreadable) || 0;
    if (unreadable > 0)
      lines.push(
        entry.name +
          ": " +
          grouped(unreadable) +
          (unreadable === 1 ? " geometry could not be read." : " geometries could not be read."),
      );
    const curved = Number(answer.curved) || 0;
    if (curved > 0) {
      lines.push(
        entry.name +
          ": " +
          grouped(curved) +
          (curved === 1
            ? " curved shape is drawn with straight segments between its points"
            : " curved shapes are drawn with straight segments between their points") +
          ", not as arcs.",
      );
    }
    const noId = Number(answer.no_id) || 0;
    if (noId > 0) {
      const column = featureIdColumn(mv.ctx.findObject(entry.table));
      const where = column ? " in " + column : "";
      lines.push(
        entry.name +
          ": " +
          grouped(noId) +
          (noId === 1
            ? " feature has no id" + where + " and is not drawn."
            : " features have no id" + where + " and are not drawn."),
      );
    }
    return lines;
  }

  // Degrees are narrower east to west away from the equator: the drawing is
  // squeezed by the cosine of the layers' middle latitude.
  /** @param {PageState} state @param {ReadLayer[]} kept */
  function degreeAspect(state, kept) {
    /** @type {MapBox[]} */
    const extents = [];
    for (const k of kept) {
      const e = k.geometry.extent;
      if (Array.isArray(e) && e.every(Number.isFinite)) extents.push(e);
    }
    if (!state.mapCrs || state.mapCrs.units !== "degree" || extents.length === 0) return 1;
    const south = Math.min(...extents.map((e) => e[1]));
    const north = Math.max(...extents.map((e) => e[3]));
    return Math.max(Math.cos(radians((south + north) / 2)), 0.05);
  }

  // The layers read go on a fresh map: no basemap, no selection, the whole extent.
  /** @param {MapViewRecord} mv @param {MapCanvas} map @param {ReadLayer[]} kept @param {string[]} lines */
  function showLayers(mv, map, kept, lines) {
    const { state } = mv;
    const first = kept.length > 0 ? kept[0].geometry : null;
    state.mapCrs = first ? { name: first.srs_name, id: first.srs_id, units: first.srs_units } : null;
    const systems = new Set(kept.map((k) => String(k.geometry.srs_id)));
    if (systems.size > 1) {
      lines.push(
        "These layers use " +
          systems.size +
          " coordinate systems. Each is drawn in its own coordinates, so they will not line up.",
      );
    }
    map.setAspect(degreeAspect(state, kept));
    state.mapBasemap = null;
    map.setBasemap(null);
    map.setProjection("none");
    $("map-attribution").hidden = true;
    map.setLayers(kept);
    map.setSelection([]);
    identifyCard(mv, null);
    map.fullExtent();
    state.mapLayer = null;
    drawLayerList(mv);
    drawBasemapControls(state);
    mapNote(lines);
  }

  // ---- Reading by area ---------------------------------------------------------------

  /** @param {MapViewRecord} mv */
  function scheduleArea(mv) {
    if (mv.areaTimer !== null) clearTimeout(mv.areaTimer);
    mv.areaTimer = setTimeout(() => {
      mv.areaTimer = null;
      areaPass(mv);
    }, AREA_DELAY_MS);
  }

  // Each layer read only in part is read again for the area on screen and a margin
  // around it, unless what it holds already covers the screen well enough.
  /** @param {MapViewRecord} mv */
  async function areaPass(mv) {
    const { state } = mv;
    const map = state.map;
    const records = state.mapPartial;
    if (!map || !records || records.length === 0 || !mapShows(state)) return;
    const box = map.viewBox();
    const w = box[2] - box[0],
      h = box[3] - box[1];
    if (!(w > 0 && h > 0) || !box.every(Number.isFinite)) return;
    const want = [box[0] - w * AREA_PAD, box[1] - h * AREA_PAD, box[2] + w * AREA_PAD, box[3] + h * AREA_PAD];
    for (const record of records) {
      const shown = map.layers().find((l) => l.name === record.name);
      if (!shown || !shown.visible || covered(record, box)) continue;
      if (record.busy) {
        record.again = true;
        continue;
      }
      if (!(await readArea(mv, map, records, record, [want, box]))) return;
    }
  }

  // Whether a layer's last read holds the box on screen: a read that stopped at its
  // cap holds it only while the screen is more than a quarter of what was read.
  /** @param {PartialLayer} record @param {MapBox} box */
  function covered(record, box) {
    const a = record.area;
    if (!a || !(a[0] <= box[0] && a[1] <= box[1] && a[2] >= box[2] && a[3] >= box[3])) return false;
    const quarter = (box[2] - box[0]) * (box[3] - box[1]) <= ((a[2] - a[0]) * (a[3] - a[1])) / 4;
    return !(record.truncated && quarter);
  }

  // One layer read for the area wanted, or for the screen alone when that is too
  // much; false once another file or map took the view's place.
  /**
   * @param {MapViewRecord} mv @param {MapCanvas} map @param {PartialLayer[]} records
   * @param {PartialLayer} record @param {MapBox[]} areas the area wanted, then the screen's
   */
  async function readArea(mv, map, records, record, [want, box]) {
    const { state } = mv;
    const file = state.mapFor;
    const current = () => state.mapFor === file && state.map === map && state.mapPartial === records;
    record.busy = true;
    const entry = entryOf(mv, record.name);
    try {
      let read = want;
      let answer = await mv.call("read_layer", readArgs(state, entry || { table: record.name }, { area: want }));
      if (answer.truncated && current()) {
        read = box;
        answer = await mv.call("read_layer", readArgs(state, entry || { table: record.name }, { area: box }));
      }
      if (!current()) return false;
      map.replaceFeatures(record.name, answer);
      record.area = read;
      record.truncated = Boolean(answer.truncated);
      if (record.truncated) {
        mapNote([
          record.name +
            ": the first " +
            grouped((answer.features || []).length) +
            " features in view are drawn; zoom in for the rest.",
        ]);
      }
    } catch (error) {
      if (!current() || stoppedRead(error)) return false;
      mapNote([record.name + ": " + failText(error)]);
    } finally {
      record.busy = false;
      if (record.again) {
        record.again = false;
        scheduleArea(mv);
      }
    }
    return true;
  }

  // ---- Map Layers and the legend ---------------------------------------------------------

  /** @param {Shape["kind"] | null} kind @param {MapStyle} style */
  function swatch(kind, style) {
    const fill = HEX.test(style.fill) ? style.fill : "#888888";
    const stroke = HEX.test(style.stroke) ? style.stroke : "#888888";
    const alpha = Math.round(Math.min(1, Math.max(0, Number(style.opacity) || 0)) * 255)
      .toString(16)
      .padStart(2, "0");
    const width = Math.min(3, Math.max(0.5, Number(style.width) || 0));
    let body;
    if (kind === "line")
      body =
        '<path d="M2 12 C6 4, 9 14, 14 4" fill="none" stroke="' +
        stroke +
        '" stroke-width="' +
        Math.max(width, 1.5) +
        '"/>';
    else if (kind === "point") body = '<circle cx="8" cy="8" r="4" fill="' + fill + '" stroke="' + stroke + '"/>';
    else
      body =
        '<rect x="2" y="3" width="12" height="10" rx="2" fill="' +
        fill +
        alpha +
        '" stroke="' +
        stroke +
        '" stroke-width="' +
        width +
        '"/>';
    const span = document.createElement("span");
    span.className = "map-swatch";
    // Only checked colours and numbers are written into this markup.
    span.innerHTML = '<svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">' + body + "</svg>";
    return span;
  }

  /** @param {MapViewRecord} mv */
  function drawLayerList(mv) {
    const { state, enable } = mv;
    const list = $("map-layer-list");
    list.replaceChildren();
    const map = state.map;
    if (map) for (const layer of map.layers()) list.append(layerRow(mv, map, layer));
    enable("map-layer-up", canMove(state, -1));
    enable("map-layer-down", canMove(state, 1));
    drawLegend(state);
  }

  // One row of Map Layers: its box shows or hides it, a click chooses it, a double
  // click zooms to it.
  /** @param {MapViewRecord} mv @param {MapCanvas} map @param {MapLayerShown} layer */
  function layerRow(mv, map, layer) {
    const { state } = mv;
    const row = document.createElement("li");
    row.className = "map-layer" + (layer.name === state.mapLayer ? " chosen" : "");
    row.setAttribute("role", "option");
    row.setAttribute("aria-selected", String(layer.name === state.mapLayer));
    row.dataset.layer = layer.name;
    const box = document.createElement("input");
    box.type = "checkbox";
    box.checked = layer.visible;
    box.setAttribute("aria-label", "Show " + layer.name);
    box.addEventListener("click", (event) => {
      event.stopPropagation();
      map.setVisible(layer.name, box.checked);
      drawLegend(state);
      mv.ctx.drawProperties();
      scheduleArea(mv);
    });
    const name = document.createElement("span");
    name.className = "map-layer-name";
    name.textContent = layer.name;
    row.title = layer.name + ", " + grouped(layer.shapes) + (layer.shapes === 1 ? " shape" : " shapes");
    row.append(box, swatch(layer.kind, layer.style), name);
    row.addEventListener("click", () => chooseLayer(mv, layer.name));
    row.addEventListener("dblclick", () => {
      chooseLayer(mv, layer.name);
      map.zoomToLayer(layer.name);
    });
    return row;
  }

  /** @param {MapViewRecord} mv @param {string} name */
  function chooseLayer(mv, name) {
    mv.state.mapLayer = name;
    drawLayerList(mv);
    if (!$("map-style").hidden) drawStylePanel(mv);
  }

  /** @param {PageState} state */
  function drawLegend(state) {
    const legend = $("map-legend");
    legend.replaceChildren();
    if (!state.map) return;
    for (const layer of state.map.layers()) {
      if (!layer.visible) continue;
      const row = document.createElement("li");
      const name = document.createElement("span");
      name.textContent = layer.name;
      row.append(swatch(layer.kind, layer.style), name);
      legend.append(row);
      const classes = classesOf(state)[layer.name];
      for (const category of (classes && classes.categories) || []) {
        const item = document.createElement("li");
        item.className = "legend-category";
        const text = document.createElement("span");
        text.textContent = category.value + " (" + grouped(category.count) + ")";
        const style = Object.assign({}, layer.style, { fill: category.colour, stroke: category.colour });
        item.append(swatch(layer.kind, style), text);
        legend.append(item);
      }
    }
  }

  // ---- Layer order ---------------------------------------------------------------------

  /** @param {PageState} state @param {number} step */
  function canMove(state, step) {
    if (!state.map || state.docTab !== "map" || !state.mapLayer) return false;
    const names = state.map.layers().map((l) => l.name);
    const at = names.indexOf(state.mapLayer);
    return at >= 0 && at + step >= 0 && at + step < names.length;
  }

  /** @param {MapViewRecord} mv @param {number} step */
  function move(mv, step) {
    const { state } = mv;
    const map = state.map,
      chosen = state.mapLayer;
    if (!map || !chosen || !canMove(state, step)) return;
    const names = map.layers().map((l) => l.name);
    const at = names.indexOf(chosen);
    names.splice(at, 1);
    names.splice(at + step, 0, chosen);
    map.setOrder(names);
    drawLayerList(mv);
  }

  // The layer Zoom to Layer means: the chosen one, else the table on screen, else the first.
  /** @param {MapViewRecord} mv @param {MapCanvas} map */
  function zoomLayerName(mv, map) {
    const { state } = mv;
    const names = map.layers().map((l) => l.name);
    if (state.mapLayer && names.includes(state.mapLayer)) return state.mapLayer;
    if (state.object && names.includes(state.object)) return state.object;
    if (names.length > 0) return names[0];
    const all = entries(mv);
    return all.length > 0 ? all[0].name : null;
  }

  // ---- Modes ----------------------------------------------------------------------------

  function currentMode() {
    for (const [id, mode] of MODES) if ($(id).getAttribute("aria-pressed") === "true") return mode;
    return "pan";
  }

  /** @param {MapViewRecord} mv @param {string} id */
  function chooseMode(mv, id) {
    const { state } = mv;
    for (const [button] of MODES) $(button).setAttribute("aria-pressed", String(button === id));
    const mode = currentMode();
    if (!state.map) return;
    state.map.setMode(mode);
    if (mode !== "identify") identifyCard(mv, null);
    if (mode !== "measure") state.map.setMeasure(null);
  }

  // Escape drops a path being measured; with none, it leaves the measuring mode.
  /** @param {MapViewRecord} mv @param {KeyboardEvent} event */
  function escape(mv, event) {
    const map = mv.state.map;
    if (event.key !== "Escape" || !map || !mapShows(mv.state) || map.mode() !== "measure") return;
    const m = map.measure();
    if (m.points.length > 0 && !m.finished && !m.closed) {
      map.setMeasure(null);
      return;
    }
    map.setMeasure(null);
    chooseMode(mv, "map-pan");
  }

  // ---- Picks, identify and show in table -------------------------------------------------

  /** @param {{ layer?: string, fid?: WireInteger }} a @param {MapPick} b */
  const samePick = (a, b) => a.layer === b.layer && String(a.fid) === String(b.fid);

  /** @param {MapPick[]} selection */
  function selectionNote(selection) {
    const n = selection.length;
    mapNote(n === 0 ? [] : [grouped(n) + (n === 1 ? " feature selected." : " features selected.")]);
  }

  /**
   * @param {MapViewRecord} mv @param {MapCanvas} map @param {MapPick | null} hit
   * @param {{ shift: boolean, mode: MapMode }} how
   */
  function onMapPick(mv, map, hit, how) {
    const { state, enable } = mv;
    if (how.mode === "select") {
      const selection = nextSelection(map.selection(), hit, how.shift);
      state.identifyOutline = false;
      map.setSelection(selection);
      enable("map-clear-selection", selection.length > 0);
      selectionNote(selection);
      return;
    }
    if (how.mode !== "identify") return;
    if (!hit) {
      identifyCard(mv, null);
      return;
    }
    map.setSelection([hit]);
    state.identifyOutline = true;
    enable("map-clear-selection", true);
    identify(mv, hit);
  }

  // A click selects what it hits alone; with Shift it adds or takes away.
  /** @param {MapPick[]} selection @param {MapPick | null} hit @param {boolean} shift */
  function nextSelection(selection, hit, shift) {
    if (!hit) return shift ? selection : [];
    if (!shift) return [hit];
    return selection.some((p) => samePick(p, hit))
      ? selection.filter((p) => !samePick(p, hit))
      : selection.concat([hit]);
  }

  // A view has no rowid: its features are numbered by its first INTEGER column, as
  // the back end reads them.
  /** @param {DatabaseObject | null} object */
  function featureIdColumn(object) {
    if (!object || object.kind !== "View") return null;
    const column = (object.columns || []).find(
      (c) =>
        String(c.declared_type || "")
          .trim()
          .toUpperCase() === "INTEGER",
    );
    return column ? column.name : null;
  }

  // The row is found by its rowid, which is the feature's id whatever the table's key;
  // a view's row by its id column, which is then its key as well.
  /** @param {MapViewRecord} mv @param {MapPick} hit */
  async function identify(mv, hit) {
    const { state, ctx } = mv;
    // The card answers the newest click, while its feature is still the one outlined.
    const current = mv.featureReads.take();
    const entry = entryOf(mv, hit.layer);
    const table = entry ? entry.table : hit.layer;
    const object = ctx.findObject(table);
    const idColumn = featureIdColumn(object);
    const key = idColumn || (object ? ctx.keyColumn(object.columns || []) : null);
    const base = { layer: hit.layer, table, fid: hit.fid };
    if (!key) {
      identifyCard(
        mv,
        Object.assign(base, { error: "This layer has no single key column, so its row cannot be looked up." }),
      );
      return;
    }
    const fid = String(hit.fid);
    if (!DIGITS.test(fid)) {
      identifyCard(mv, Object.assign(base, { error: "No row has that key any more." }));
      return;
    }
    const id = state.id;
    if (id === null) return;
    const still = () =>
      current() &&
      state.id === id &&
      state.identifyOutline &&
      state.map !== null &&
      samePick(state.map.selection()[0] || {}, hit);
    try {
      const where = idColumn ? quoteIdent(idColumn) : "rowid";
      const page = await mv.call("run_query", {
        id,
        sql: "SELECT * FROM " + quoteIdent(table) + " WHERE " + where + " = " + fid,
        limit: 1,
      });
      if (!still()) return;
      identifyCard(mv, Object.assign(base, { key, page, geometry: entry ? entry.column : null }));
    } catch (error) {
      if (!still() || stoppedRead(error)) return;
      identifyCard(mv, Object.assign(base, { error: failText(error) }));
    }
  }

  /** @param {HTMLTableSectionElement} body @param {string} name @param {string} text @param {string} [cls] */
  function cardRow(body, name, text, cls) {
    const row = body.insertRow();
    const term = row.insertCell();
    term.textContent = name;
    const value = row.insertCell();
    value.textContent = text;
    if (cls) value.className = cls;
    return row;
  }

  // The card of the feature identified, or none; closing it drops the outline it drew.
  /** @param {MapViewRecord} mv @param {any} found */
  function identifyCard(mv, found) {
    const { state, enable } = mv;
    state.identified = found || null;
    const card = $("map-identify-card");
    card.hidden = !found;
    $("map-identify-show").disabled = true;
    if (!found) {
      if (state.identifyOutline && state.map) {
        state.map.setSelection([]);
        enable("map-clear-selection", false);
      }
      state.identifyOutline = false;
      return;
    }
    $("map-identify-title").textContent = found.layer + " \u00B7 " + String(found.fid);
    const body = $("map-identify-rows");
    body.replaceChildren();
    const page = found.page;
    const row = page && page.rows && page.rows[0];
    if (found.error || !row) {
      const line = body.insertRow().insertCell();
      line.colSpan = 2;
      line.textContent = found.error || "No row has that key any more.";
      return;
    }
    const names = (page.columns || []).map((c) => (typeof c === "string" ? c : c.name));
    fillCard(mv, body, names, row, found);
    const keyAt = names.indexOf(found.key);
    found.keyValue = keyAt >= 0 ? row[keyAt] : null;
    $("map-identify-show").disabled = !found.keyValue || found.keyValue.type === "Null";
  }

  // The row's filled fields first, then its key and geometry, then the empty ones in one line.
  /**
   * @param {MapViewRecord} mv @param {HTMLTableSectionElement} body @param {string[]} names
   * @param {Value[]} row @param {{ key: string, geometry: string | null }} found
   */
  function fillCard(mv, body, names, row, found) {
    const filled = [];
    const technical = [];
    const empty = [];
    names.forEach((name, i) => {
      const value = row[i];
      const blank = !value || value.type === "Null" || (value.type === "Text" && String(value.value).trim() === "");
      if (blank) empty.push(name);
      else if (name === found.geometry || name === found.key) technical.push([name, value]);
      else filled.push([name, value]);
    });
    for (const [name, value] of filled.concat(technical)) {
      const shown = mv.ctx.display(value);
      cardRow(body, name, shown.text, shown.cls);
    }
    if (empty.length > 0) cardRow(body, "Empty", empty.join(", "), "null");
  }

  // The row is shown by the value its key column holds, which is the rowid only
  // when the key is the rowid's alias.
  /** @param {MapViewRecord} mv */
  async function showInTable(mv) {
    const { state, ctx } = mv;
    const found = state.identified;
    if (!found || !found.keyValue || found.keyValue.type === "Null") return;
    const object = ctx.findObject(found.table);
    await ctx.pick(object || { name: found.table, kind: "Table", columns: [] });
    const value = found.keyValue;
    state.filter = { column: found.key, value: ctx.display(value).text };
    await ctx.follow({ to_table: found.table, to_column: found.key, value }, true);
    ctx.drawGridBar();
  }

  // ---- Layer Styling -----------------------------------------------------------------------

  /** @param {PageState} state */
  function styleLayerName(state) {
    const names = state.map ? state.map.layers().map((l) => l.name) : [];
    if (state.mapLayer && names.includes(state.mapLayer)) return state.mapLayer;
    return names.length > 0 ? names[0] : null;
  }

  /** @param {HTMLSelectElement} select @param {string} value @param {string} text */
  function option(select, value, text) {
    const o = document.createElement("option");
    o.value = value;
    o.textContent = text;
    select.append(o);
    return o;
  }

  /** @param {MapViewRecord} mv */
  function drawStylePanel(mv) {
    const { state } = mv;
    if ($("map-style").hidden || !state.map) return;
    const layers = state.map.layers();
    const pickLayer = $("style-layer");
    pickLayer.replaceChildren();
    for (const layer of layers) option(pickLayer, layer.name, layer.name);
    const name = styleLayerName(state);
    const layer = layers.find((l) => l.name === name);
    if (!name || !layer) return;
    pickLayer.value = name;
    $("style-fill").value = layer.style.fill;
    $("style-stroke").value = layer.style.stroke;
    $("style-width").value = String(layer.style.width);
    const percent = Math.round(layer.style.opacity * 100);
    $("style-opacity").value = String(percent);
    $("style-opacity-value").textContent = percent + "%";
    const entry = entryOf(mv, name);
    const object = entry ? mv.ctx.findObject(entry.table) : null;
    const columns = ((object && object.columns) || []).filter((c) => !entry || c.name !== entry.column);
    const labels = $("style-labels");
    labels.replaceChildren();
    option(labels, "", "None");
    for (const c of columns) option(labels, c.name, c.name);
    labels.value = labelsOf(state)[name] || "";
    if (labels.value !== (labelsOf(state)[name] || "")) labels.value = "";
    const classes = $("style-classes");
    classes.replaceChildren();
    option(classes, "", "Single symbol");
    for (const c of columns) option(classes, c.name, "Categories: " + c.name);
    const chosen = classesOf(state)[name];
    classes.value = chosen ? chosen.column : "";
    if (entry) orderLabelColumns(mv, name, (object && object.columns) || [], entry.column);
  }

  // The label choices, ordered once their filled values are counted: filled before
  // empty, text before numbers, the fuller first.
  /** @param {MapViewRecord} mv @param {string} name @param {ColumnInfo[]} columns @param {string | null} geometry */
  async function orderLabelColumns(mv, name, columns, geometry) {
    const { state } = mv;
    const usable = columns.filter((c) => c.name !== geometry && !/BLOB/i.test(c.declared_type || ""));
    const entry = entryOf(mv, name);
    if (usable.length === 0 || !state.id || !entry) return;
    const id = state.id;
    const current = mv.labelCounts.take();
    const sql =
      "SELECT " +
      usable.map((c) => "count(NULLIF(trim(" + quoteIdent(c.name) + "), ''))").join(", ") +
      " FROM " +
      quoteIdent(entry.table);
    let counts;
    try {
      const answer = await mv.call("run_query", { id, sql, limit: 1 });
      const row = (answer.rows && answer.rows[0]) || [];
      counts = usable.map((_, i) => {
        const n = row[i] ? Number(row[i].value) : 0;
        return Number.isFinite(n) ? n : 0;
      });
    } catch (_) {
      return;
    }
    // The choices of another layer, or of another file's layer of that name, are on screen.
    if (!current() || state.id !== id || $("style-layer").value !== name) return;
    const isText = (c) => /CHAR|TEXT|CLOB/i.test(c.declared_type || "");
    const ranked = usable
      .map((c, i) => ({ c, n: counts[i], i }))
      .sort(
        (a, b) =>
          Number(b.n > 0) - Number(a.n > 0) || Number(isText(b.c)) - Number(isText(a.c)) || b.n - a.n || a.i - b.i,
      );
    const labels = $("style-labels");
    const chosen = labels.value;
    labels.replaceChildren();
    option(labels, "", "None");
    for (const { c, n } of ranked) option(labels, c.name, n > 0 ? c.name : c.name + " (empty)");
    labels.value = ranked.some((r) => r.c.name === chosen) ? chosen : "";
  }

  /** @param {MapViewRecord} mv */
  function applyStyle(mv) {
    const { state } = mv;
    const name = $("style-layer").value;
    if (!state.map || !name) return;
    const opacity = Number($("style-opacity").value) / 100;
    state.map.setStyle(name, {
      fill: $("style-fill").value,
      stroke: $("style-stroke").value,
      width: Number($("style-width").value),
      opacity,
    });
    $("style-opacity-value").textContent = Math.round(opacity * 100) + "%";
    drawLayerList(mv);
  }

  // One column's values of a layer's features, as fid and value pairs.
  /** @param {MapViewRecord} mv @param {string} name @param {string} column */
  function readLayerValues(mv, name, column) {
    const entry = entryOf(mv, name);
    // Styling is offered only while the map, and so its file, is open.
    const id = /** @type {string} */ (mv.state.id);
    return mv.call("read_layer_values", { id, layer: entry ? entry.table : name, column });
  }

  /** @param {MapViewRecord} mv */
  async function applyLabels(mv) {
    const { state } = mv;
    const name = $("style-layer").value;
    const column = $("style-labels").value;
    const map = state.map;
    if (!map || !name) return;
    labelsOf(state)[name] = column;
    const current = valueTicket(mv, "labels", name);
    if (!column) {
      map.setLabels(name, null);
      return;
    }
    // The map outlives its file: another file's layer may carry the name by then.
    const id = state.id;
    const still = () => current() && state.id === id && state.map === map;
    try {
      const pairs = await readLayerValues(mv, name, column);
      if (!still()) return;
      const labels = new Map();
      for (const [fid, value] of pairs || [])
        if (value && value.type !== "Null") labels.set(String(fid), mv.ctx.display(value).text);
      map.setLabels(name, labels);
    } catch (error) {
      if (!still() || stoppedRead(error)) return;
      mapNote([name + ": labels could not be read: " + failText(error)]);
    }
  }

  /** @param {MapViewRecord} mv */
  async function applyClasses(mv) {
    const { state } = mv;
    const name = $("style-layer").value;
    const column = $("style-classes").value;
    const map = state.map;
    if (!map || !name) return;
    const current = valueTicket(mv, "classes", name);
    if (!column) {
      delete classesOf(state)[name];
      map.setClasses(name, null);
      drawLegend(state);
      return;
    }
    /** @type {MapClassesChoice} */
    const record = { column, categories: [] };
    classesOf(state)[name] = record;
    const id = state.id;
    const still = () => current() && state.id === id && state.map === map;
    try {
      const pairs = await readLayerValues(mv, name, column);
      if (!still()) return;
      const made = categorize(pairs || [], mv.ctx.display);
      map.setClasses(name, made.classes);
      record.categories = made.categories;
      drawLegend(state);
    } catch (error) {
      if (!still() || stoppedRead(error)) return;
      mapNote([name + ": the categories could not be read: " + failText(error)]);
    }
  }

  // Layer Styling takes the place of Properties while it is open, and gives it back.
  /** @param {MapViewRecord} mv */
  function toggleSymbology(mv) {
    const { state, ctx } = mv;
    const panel = $("map-style");
    const opening = panel.hidden;
    panel.hidden = !opening;
    $("map-symbology").setAttribute("aria-pressed", String(opening));
    if (opening) {
      mv.styleHadProperties = Boolean(state.panels.properties);
      if (mv.styleHadProperties) ctx.setPanel("properties", false);
      drawStylePanel(mv);
    } else if (mv.styleHadProperties) {
      ctx.setPanel("properties", true);
      ctx.drawProperties();
    }
    fitMap(mv);
    if (state.map) state.map.redraw();
  }

  // ---- Basemap --------------------------------------------------------------------------------

  /** @param {PageState} state */
  function drawBasemapControls(state) {
    const basemaps = root.CorvMap.BASEMAPS;
    const pick = $("basemap-pick");
    if (pick.options.length !== basemaps.length) {
      const chosen = pick.value;
      pick.replaceChildren();
      for (const entry of basemaps) option(pick, entry.id, entry.name);
      if (basemaps.some((b) => b.id === chosen)) pick.value = chosen;
    }
    const degrees = Boolean(state.mapCrs && state.mapCrs.units === "degree");
    $("basemap-on").disabled = !degrees;
    pick.disabled = !degrees;
    const why = $("basemap-why");
    why.hidden = degrees;
    const system = state.mapCrs && state.mapCrs.name ? state.mapCrs.name : "a coordinate system the file does not name";
    why.textContent = degrees
      ? ""
      : "A basemap needs layers in degrees. These are in " + system + ", and reprojecting them is not built yet.";
    $("basemap-on").checked = Boolean(state.mapBasemap);
  }

  /** @param {MapViewRecord} mv */
  function applyBasemap(mv) {
    const { state } = mv;
    const map = state.map;
    if (!map) return;
    // What the last basemap's tiles did is not this one's to say.
    if (mv.tileNote) dropNoteLine(mv.tileNote);
    mv.tileNote = null;
    const on = $("basemap-on").checked && Boolean(state.mapCrs && state.mapCrs.units === "degree");
    const entry = on ? root.CorvMap.BASEMAPS.find((b) => b.id === $("basemap-pick").value) || null : null;
    state.mapBasemap = entry;
    map.setProjection(entry ? "mercator" : "none");
    map.setBasemap(entry);
    const credit = $("map-attribution");
    credit.textContent = entry ? entry.attribution : "";
    credit.hidden = !entry;
    $("map-measure-box").hidden = true;
    mv.ctx.drawProperties();
  }

  // ---- Readouts -----------------------------------------------------------------------------------

  /** Metres on the ground per CSS pixel, or null when the units are unknown. @param {PageState} state @param {MapCanvas} map @param {MapView} view */
  function groundPerPixel(state, map, view) {
    if (!(view.scale > 0) || !state.mapCrs) return null;
    if (map.projection() === "mercator") {
      const lat = map.toLonLat([view.cx, view.cy])[1];
      return view.scale * Math.cos(radians(lat));
    }
    const unit = metresPerUnit(state.mapCrs.units);
    return unit === null ? null : view.scale * unit;
  }

  /** @param {PageState} state @param {MapCanvas} map @param {MapView} view */
  function drawScale(state, map, view) {
    const m = groundPerPixel(state, map, view);
    const box = $("map-scale");
    if (!m || !Number.isFinite(m)) {
      box.hidden = true;
      return;
    }
    const bar = scaleBar(m);
    $("map-scale-bar").style.width = bar.pixels + "px";
    $("map-scale-label").textContent = bar.label;
    box.hidden = false;
  }

  /** @param {{ name: string | null, id: number | null }} crs */
  function systemName(crs) {
    return crs.name || "srs " + crs.id;
  }

  /** @param {PageState} state @param {MapPoint | null} world */
  function drawCoords(state, world) {
    const box = $("map-coords");
    if (!world || !state.mapCrs || !state.map) {
      box.hidden = true;
      return;
    }
    const p = state.map.toLonLat(world);
    const digits = state.mapCrs.units === "degree" ? 5 : 1;
    box.textContent = p[0].toFixed(digits) + ", " + p[1].toFixed(digits) + "  (" + systemName(state.mapCrs) + ")";
    box.hidden = false;
  }

  /** @param {PageState} state @param {HTMLElement} facts */
  function drawMapProperties(state, facts) {
    const map = state.map;
    if (!map) return;
    const add = (term, text) => {
      const dt = document.createElement("dt");
      dt.textContent = term;
      const dd = document.createElement("dd");
      dd.textContent = text;
      facts.append(dt, dd);
    };
    const crs = state.mapCrs;
    const known = crs && crs.id !== null && crs.id !== undefined;
    add("CRS", crs ? systemName(crs) + (known ? " (" + crs.id + ")" : "") : "not stated");
    const layers = map.layers();
    add("Visible layers", layers.filter((l) => l.visible).length + " / " + layers.length);
    const view = map.view();
    const m = groundPerPixel(state, map, view);
    add(
      "Scale",
      m ? "1:" + grouped(Math.round(m / METRES_PER_CSS_PIXEL)) : "unknown: the file does not say what its units are",
    );
    if (crs && crs.units === "degree") {
      const c = map.toLonLat([view.cx, view.cy]);
      add("Centre", c[0].toFixed(4) + ", " + c[1].toFixed(4));
    } else {
      add("Centre", Math.round(view.cx) + ", " + Math.round(view.cy));
    }
    add("Basemap", state.mapBasemap ? state.mapBasemap.name : "none");
  }

  /** @param {PageState} state @param {MapCanvas} map @param {MapPoint[]} drawn @param {boolean} closed */
  function drawMeasure(state, map, drawn, closed) {
    const box = $("map-measure-box");
    if (drawn.length < 2) {
      box.textContent = drawn.length === 1 ? "Click the next point." : "";
      box.hidden = drawn.length === 0;
      return;
    }
    const units = state.mapCrs ? state.mapCrs.units : null;
    if (units !== "degree" && metresPerUnit(units) === null) {
      box.textContent = "This file does not say what its units are, so nothing can be measured.";
      box.hidden = false;
      return;
    }
    const points = drawn.map((p) => map.toLonLat(p));
    let length = 0;
    for (let i = 1; i < points.length; i++) length += segmentMetres(points[i - 1], points[i], units);
    if (closed) {
      length += segmentMetres(points[points.length - 1], points[0], units);
      box.textContent = "Area " + areaText(areaSquareMetres(points, units)) + " \u00B7 perimeter " + lengthText(length);
    } else {
      box.textContent = "Distance " + lengthText(length);
    }
    box.hidden = false;
  }

  // ---- The ribbon's map commands and the map's own controls ----------------------------------------

  /** @param {MapViewRecord} mv @returns {Record<string, () => unknown>} */
  function mapActions(mv) {
    const { state, enable } = mv;
    /** @param {(map: MapCanvas) => void} act */
    const whenShown = (act) => () => {
      if (mapShows(state) && state.map) act(state.map);
    };
    return {
      "map-zoom-in": whenShown((map) => map.zoomBy(2)),
      "map-zoom-out": whenShown((map) => map.zoomBy(0.5)),
      "map-full-extent": whenShown((map) => map.fullExtent()),
      "map-zoom-layer": whenShown((map) => {
        const name = zoomLayerName(mv, map);
        if (name) map.zoomToLayer(name);
      }),
      "map-pan": () => chooseMode(mv, "map-pan"),
      "map-identify": () => chooseMode(mv, "map-identify"),
      "map-select": () => chooseMode(mv, "map-select"),
      "map-measure": () => chooseMode(mv, "map-measure"),
      "map-clear-selection": () => {
        if (!state.map) return;
        state.map.setSelection([]);
        state.identifyOutline = false;
        enable("map-clear-selection", false);
        mapNote([]);
      },
      "map-layer-up": () => move(mv, -1),
      "map-layer-down": () => move(mv, 1),
      "map-layers-toggle": () => {
        const button = $("map-layers-toggle");
        const on = button.getAttribute("aria-pressed") !== "true";
        button.setAttribute("aria-pressed", String(on));
        $("map-layers").hidden = !on;
        if (state.map) state.map.redraw();
      },
      "map-symbology": () => toggleSymbology(mv),
    };
  }

  /** @param {MapViewRecord} mv @param {Record<string, () => unknown>} actions */
  function listenToControls(mv, actions) {
    const on = (id, event, handler) => $(id).addEventListener(event, handler);
    on("map-ctl-in", "click", actions["map-zoom-in"]);
    on("map-ctl-out", "click", actions["map-zoom-out"]);
    on("map-ctl-home", "click", actions["map-full-extent"]);
    on("map-identify-close", "click", () => identifyCard(mv, null));
    on("map-note-more", "click", () => foldNote($("map-note-more").getAttribute("aria-expanded") === "true"));
    on("map-identify-show", "click", () => showInTable(mv));
    on("style-layer", "change", () => {
      chooseLayer(mv, $("style-layer").value);
    });
    for (const id of ["style-fill", "style-stroke", "style-width", "style-opacity"])
      on(id, "input", () => applyStyle(mv));
    on("style-labels", "change", () => applyLabels(mv));
    on("style-classes", "change", () => applyClasses(mv));
    on("basemap-on", "change", () => applyBasemap(mv));
    on("basemap-pick", "change", () => {
      if ($("basemap-on").checked) applyBasemap(mv);
    });
  }

  // The navigator folded into its rail opens over the map and closes on Escape, on a
  // press elsewhere and once an object is picked from it.
  /** @param {MapViewRecord} mv */
  function listenToRail(mv) {
    $("objects-rail").addEventListener("click", () => navigatorOpen(!$("workspace").classList.contains("nav-open")));
    document.addEventListener("keydown", (event) => {
      if (event.key !== "Escape" || modalOpen()) return;
      escape(mv, event);
      navigatorOpen(false);
    });
    document.addEventListener("pointerdown", (event) => {
      if ($("workspace").classList.contains("nav-open") && !$("objects").contains(/** @type {Node} */ (event.target)))
        navigatorOpen(false);
    });
    $("object-list").addEventListener("click", () => {
      if ($("workspace").classList.contains("nav-rail")) navigatorOpen(false);
    });
  }

  // Ctrl or Cmd with the wheel, or a pinch, zooms the map wherever the pointer is.
  /** @param {PageState} state */
  function listenToWheelZoom(state) {
    if (!root.CorvWheelZoom) return;
    root.CorvWheelZoom.attach({
      notch: 1.2,
      enabled: () => !document.querySelector(".modal:not(.hidden), dialog[open]"),
      zoomBy(factor, at) {
        const map = state.map;
        if (!map || !mapShows(state)) return;
        const k = Math.min(2, Math.max(0.5, factor));
        const rect = map.canvas.getBoundingClientRect();
        const inside =
          at &&
          at.clientX >= rect.left &&
          at.clientX <= rect.right &&
          at.clientY >= rect.top &&
          at.clientY <= rect.bottom;
        map.zoomBy(k, inside ? [at.clientX - rect.left, at.clientY - rect.top] : undefined);
      },
    });
  }

  // Closing the file empties the map.
  /** @param {MapViewRecord} mv */
  function clearMap(mv) {
    const { state } = mv;
    state.mapPartial = [];
    if (state.map) {
      state.map.setLayers([]);
      state.map.setSelection([]);
      state.map.setMeasure(null);
    }
    identifyCard(mv, null);
    drawLayerList(mv);
    mapNote([]);
  }

  // ---- The view, attached to the controller ---------------------------------------

  /** @param {MapViewContext} ctx */
  function attach(ctx) {
    const { state, call, enable } = ctx;
    attached = state;
    /** @type {MapViewRecord} */
    const mv = {
      ctx,
      state,
      call,
      enable,
      areaTimer: null,
      navigatorWidth: 268,
      styleHadProperties: false,
      tileNote: null,
      layerReads: newest(),
      featureReads: newest(),
      labelCounts: newest(),
      valueReads: new Map(),
    };

    state.mapLabels = state.mapLabels || {};
    state.mapClasses = state.mapClasses || {};
    state.mapPartial = [];
    state.identified = null;
    state.identifyOutline = false;

    const actions = mapActions(mv);
    listenToControls(mv, actions);
    listenToRail(mv);
    listenToWheelZoom(state);

    return {
      showingMap: (/** @type {boolean} */ on) => showingMap(mv, on),
      fitMap: () => fitMap(mv),
      navigatorOpen,
      openMap: () => openMap(mv),
      drawMapProperties: (/** @type {HTMLElement} */ facts) => drawMapProperties(state, facts),
      actions,
      clear: () => clearMap(mv),
    };
  }

  // The map on screen, for a console or a test to look at; null before it is made.
  const current = () => (attached ? attached.map : null);

  root.QuilletMapView = Object.freeze({
    attach,
    current,
    MAP_BUTTONS,
    CATEGORY_COLOURS,
    METRES_PER_CSS_PIXEL,
    EARTH_RADIUS,
    pure,
  });
})(typeof window !== "undefined" ? window : globalThis);
