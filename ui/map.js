// The map: a plain 2D canvas that draws the layers the back end already decoded
// into points, lines and rings, moves them, and reports what the person points at.
// It calls no command: the page hands it layers and reads its callbacks.
(function (root) {
  "use strict";

  const PALETTE = Object.freeze(["#2f8f5b", "#d9622b", "#2d6fd1", "#b8860b", "#8e44ad", "#c0392b", "#16a085"]);
  const POINT_RADIUS = 3.5;
  const OTHER = "#9aa0a6";
  const SETTLE_MS = 140;
  const R = 6378137;
  const HALF = Math.PI * R;
  const MAX_LAT = 85.05112878;
  const LABEL_CAP = 800;
  const TILE_CAP = 600;
  const TILES_DRAWN = 400;
  // Bounds of the view's scale (drawn units per CSS pixel): far beyond any real
  // zoom, close enough that repeated zooming never reaches 0, infinity or NaN.
  const MIN_SCALE = 1e-10;
  const MAX_SCALE = 1e10;
  const ACCENT = "#7a35e8";

  // Left open to additions: a basemap added later can still be chosen.
  const BASEMAPS = [
    {
      id: "osm",
      name: "OpenStreetMap",
      url: "https://tile.openstreetmap.org/{z}/{x}/{y}.png",
      attribution: "\u00A9 OpenStreetMap contributors",
      max: 19,
    },
    {
      id: "opentopomap",
      name: "OpenTopoMap",
      url: "https://a.tile.opentopomap.org/{z}/{x}/{y}.png",
      attribution: "\u00A9 OpenStreetMap contributors, SRTM \u00B7 style \u00A9 OpenTopoMap (CC-BY-SA)",
      max: 17,
    },
    {
      id: "esri-imagery",
      name: "Esri World Imagery",
      url: "https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}",
      attribution: "Tiles \u00A9 Esri, Maxar, Earthstar Geographics",
      max: 19,
    },
  ];

  // Anything that reaches a canvas as a colour is #rrggbb; the rest is refused.
  const HEX = /^#[0-9a-fA-F]{6}$/;
  const colourOr = (value, fallback) => (typeof value === "string" && HEX.test(value) ? value.toLowerCase() : fallback);

  function rgba(hex, alpha) {
    const n = parseInt(hex.slice(1), 16);
    const a = Math.min(1, Math.max(0, Number(alpha) || 0));
    return "rgba(" + (n >> 16) + ", " + ((n >> 8) & 255) + ", " + (n & 255) + ", " + a + ")";
  }

  const clamp = (n, lo, hi) => Math.min(hi, Math.max(lo, n));
  const numberOr0 = (value) => {
    const n = typeof value === "number" ? value : Number(value);
    return Number.isNaN(n) ? 0 : n;
  };

  function toMercator(lon, lat) {
    const phi = (clamp(lat, -MAX_LAT, MAX_LAT) * Math.PI) / 180;
    return [((lon * Math.PI) / 180) * R, R * Math.log(Math.tan(Math.PI / 4 + phi / 2))];
  }

  function fromMercator(x, y) {
    return [((x / R) * 180) / Math.PI, ((2 * Math.atan(Math.exp(y / R)) - Math.PI / 2) * 180) / Math.PI];
  }

  const finitePoint = (p) => Array.isArray(p) && Number.isFinite(p[0]) && Number.isFinite(p[1]);

  function unionBox(boxes) {
    let out = null;
    for (const b of boxes) {
      if (!b || !b.every(Number.isFinite)) continue;
      if (!out) out = b.slice();
      else {
        out[0] = Math.min(out[0], b[0]);
        out[1] = Math.min(out[1], b[1]);
        out[2] = Math.max(out[2], b[2]);
        out[3] = Math.max(out[3], b[3]);
      }
    }
    return out;
  }

  function boxOfParts(parts) {
    let x0 = Infinity,
      y0 = Infinity,
      x1 = -Infinity,
      y1 = -Infinity;
    for (const part of parts) {
      for (const p of part) {
        if (p[0] < x0) x0 = p[0];
        if (p[0] > x1) x1 = p[0];
        if (p[1] < y0) y0 = p[1];
        if (p[1] > y1) y1 = p[1];
      }
    }
    return x0 <= x1 ? [x0, y0, x1, y1] : null;
  }

  const validBox = (b) => (Array.isArray(b) && b.length === 4 && b.every(Number.isFinite) ? b : null);

  function defaultStyle(colour) {
    return { fill: colour, stroke: colour, width: 1.2, opacity: 0.35 };
  }

  // The checked part of a style change: colours as #rrggbb, width 0..12, opacity 0..1.
  function styleChange(style, change) {
    if (!change || typeof change !== "object") return style;
    const next = Object.assign({}, style);
    if ("fill" in change) next.fill = colourOr(change.fill, next.fill);
    if ("stroke" in change) next.stroke = colourOr(change.stroke, next.stroke);
    if ("width" in change) next.width = clamp(numberOr0(change.width), 0, 12);
    if ("opacity" in change) next.opacity = clamp(numberOr0(change.opacity), 0, 1);
    return next;
  }

  // A map from fid (as text, so ids beyond 2^53 keep every digit) to a value.
  function fidMap(given, accept) {
    if (!given) return null;
    const out = new Map();
    const entries = given instanceof Map ? given.entries() : Object.entries(given);
    for (const [fid, value] of entries) {
      const kept = accept(value);
      if (kept !== null) out.set(String(fid), kept);
    }
    return out;
  }

  function themeColour(name, fallback) {
    try {
      return colourOr(getComputedStyle(document.documentElement).getPropertyValue(name).trim(), fallback);
    } catch (_) {
      return fallback;
    }
  }

  function segmentDistance(p, a, b, aspect) {
    const ax = a[0] * aspect,
      ay = a[1],
      bx = b[0] * aspect,
      by = b[1],
      px = p[0] * aspect,
      py = p[1];
    const dx = bx - ax,
      dy = by - ay;
    const len = dx * dx + dy * dy;
    let t = len > 0 ? ((px - ax) * dx + (py - ay) * dy) / len : 0;
    t = clamp(t, 0, 1);
    return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
  }

  function insideEvenOdd(p, rings) {
    let inside = false;
    for (const ring of rings) {
      for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
        const a = ring[i],
          b = ring[j];
        if (a[1] > p[1] !== b[1] > p[1] && p[0] < ((b[0] - a[0]) * (p[1] - a[1])) / (b[1] - a[1]) + a[0])
          inside = !inside;
      }
    }
    return inside;
  }

  // ---- The map's state -----------------------------------------------------------
  //
  // Everything one map remembers, in one record handed to the parts below.

  /** @typedef {{ kind: Shape["kind"], raw: unknown, parts: MapPoint[][], box: MapBox, fid: WireInteger, key: string }} DrawnShape */
  /**
   * @typedef {object} DrawnLayer
   * @property {string} name
   * @property {string} colour
   * @property {MapStyle} style
   * @property {boolean} visible
   * @property {MapBox | null} rawExtent the file's own extent, in the layer's units
   * @property {MapBox | null} extent in drawn units
   * @property {DrawnShape[]} shapes
   * @property {Map<string, string> | null} classes colours by fid
   * @property {Map<string, string> | null} labels texts by fid
   */
  /** @typedef {{ point: DrawnShape[], line: DrawnShape[], polygon: DrawnShape[] }} PaintGroup */
  /** @typedef {{ dx: number, dy: number, k: number, ox: number, oy: number }} MapGesture */
  /** @typedef {{ image: HTMLImageElement, loaded: boolean, failed: boolean }} MapTile */
  /** @typedef {Pick<MapCanvas, "onchange" | "onpick" | "onhover" | "onmeasure" | "ontilefail">} MapCallbacks */
  /**
   * @typedef {object} MapState
   * @property {HTMLElement} host
   * @property {HTMLCanvasElement} canvas
   * @property {CanvasRenderingContext2D} ctx
   * @property {MapCallbacks} callbacks the published object, whose callbacks the page sets
   * @property {{ w: number, h: number, dpr: number }} size CSS pixels and the device ratio
   * @property {{ cx: number, cy: number, scale: number, aspect: number }} v the view: centre, drawn units per pixel
   * @property {DrawnLayer[]} layers bottom first
   * @property {HTMLCanvasElement | null} snapshot the last full picture, moved while a gesture lasts
   * @property {MapGesture | null} gesture
   * @property {ReturnType<typeof setTimeout> | null} settle
   * @property {"full" | "move" | null} pending
   * @property {number} drawn shapes in the last full picture
   * @property {string} projection "none" or "mercator"
   * @property {number} degreeAspect
   * @property {Basemap | null} basemap
   * @property {Map<string, MapTile>} tiles
   * @property {boolean} tileFailTold whether the page was told that a tile of this basemap failed
   * @property {MapMode} mode
   * @property {MapPick[]} selection
   * @property {MapMeasure} measurement
   * @property {number} labelled
   * @property {MapPoint | null} drag
   * @property {MapPoint | null} press
   * @property {Uint32Array} cells
   * @property {number} cellMark
   */

  /**
   * @param {HTMLElement} host @param {HTMLCanvasElement} canvas
   * @param {CanvasRenderingContext2D} ctx @param {MapCallbacks} callbacks
   * @returns {MapState}
   */
  function newState(host, canvas, ctx, callbacks) {
    return {
      host,
      canvas,
      ctx,
      callbacks,
      size: { w: 0, h: 0, dpr: 0 },
      v: { cx: 0, cy: 0, scale: 1, aspect: 1 },
      layers: [],
      snapshot: null,
      gesture: null,
      settle: null,
      pending: null,
      drawn: 0,
      projection: "none",
      degreeAspect: 1,
      basemap: null,
      tiles: new Map(),
      tileFailTold: false,
      mode: "pan",
      selection: [],
      measurement: { points: [], closed: false, finished: false },
      labelled: 0,
      drag: null,
      press: null,
      cells: new Uint32Array(0),
      cellMark: 0,
    };
  }

  // ---- The canvas's size and its frames --------------------------------------------

  /** Sizes the canvas to its host; true when the size changed. @param {MapState} m */
  function fitCanvas(m) {
    const { host, canvas, size } = m;
    const w = host.clientWidth,
      h = host.clientHeight,
      dpr = root.devicePixelRatio || 1;
    if (w === size.w && h === size.h && dpr === size.dpr) return false;
    size.w = w;
    size.h = h;
    size.dpr = dpr;
    canvas.width = Math.max(1, Math.round(w * dpr));
    canvas.height = Math.max(1, Math.round(h * dpr));
    canvas.style.width = w + "px";
    canvas.style.height = h + "px";
    return true;
  }

  /** @param {MapState} m @param {"full" | "move"} kind */
  function ask(m, kind) {
    if (m.pending) {
      if (kind === "full") m.pending = "full";
      return;
    }
    m.pending = kind;
    requestAnimationFrame(() => {
      const what = m.pending;
      m.pending = null;
      if (what === "full") fullRedraw(m);
      else if (what === "move") movingPicture(m);
    });
  }

  /** @param {MapState} m */
  function settleLater(m) {
    if (m.settle !== null) clearTimeout(m.settle);
    m.settle = setTimeout(() => {
      m.settle = null;
      ask(m, "full");
    }, SETTLE_MS);
  }

  // ---- Coordinates -----------------------------------------------------------------

  /** @param {MapState} m @param {number} x */
  const sx = (m, x) => ((x - m.v.cx) * m.v.aspect) / m.v.scale + m.size.w / 2;
  /** @param {MapState} m @param {number} y */
  const sy = (m, y) => m.size.h / 2 - (y - m.v.cy) / m.v.scale;
  /** @param {MapState} m @param {MapPoint} p @returns {MapPoint} */
  const toWorld = (m, p) => [
    m.v.cx + ((p[0] - m.size.w / 2) * m.v.scale) / m.v.aspect,
    m.v.cy - (p[1] - m.size.h / 2) * m.v.scale,
  ];
  /** @param {MapState} m @param {MapPoint} p @returns {MapPoint} */
  const toLonLat = (m, p) => (m.projection === "mercator" ? fromMercator(p[0], p[1]) : [p[0], p[1]]);
  /** @param {MapState} m @param {MapPoint} p @returns {MapPoint} */
  const fromLonLat = (m, p) => (m.projection === "mercator" ? toMercator(p[0], p[1]) : [p[0], p[1]]);

  /** @param {MapState} m @param {MapBox | null} box @returns {MapBox | null} */
  function projectBox(m, box) {
    if (!box) return null;
    const a = fromLonLat(m, [box[0], box[1]]);
    const b = fromLonLat(m, [box[2], box[3]]);
    return [a[0], a[1], b[0], b[1]];
  }

  // Points that are not finite are left out: they would otherwise be drawn at 0,0.
  /** @param {unknown[]} part */
  function allFinite(part) {
    for (let i = 0; i < part.length; i++) if (!finitePoint(part[i])) return false;
    return true;
  }

  /** @param {MapState} m @param {unknown} raw @returns {MapPoint[][]} */
  function projectParts(m, raw) {
    const out = [];
    if (!Array.isArray(raw)) return out;
    for (let i = 0; i < raw.length; i++) {
      const part = raw[i];
      if (!Array.isArray(part)) continue;
      let kept = allFinite(part) ? part : part.filter(finitePoint);
      if (m.projection === "mercator") kept = kept.map((p) => toMercator(p[0], p[1]));
      if (kept.length > 0) out.push(kept);
    }
    return out;
  }

  /** @param {MapState} m @param {LayerGeometry | null | undefined} geometry */
  function buildShapes(m, geometry) {
    /** @type {DrawnShape[]} */
    const shapes = [];
    for (const feature of (geometry && geometry.features) || []) {
      if (!Array.isArray(feature)) continue;
      const fid = feature[0];
      const key = String(fid);
      for (const shape of feature[1] || []) {
        if (!shape || (shape.kind !== "point" && shape.kind !== "line" && shape.kind !== "polygon")) continue;
        const parts = projectParts(m, shape.parts);
        const box = boxOfParts(parts);
        if (!box) continue;
        shapes.push({ kind: shape.kind, raw: shape.parts, parts, box, fid, key });
      }
    }
    return shapes;
  }

  /** @param {MapState} m @param {DrawnLayer} layer @param {LayerGeometry | null} geometry */
  function layerExtent(m, layer, geometry) {
    if (layer.rawExtent) return projectBox(m, layer.rawExtent);
    const extent = geometry ? validBox(geometry.extent) : null;
    if (m.projection === "none" && extent) return extent.slice();
    return unionBox(layer.shapes.map((s) => s.box));
  }

  /** @param {MapState} m @param {string} name */
  const findLayer = (m, name) => m.layers.find((l) => l.name === name) || null;

  // ---- Drawing the layers -------------------------------------------------------------

  /** The world's edges on screen. @param {MapState} m */
  function visibleBox(m) {
    const a = toWorld(m, [0, 0]);
    const b = toWorld(m, [m.size.w, m.size.h]);
    return { left: a[0], top: a[1], right: b[0], bottom: b[1] };
  }
  /** @typedef {ReturnType<typeof visibleBox>} VisibleBox */

  /** @param {MapBox} box @param {VisibleBox} vb */
  const offScreen = (box, vb) => box[2] < vb.left || box[0] > vb.right || box[3] < vb.bottom || box[1] > vb.top;

  // The order shapes are painted in: gathered by colour (in the order each colour
  // first appears in the layer), far fewer canvas calls than one per feature; within
  // a colour polygons, then lines, then points, each in feature order. Picking walks
  // the same order backwards, so what is picked is what is seen on top.
  /** @type {Shape["kind"][]} */
  const PAINTED = ["polygon", "line", "point"];
  /** @param {DrawnLayer} layer @param {(shape: DrawnShape) => boolean} keep */
  function paintGroups(layer, keep) {
    const classes = layer.classes;
    /** @type {Map<string, PaintGroup>} */
    const groups = new Map();
    for (const shape of layer.shapes) {
      const colour = classes ? classes.get(shape.key) || OTHER : "";
      let group = groups.get(colour);
      if (!group) groups.set(colour, (group = { point: [], line: [], polygon: [] }));
      if (keep(shape)) group[shape.kind].push(shape);
    }
    return groups;
  }

  /** Paints a layer's shapes on screen; the count painted. @param {MapState} m @param {DrawnLayer} layer @param {VisibleBox} vb */
  function drawLayer(m, layer, vb) {
    const { ctx } = m;
    const style = layer.style;
    ctx.lineWidth = style.width > 0 ? style.width : 1;
    ctx.lineJoin = "round";
    let count = 0;
    const groups = paintGroups(layer, (shape) => {
      if (offScreen(shape.box, vb)) return false;
      count += 1;
      return true;
    });
    for (const [colour, group] of groups) paintGroup(m, group, colour, style, Boolean(layer.classes));
    return count;
  }

  /**
   * One colour's shapes: its polygons filled and outlined, its lines, its dots.
   * @param {MapState} m @param {PaintGroup} group @param {string} colour the class colour, "" for the layer's own
   * @param {MapStyle} style @param {boolean} classified
   */
  function paintGroup(m, group, colour, style, classified) {
    const { ctx } = m;
    const stroked = style.width > 0;
    const fill = colour || style.fill;
    const stroke = colour || style.stroke;
    if (group.polygon.length > 0) {
      fillApart(m, group.polygon, rgba(fill, style.opacity));
      if (stroked) strokeAll(m, group.polygon, stroke);
    }
    if (group.line.length > 0 && stroked) strokeAll(m, group.line, stroke);
    if (group.point.length > 0) {
      ctx.beginPath();
      for (const shape of group.point) traceDots(m, shape);
      ctx.fillStyle = fill;
      ctx.fill();
      // A classified point is its class colour alone; a plain one is outlined
      // only when its outline differs from its fill.
      if (!classified && stroked && style.stroke !== style.fill) strokeAll(m, group.point, style.stroke);
    }
  }

  /** @param {MapState} m @param {DrawnShape} shape */
  function traceDots(m, shape) {
    for (const part of shape.parts) {
      const x = sx(m, part[0][0]),
        y = sy(m, part[0][1]);
      m.ctx.moveTo(x + POINT_RADIUS, y);
      m.ctx.arc(x, y, POINT_RADIUS, 0, Math.PI * 2);
    }
  }

  // A line or polygon smaller than a pixel each way is traced as its box: the same
  // pixels, without walking every vertex of a ring nobody can see.
  const TINY = 1;
  /** @param {MapState} m @param {DrawnShape} shape */
  function traceParts(m, shape) {
    const { ctx } = m;
    if (shape.kind === "point") {
      traceDots(m, shape);
      return;
    }
    const b = shape.box;
    const x0 = sx(m, b[0]),
      x1 = sx(m, b[2]),
      y0 = sy(m, b[3]),
      y1 = sy(m, b[1]);
    if (x1 - x0 < TINY && y1 - y0 < TINY) {
      ctx.moveTo(x0, y0);
      ctx.lineTo(x1, y0);
      ctx.lineTo(x1, y1);
      ctx.lineTo(x0, y1);
      ctx.closePath();
      return;
    }
    for (const part of shape.parts) {
      ctx.moveTo(sx(m, part[0][0]), sy(m, part[0][1]));
      for (let i = 1; i < part.length; i++) ctx.lineTo(sx(m, part[i][0]), sy(m, part[i][1]));
      if (shape.kind === "polygon") ctx.closePath();
    }
  }

  // Many shapes of one colour share a stroke: the same picture in fewer canvas
  // calls. A stroke's cost grows faster than its path, so paths stay short.
  const STROKE_VERTICES = 512;
  /** @param {MapState} m @param {DrawnShape[]} shapes @param {string} colour */
  function strokeAll(m, shapes, colour) {
    const { ctx } = m;
    ctx.strokeStyle = colour;
    ctx.beginPath();
    let vertices = 0;
    for (const shape of shapes) {
      traceParts(m, shape);
      for (const part of shape.parts) vertices += part.length;
      if (vertices >= STROKE_VERTICES) {
        ctx.stroke();
        ctx.beginPath();
        vertices = 0;
      }
    }
    if (vertices > 0) ctx.stroke();
  }

  // Polygons are filled even-odd, so two that overlap must not share a path (their
  // overlap would read as a hole). Polygons whose screen boxes lie in cells no other
  // polygon of the path touched are gathered into one fill.
  const CELL = 4;
  /** @param {MapState} m @param {DrawnShape[]} shapes @param {string} fill */
  function fillApart(m, shapes, fill) {
    const { ctx } = m;
    const cols = Math.ceil(m.size.w / CELL) + 1;
    const rows = Math.ceil(m.size.h / CELL) + 1;
    if (m.cells.length !== cols * rows) {
      m.cells = new Uint32Array(cols * rows);
      m.cellMark = 0;
    }
    const cells = m.cells;
    const fresh = () => {
      m.cellMark += 1;
      if (m.cellMark === 0xffffffff) {
        cells.fill(0);
        m.cellMark = 1;
      }
    };
    fresh();
    ctx.fillStyle = fill;
    ctx.beginPath();
    let open = false;
    for (const shape of shapes) {
      const b = shape.box;
      const c0 = clamp(Math.floor(sx(m, b[0]) / CELL), 0, cols - 1),
        c1 = clamp(Math.floor(sx(m, b[2]) / CELL), 0, cols - 1);
      const r0 = clamp(Math.floor(sy(m, b[3]) / CELL), 0, rows - 1),
        r1 = clamp(Math.floor(sy(m, b[1]) / CELL), 0, rows - 1);
      let clash = false;
      for (let r = r0; r <= r1 && !clash; r++)
        for (let c = c0; c <= c1; c++)
          if (cells[r * cols + c] === m.cellMark) {
            clash = true;
            break;
          }
      if (clash) {
        ctx.fill("evenodd");
        ctx.beginPath();
        fresh();
      }
      for (let r = r0; r <= r1; r++) for (let c = c0; c <= c1; c++) cells[r * cols + c] = m.cellMark;
      traceParts(m, shape);
      open = true;
    }
    if (open) ctx.fill("evenodd");
  }

  // ---- The basemap's tiles ---------------------------------------------------------------

  /** @param {MapState} m @param {VisibleBox} vb */
  function drawTiles(m, vb) {
    const basemap = m.basemap;
    if (!basemap || m.projection !== "mercator") return;
    const W = 2 * HALF;
    const max = Number.isFinite(basemap.max) ? basemap.max : 19;
    const z = clamp(Math.round(Math.log2(W / (256 * m.v.scale))), 0, max);
    const n = 2 ** z;
    const span = W / n;
    const c0 = Math.max(0, Math.floor((vb.left + HALF) / span));
    const c1 = Math.min(n - 1, Math.floor((vb.right + HALF) / span));
    const r0 = Math.max(0, Math.floor((HALF - vb.top) / span));
    const r1 = Math.min(n - 1, Math.floor((HALF - vb.bottom) / span));
    if (c1 < c0 || r1 < r0 || (c1 - c0 + 1) * (r1 - r0 + 1) > TILES_DRAWN) return;
    for (let row = r0; row <= r1; row++) {
      for (let col = c0; col <= c1; col++) {
        const key = [basemap.id, z, col, row].join("/");
        let tile = m.tiles.get(key);
        if (!tile) tile = requestTile(m, basemap, key, [z, col, row]);
        if (!tile.loaded) continue;
        const x0 = sx(m, col * span - HALF),
          y0 = sy(m, HALF - row * span);
        const x1 = sx(m, (col + 1) * span - HALF),
          y1 = sy(m, HALF - (row + 1) * span);
        m.ctx.drawImage(tile.image, x0, y0, x1 - x0, y1 - y0);
      }
    }
  }

  /** @param {MapState} m @param {Basemap} basemap @param {string} key @param {number[]} at zoom, column, row */
  function requestTile(m, basemap, key, [z, col, row]) {
    const image = new Image();
    /** @type {MapTile} */
    const tile = { image, loaded: false, failed: false };
    image.onload = () => {
      tile.loaded = true;
      ask(m, "full");
    };
    image.onerror = () => {
      tile.failed = true;
      // Once for each choice of basemap: a map without the network fails every tile.
      if (m.basemap !== basemap || m.tileFailTold) return;
      m.tileFailTold = true;
      if (m.callbacks.ontilefail) m.callbacks.ontilefail(basemap);
    };
    image.src = String(basemap.url).replace("{z}", String(z)).replace("{x}", String(col)).replace("{y}", String(row));
    m.tiles.set(key, tile);
    if (m.tiles.size > TILE_CAP) m.tiles.delete(/** @type {string} */ (m.tiles.keys().next().value));
    return tile;
  }

  // ---- Labels ------------------------------------------------------------------------------

  /** @param {DrawnShape} shape @returns {{ p: MapPoint, point: boolean }} */
  function labelAnchor(shape) {
    if (shape.kind === "point") return { p: shape.parts[0][0], point: true };
    if (shape.kind === "line") {
      let best = shape.parts[0];
      for (const part of shape.parts) if (part.length > best.length) best = part;
      return { p: best[Math.floor(best.length / 2)], point: false };
    }
    const b = boxOfParts([shape.parts[0]]) || shape.box;
    return { p: [(b[0] + b[2]) / 2, (b[1] + b[3]) / 2], point: false };
  }

  // Labels go top layer first, each where it overlaps no other and stays on screen:
  // beside a point (right, else left), centred on a line or polygon.
  /** @param {MapState} m @param {VisibleBox} vb */
  function drawLabels(m, vb) {
    const { ctx, size } = m;
    m.labelled = 0;
    const ink = themeColour("--cv-ui-text", "#1a1d24");
    const halo = themeColour("--cv-ui-surface", "#ffffff");
    ctx.font = "11px system-ui, sans-serif";
    ctx.textBaseline = "middle";
    ctx.lineJoin = "round";
    ctx.lineWidth = 3;
    /** @type {MapBox[]} */
    const placed = [];
    /** @param {MapBox} a */
    const overlaps = (a) => placed.some((b) => a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3]);
    /** @param {MapBox} a */
    const inside = (a) => a[0] >= 0 && a[2] <= size.w && a[1] >= 0 && a[3] <= size.h;
    for (let i = m.layers.length - 1; i >= 0; i--) {
      const layer = m.layers[i];
      if (!layer.visible || !layer.labels) continue;
      const done = new Set();
      for (const shape of layer.shapes) {
        if (m.labelled >= LABEL_CAP) return;
        if (done.has(shape.key)) continue;
        const text = layer.labels.get(shape.key);
        if (!text || offScreen(shape.box, vb)) continue;
        const anchor = labelAnchor(shape);
        const x = sx(m, anchor.p[0]),
          y = sy(m, anchor.p[1]);
        const w = ctx.measureText(text).width;
        const dx = POINT_RADIUS + 4;
        const lefts = anchor.point ? [x + dx, x - dx - w] : [x - w / 2];
        for (const left of lefts) {
          const box = [left - 2, y - 8, left + w + 2, y + 8];
          if (!inside(box) || overlaps(box)) continue;
          placed.push(box);
          done.add(shape.key);
          ctx.strokeStyle = halo;
          ctx.strokeText(text, left, y);
          ctx.fillStyle = ink;
          ctx.fillText(text, left, y);
          m.labelled += 1;
          break;
        }
      }
    }
  }

  // ---- The selection and the measured path, over the layers ----------------------------------

  /** @param {MapState} m @param {VisibleBox} vb */
  function drawSelection(m, vb) {
    const { ctx } = m;
    if (m.selection.length === 0) return;
    const accent = themeColour("--cv-ui-accent", ACCENT);
    ctx.strokeStyle = accent;
    ctx.fillStyle = accent + "4d";
    ctx.lineWidth = 2.5;
    ctx.lineJoin = "round";
    for (const pick of m.selection) {
      const layer = findLayer(m, pick.layer);
      if (!layer || !layer.visible) continue;
      const key = String(pick.fid);
      for (const shape of layer.shapes) {
        if (shape.key !== key || offScreen(shape.box, vb)) continue;
        if (shape.kind === "point") {
          for (const part of shape.parts) {
            ctx.beginPath();
            ctx.arc(sx(m, part[0][0]), sy(m, part[0][1]), POINT_RADIUS + 2, 0, Math.PI * 2);
            ctx.fill();
            ctx.stroke();
          }
          continue;
        }
        ctx.beginPath();
        traceParts(m, shape);
        if (shape.kind === "polygon") ctx.fill("evenodd");
        ctx.stroke();
      }
    }
  }

  /** @param {MapState} m */
  function drawMeasurePath(m) {
    const { ctx } = m;
    const points = m.measurement.points;
    if (points.length === 0) return;
    const accent = themeColour("--cv-ui-accent", ACCENT);
    ctx.save();
    ctx.strokeStyle = accent;
    ctx.lineWidth = 2;
    ctx.setLineDash([6, 4]);
    ctx.beginPath();
    points.forEach((p, i) => (i === 0 ? ctx.moveTo(sx(m, p[0]), sy(m, p[1])) : ctx.lineTo(sx(m, p[0]), sy(m, p[1]))));
    if (m.measurement.closed) {
      ctx.closePath();
      ctx.fillStyle = accent + "26";
      ctx.fill();
    }
    ctx.stroke();
    ctx.setLineDash([]);
    ctx.fillStyle = "#ffffff";
    for (const p of points) {
      ctx.beginPath();
      ctx.arc(sx(m, p[0]), sy(m, p[1]), 3.5, 0, Math.PI * 2);
      ctx.fill();
      ctx.stroke();
    }
    ctx.restore();
  }

  // ---- The two kinds of frame ------------------------------------------------------------------

  /** The whole picture, drawn afresh: tiles, layers, labels, selection, measured path. @param {MapState} m */
  function fullRedraw(m) {
    const { ctx, canvas } = m;
    m.pending = null;
    m.gesture = null;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.setTransform(m.size.dpr, 0, 0, m.size.dpr, 0, 0);
    const vb = visibleBox(m);
    drawTiles(m, vb);
    m.drawn = 0;
    for (const layer of m.layers) if (layer.visible) m.drawn += drawLayer(m, layer, vb);
    drawLabels(m, vb);
    drawSelection(m, vb);
    drawMeasurePath(m);
    m.snapshot = null;
    if (typeof m.callbacks.onchange === "function") m.callbacks.onchange(viewOf(m));
  }

  /** While a gesture lasts, the last full picture is moved and scaled, not redrawn. @param {MapState} m */
  function movingPicture(m) {
    const { ctx, canvas } = m;
    m.pending = null;
    const g = m.gesture;
    if (!g) return;
    if (!m.snapshot) {
      const snapshot = document.createElement("canvas");
      snapshot.width = canvas.width;
      snapshot.height = canvas.height;
      const copy = snapshot.getContext("2d");
      if (copy) copy.drawImage(canvas, 0, 0);
      m.snapshot = snapshot;
    }
    const dpr = m.size.dpr;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.setTransform(g.k, 0, 0, g.k, (g.ox * (1 - g.k) + g.dx) * dpr, (g.oy * (1 - g.k) + g.dy) * dpr);
    ctx.drawImage(m.snapshot, 0, 0);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
  }

  // ---- Panning and zooming -----------------------------------------------------------------------

  /** @param {MapState} m @returns {MapView} */
  function viewOf(m) {
    const { v, size } = m;
    return { cx: v.cx, cy: v.cy, scale: v.scale, aspect: v.aspect, drawn: m.drawn, width: size.w, height: size.h };
  }

  /** @param {MapState} m @param {MapBox | null} extent */
  function fit(m, extent) {
    const { v, size } = m;
    fitCanvas(m);
    const box = validBox(extent);
    if (!box) return;
    const w = Math.max((box[2] - box[0]) * v.aspect, 1e-9);
    const h = Math.max(box[3] - box[1], 1e-9);
    v.cx = (box[0] + box[2]) / 2;
    v.cy = (box[1] + box[3]) / 2;
    if (box[0] === box[2] && box[1] === box[3]) v.scale = 1e-4;
    else v.scale = Math.max(w / Math.max(size.w, 1), h / Math.max(size.h, 1)) * 1.08;
    v.scale = clamp(v.scale, MIN_SCALE, MAX_SCALE);
    ask(m, "full");
  }

  /** @param {MapState} m */
  function startGesture(m) {
    if (!m.gesture) m.gesture = { dx: 0, dy: 0, k: 1, ox: 0, oy: 0 };
    return m.gesture;
  }

  /** @param {MapState} m @param {number} factor @param {MapPoint | null | undefined} at */
  function zoomBy(m, factor, at) {
    const { v, size } = m;
    const k = Number(factor);
    if (!(k > 0) || !Number.isFinite(k)) return;
    const p = Array.isArray(at) && at.every(Number.isFinite) ? at : [size.w / 2, size.h / 2];
    const world = toWorld(m, p);
    const next = clamp(v.scale / k, MIN_SCALE, MAX_SCALE);
    const applied = v.scale / next;
    v.scale = next;
    v.cx = world[0] - ((p[0] - size.w / 2) * v.scale) / v.aspect;
    v.cy = world[1] + (p[1] - size.h / 2) * v.scale;
    const g = startGesture(m);
    g.k *= applied;
    g.ox = p[0];
    g.oy = p[1];
    ask(m, "move");
    settleLater(m);
  }

  /** @param {MapState} m @param {number} dx @param {number} dy */
  function panBy(m, dx, dy) {
    const { v } = m;
    if (!Number.isFinite(dx) || !Number.isFinite(dy)) return;
    v.cx -= (dx * v.scale) / v.aspect;
    v.cy += dy * v.scale;
    const g = startGesture(m);
    g.dx += dx;
    g.dy += dy;
    ask(m, "move");
    settleLater(m);
  }

  /** @param {MapState} m @param {number} k */
  function setAspect(m, k) {
    m.degreeAspect = k > 0 && Number.isFinite(k) ? k : 1;
    if (m.projection === "none") m.v.aspect = m.degreeAspect;
  }

  /** The box on screen in the layers' own units. @param {MapState} m @returns {MapBox} */
  function viewBox(m) {
    const a = toLonLat(m, toWorld(m, [0, 0]));
    const b = toLonLat(m, toWorld(m, [m.size.w, m.size.h]));
    return [Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.max(a[0], b[0]), Math.max(a[1], b[1])];
  }

  /** @param {MapState} m */
  function fullExtent(m) {
    const box = unionBox(m.layers.filter((l) => l.visible).map((l) => l.extent));
    if (box) fit(m, box);
  }

  /** @param {MapState} m @param {string} name */
  function zoomToLayer(m, name) {
    const layer = findLayer(m, name);
    if (layer && layer.extent) fit(m, layer.extent);
  }

  // ---- The layers, their order and their looks -----------------------------------------------------

  /** @param {MapState} m @param {MapLayerEntry} entry @param {number} i @returns {DrawnLayer} */
  function makeLayer(m, entry, i) {
    const colour = colourOr(entry.colour, PALETTE[i % PALETTE.length]);
    /** @type {DrawnLayer} */
    const layer = {
      name: entry.name,
      colour,
      style: styleChange(defaultStyle(colour), entry.style),
      visible: entry.visible !== false,
      rawExtent: validBox(entry.geometry && entry.geometry.layer_extent),
      extent: null,
      shapes: buildShapes(m, entry.geometry),
      classes: null,
      labels: null,
    };
    layer.extent = layerExtent(m, layer, entry.geometry);
    return layer;
  }

  /** @param {MapState} m @param {MapLayerEntry[]} list */
  function setLayers(m, list) {
    m.layers = (Array.isArray(list) ? list : []).map((entry, i) => makeLayer(m, entry, i));
    ask(m, "full");
  }

  /** @param {MapState} m @param {string} name @param {LayerGeometry} geometry */
  function replaceFeatures(m, name, geometry) {
    const layer = findLayer(m, name);
    if (!layer) return;
    layer.shapes = buildShapes(m, geometry);
    const whole = validBox(geometry && geometry.layer_extent);
    if (!layer.rawExtent && whole) layer.rawExtent = whole;
    if (layer.rawExtent) layer.extent = projectBox(m, layer.rawExtent);
    ask(m, "full");
  }

  /** @param {MapState} m @returns {MapLayerShown[]} */
  function layersTopFirst(m) {
    return m.layers
      .slice()
      .reverse()
      .map((l) => ({
        name: l.name,
        colour: l.colour,
        visible: l.visible,
        style: Object.assign({}, l.style),
        shapes: l.shapes.length,
        extent: l.extent ? l.extent.slice() : null,
        kind: l.shapes.length > 0 ? l.shapes[0].kind : null,
      }));
  }

  /** @param {MapState} m @param {string} name @param {Partial<MapStyle>} change */
  function setStyle(m, name, change) {
    const layer = findLayer(m, name);
    if (!layer) return;
    layer.style = styleChange(layer.style, change);
    ask(m, "full");
  }

  /** @param {MapState} m @param {string} name @param {boolean} on */
  function setVisible(m, name, on) {
    const layer = findLayer(m, name);
    if (!layer || layer.visible === Boolean(on)) return;
    layer.visible = Boolean(on);
    ask(m, "full");
  }

  /** @param {MapState} m @param {string[]} topFirst */
  function setOrder(m, topFirst) {
    /** @type {DrawnLayer[]} */
    const named = [];
    for (const name of topFirst || []) {
      const layer = findLayer(m, name);
      if (layer && !named.includes(layer)) named.push(layer);
    }
    m.layers = m.layers.filter((l) => !named.includes(l)).concat(named.reverse());
    ask(m, "full");
  }

  /**
   * @param {MapState} m @param {string} name
   * @param {Map<WireInteger, string | null> | Record<string, string | null> | null} classes
   */
  function setClasses(m, name, classes) {
    const layer = findLayer(m, name);
    if (!layer) return;
    layer.classes = fidMap(classes, (c) => colourOr(c, null));
    ask(m, "full");
  }

  /** @param {MapState} m @param {string} name @param {Map<WireInteger, unknown> | Record<string, unknown> | null} labels */
  function setLabels(m, name, labels) {
    const layer = findLayer(m, name);
    if (!layer) return;
    layer.labels = fidMap(labels, (t) => (t === null || t === undefined ? null : String(t)));
    ask(m, "full");
  }

  // ---- Projection and basemap ----------------------------------------------------------------------

  // The view keeps its centre and its ground scale across the change.
  /** @param {MapState} m @param {string} next */
  function setProjection(m, next) {
    const { v } = m;
    if (next !== "none" && next !== "mercator") return;
    if (next === m.projection) return;
    const c = toLonLat(m, [v.cx, v.cy]);
    const cosLat = Math.cos((c[1] * Math.PI) / 180);
    const ground = m.projection === "mercator" ? v.scale * cosLat : v.scale * 111320;
    m.projection = next;
    reprojectLayers(m);
    v.aspect = m.projection === "mercator" ? 1 : m.degreeAspect;
    const centre = fromLonLat(m, c);
    v.cx = centre[0];
    v.cy = centre[1];
    v.scale = clamp(
      m.projection === "mercator" ? ground / Math.max(cosLat, 1e-6) : ground / 111320,
      MIN_SCALE,
      MAX_SCALE,
    );
    setMeasure(m, null);
  }

  /** @param {MapState} m */
  function reprojectLayers(m) {
    for (const layer of m.layers) {
      for (const shape of layer.shapes) {
        shape.parts = projectParts(m, shape.raw);
        shape.box = boxOfParts(shape.parts) || shape.box;
      }
      layer.extent = layer.rawExtent ? projectBox(m, layer.rawExtent) : unionBox(layer.shapes.map((s) => s.box));
    }
  }

  /** @param {MapState} m @param {Basemap | null} entry */
  function setBasemap(m, entry) {
    m.basemap = entry && typeof entry.url === "string" ? entry : null;
    // A choice made anew asks again for the tiles that failed: the network may be back.
    for (const [key, tile] of m.tiles) if (tile.failed) m.tiles.delete(key);
    m.tileFailTold = false;
    ask(m, "full");
  }

  // ---- Hit-testing -----------------------------------------------------------------------------------

  /**
   * Whether a shape lies within reach of a world point: a dot within its radius, a
   * line or outline within tol, or inside a polygon.
   * @param {DrawnShape} shape @param {MapPoint} p @param {number} tol @param {number} dot @param {number} aspect
   */
  function shapeHit(shape, p, tol, dot, aspect) {
    const pad = shape.kind === "point" ? dot : tol;
    const b = shape.box;
    if (p[0] < b[0] - pad / aspect || p[0] > b[2] + pad / aspect || p[1] < b[1] - pad || p[1] > b[3] + pad)
      return false;
    if (shape.kind === "point") {
      return shape.parts.some((part) => Math.hypot((part[0][0] - p[0]) * aspect, part[0][1] - p[1]) <= dot);
    }
    if (shape.kind === "polygon" && insideEvenOdd(p, shape.parts)) return true;
    for (const part of shape.parts) {
      const n = part.length;
      for (let k = 1; k < n; k++) if (segmentDistance(p, part[k - 1], part[k], aspect) <= tol) return true;
      if (shape.kind === "polygon" && n > 1 && segmentDistance(p, part[n - 1], part[0], aspect) <= tol) return true;
      if (n === 1 && segmentDistance(p, part[0], part[0], aspect) <= tol) return true;
    }
    return false;
  }

  /** The feature seen on top at a screen point. @param {MapState} m @param {number} px @param {number} py @returns {MapPick | null} */
  function hitTest(m, px, py) {
    const { v } = m;
    const p = toWorld(m, [px, py]);
    const tol = 4 * v.scale;
    const dot = (POINT_RADIUS + 3) * v.scale;
    for (let i = m.layers.length - 1; i >= 0; i--) {
      const layer = m.layers[i];
      if (!layer.visible) continue;
      const groups = Array.from(paintGroups(layer, () => true).values());
      for (let g = groups.length - 1; g >= 0; g--) {
        for (let k = PAINTED.length - 1; k >= 0; k--) {
          const painted = groups[g][PAINTED[k]];
          for (let j = painted.length - 1; j >= 0; j--) {
            if (shapeHit(painted[j], p, tol, dot, v.aspect)) return { layer: layer.name, fid: painted[j].fid };
          }
        }
      }
    }
    return null;
  }

  // ---- The measuring tool --------------------------------------------------------------------------

  /** @param {MapState} m */
  function reportMeasure(m) {
    const measured = m.measurement;
    if (typeof m.callbacks.onmeasure === "function")
      m.callbacks.onmeasure(
        measured.points.map((p) => p.slice()),
        measured.closed,
      );
    ask(m, "full");
  }

  /** @param {MapState} m @param {MapPoint[] | null} points */
  function setMeasure(m, points) {
    m.measurement = {
      points: (points || []).filter(finitePoint).map((p) => [p[0], p[1]]),
      closed: false,
      finished: false,
    };
    reportMeasure(m);
  }

  // A click near the first of three or more points closes the path into an area.
  /** @param {MapState} m @param {MapPoint} p */
  function measureClick(m, p) {
    if (m.measurement.finished || m.measurement.closed) m.measurement = { points: [], closed: false, finished: false };
    const pts = m.measurement.points;
    if (pts.length >= 3 && Math.hypot(sx(m, pts[0][0]) - p[0], sy(m, pts[0][1]) - p[1]) <= 8) {
      m.measurement.closed = true;
      m.measurement.finished = true;
    } else {
      pts.push(toWorld(m, p));
    }
    reportMeasure(m);
  }

  // A double click ends the path; its second click's point, if it added one, goes.
  /** @param {MapState} m */
  function measureDoubleClick(m) {
    const pts = m.measurement.points;
    if (pts.length >= 2) {
      const a = pts[pts.length - 1],
        b = pts[pts.length - 2];
      if (Math.hypot(sx(m, a[0]) - sx(m, b[0]), sy(m, a[1]) - sy(m, b[1])) < 4) pts.pop();
    }
    m.measurement.finished = true;
    reportMeasure(m);
  }

  // ---- The pointer and the wheel on the canvas --------------------------------------------------------

  /** @param {MapState} m @param {MouseEvent} event @returns {MapPoint} */
  function screenPoint(m, event) {
    const rect = m.canvas.getBoundingClientRect();
    return [event.clientX - rect.left, event.clientY - rect.top];
  }

  /** @param {MapState} m @param {PointerEvent} event */
  function pressDown(m, event) {
    if (event.button !== 0) return;
    const p = screenPoint(m, event);
    m.drag = p;
    m.press = p;
    try {
      m.canvas.setPointerCapture(event.pointerId);
    } catch (_) {
      /* a synthetic pointer cannot be captured */
    }
    m.canvas.classList.add("dragging");
  }

  // Dragging pans; without a press the pointer's place is reported.
  /** @param {MapState} m @param {PointerEvent} event */
  function pointerMove(m, event) {
    const p = screenPoint(m, event);
    if (!m.drag) {
      if (typeof m.callbacks.onhover === "function") m.callbacks.onhover(toWorld(m, p));
      return;
    }
    const dx = p[0] - m.drag[0],
      dy = p[1] - m.drag[1];
    m.drag = p;
    if (dx !== 0 || dy !== 0) panBy(m, dx, dy);
  }

  // A press released where it began is a click for the mode: a measured point, or a pick.
  /** @param {MapState} m @param {PointerEvent} event @param {boolean} released */
  function endPress(m, event, released) {
    const press = m.press;
    if (!press) return;
    const p = screenPoint(m, event);
    const mode = m.mode;
    const click = released && mode !== "pan" && Math.hypot(p[0] - press[0], p[1] - press[1]) < 4;
    m.press = null;
    m.drag = null;
    m.canvas.classList.remove("dragging");
    try {
      m.canvas.releasePointerCapture(event.pointerId);
    } catch (_) {
      /* already released */
    }
    if (!click) return;
    if (mode === "measure") measureClick(m, p);
    else if ((mode === "identify" || mode === "select") && typeof m.callbacks.onpick === "function") {
      m.callbacks.onpick(hitTest(m, p[0], p[1]), { shift: Boolean(event.shiftKey), mode });
    }
  }

  /** @param {MapState} m */
  function listen(m) {
    const { canvas } = m;
    canvas.addEventListener("pointerdown", (event) => pressDown(m, event));
    canvas.addEventListener("pointermove", (event) => pointerMove(m, event));
    canvas.addEventListener("pointerup", (event) => endPress(m, event, true));
    canvas.addEventListener("pointercancel", (event) => endPress(m, event, false));
    canvas.addEventListener("pointerleave", () => {
      if (!m.press && typeof m.callbacks.onhover === "function") m.callbacks.onhover(null);
    });
    canvas.addEventListener(
      "wheel",
      (event) => {
        event.preventDefault();
        const k = clamp(Math.pow(1.2, -event.deltaY / 100), 0.5, 2);
        zoomBy(m, k, screenPoint(m, event));
      },
      { passive: false },
    );
    canvas.addEventListener("dblclick", (event) => {
      if (m.mode === "measure") measureDoubleClick(m);
      else zoomBy(m, 2, screenPoint(m, event));
    });
    if (root.ResizeObserver) {
      new ResizeObserver(() => {
        if (fitCanvas(m)) ask(m, "full");
      }).observe(m.host);
    }
  }

  // ---- Making a map ---------------------------------------------------------------------------------

  /** @param {HTMLElement} host @returns {MapCanvas} */
  function create(host) {
    const canvas = document.createElement("canvas");
    canvas.className = "map-canvas";
    canvas.setAttribute("role", "img");
    canvas.setAttribute("aria-label", "Map");
    canvas.dataset.mode = "pan";
    host.append(canvas);
    const ctx = canvas.getContext("2d");
    // A fresh canvas always has one; this only tells the checker so.
    if (!ctx) throw new Error("The map's canvas gave no 2D context.");
    /** @type {MapCallbacks} */
    const callbacks = { onchange: null, onpick: null, onhover: null, onmeasure: null, ontilefail: null };
    const m = newState(host, canvas, ctx, callbacks);
    listen(m);
    fitCanvas(m);
    return published(m);
  }

  /** What the page sees of one map: its callbacks, which it sets, and these calls. @param {MapState} m @returns {MapCanvas} */
  function published(m) {
    return Object.assign(m.callbacks, {
      canvas: m.canvas,
      redraw() {
        fitCanvas(m);
        ask(m, "full");
      },
      fit: (/** @type {MapBox | null} */ extent) => fit(m, extent),
      fullExtent: () => fullExtent(m),
      zoomToLayer: (/** @type {string} */ name) => zoomToLayer(m, name),
      zoomBy: (/** @type {number} */ factor, /** @type {MapPoint | null | undefined} */ at) => zoomBy(m, factor, at),
      panBy: (/** @type {number} */ dx, /** @type {number} */ dy) => panBy(m, dx, dy),
      view: () => viewOf(m),
      setAspect: (/** @type {number} */ k) => setAspect(m, k),
      toWorld: (/** @type {MapPoint} */ p) => toWorld(m, p),
      viewBox: () => viewBox(m),
      setLayers: (/** @type {MapLayerEntry[]} */ list) => setLayers(m, list),
      replaceFeatures: (/** @type {string} */ name, /** @type {LayerGeometry} */ geometry) =>
        replaceFeatures(m, name, geometry),
      layers: () => layersTopFirst(m),
      setStyle: (/** @type {string} */ name, /** @type {Partial<MapStyle>} */ change) => setStyle(m, name, change),
      setVisible: (/** @type {string} */ name, /** @type {boolean} */ on) => setVisible(m, name, on),
      setOrder: (/** @type {string[]} */ topFirst) => setOrder(m, topFirst),
      toLonLat: (/** @type {MapPoint} */ p) => toLonLat(m, p),
      fromLonLat: (/** @type {MapPoint} */ p) => fromLonLat(m, p),
      projection: () => m.projection,
      setProjection: (/** @type {string} */ next) => setProjection(m, next),
      setBasemap: (/** @type {Basemap | null} */ entry) => setBasemap(m, entry),
      tilesAsked: () => m.tiles.size,
      tilesFailed: () => Array.from(m.tiles.values()).filter((tile) => tile.failed).length,
      // True once nothing is waiting to be drawn: no frame asked for, no gesture settling.
      idle: () => !m.pending && !m.settle,
      setMode(/** @type {MapMode} */ next) {
        m.mode = next;
        m.canvas.dataset.mode = String(next);
      },
      mode: () => m.mode,
      setSelection(/** @type {MapPick[] | null} */ list) {
        m.selection = (list || []).map((p) => ({ layer: p.layer, fid: p.fid }));
        ask(m, "full");
      },
      selection: () => m.selection.map((p) => ({ layer: p.layer, fid: p.fid })),
      hitTest: (/** @type {number} */ px, /** @type {number} */ py) => hitTest(m, px, py),
      setClasses: (/** @type {string} */ name, /** @type {Parameters<MapCanvas["setClasses"]>[1]} */ classes) =>
        setClasses(m, name, classes),
      setLabels: (/** @type {string} */ name, /** @type {Parameters<MapCanvas["setLabels"]>[1]} */ labels) =>
        setLabels(m, name, labels),
      labelled: () => m.labelled,
      setMeasure: (/** @type {MapPoint[] | null} */ points) => setMeasure(m, points),
      measure: () => ({
        points: m.measurement.points.map((p) => p.slice()),
        closed: m.measurement.closed,
        finished: m.measurement.finished,
      }),
    });
  }

  root.CorvMap = Object.freeze({ create, PALETTE, OTHER, BASEMAPS, toMercator, fromMercator });
})(window);
