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
    { id: "osm", name: "OpenStreetMap", url: "https://tile.openstreetmap.org/{z}/{x}/{y}.png",
      attribution: "\u00A9 OpenStreetMap contributors", max: 19 },
    { id: "opentopomap", name: "OpenTopoMap", url: "https://a.tile.opentopomap.org/{z}/{x}/{y}.png",
      attribution: "\u00A9 OpenStreetMap contributors, SRTM \u00B7 style \u00A9 OpenTopoMap (CC-BY-SA)", max: 17 },
    { id: "esri-imagery", name: "Esri World Imagery",
      url: "https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}",
      attribution: "Tiles \u00A9 Esri, Maxar, Earthstar Geographics", max: 19 },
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
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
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

  const validBox = (b) => Array.isArray(b) && b.length === 4 && b.every(Number.isFinite) ? b : null;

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
    const ax = a[0] * aspect, ay = a[1], bx = b[0] * aspect, by = b[1], px = p[0] * aspect, py = p[1];
    const dx = bx - ax, dy = by - ay;
    const len = dx * dx + dy * dy;
    let t = len > 0 ? ((px - ax) * dx + (py - ay) * dy) / len : 0;
    t = clamp(t, 0, 1);
    return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
  }

  function insideEvenOdd(p, rings) {
    let inside = false;
    for (const ring of rings) {
      for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
        const a = ring[i], b = ring[j];
        if ((a[1] > p[1]) !== (b[1] > p[1]) && p[0] < ((b[0] - a[0]) * (p[1] - a[1])) / (b[1] - a[1]) + a[0]) inside = !inside;
      }
    }
    return inside;
  }

  function create(host) {
    const canvas = document.createElement("canvas");
    canvas.className = "map-canvas";
    canvas.setAttribute("role", "img");
    canvas.setAttribute("aria-label", "Map");
    canvas.dataset.mode = "pan";
    host.append(canvas);
    const ctx = canvas.getContext("2d");

    const size = { w: 0, h: 0, dpr: 0 };
    const v = { cx: 0, cy: 0, scale: 1, aspect: 1 };
    let layers = [];
    let snapshot = null;
    let gesture = null;
    let settle = null;
    let pending = null; // "full" or "move"
    let drawn = 0;
    let projection = "none";
    let degreeAspect = 1;
    let basemap = null;
    const tiles = new Map();
    let mode = "pan";
    let selection = [];
    let measurement = { points: [], closed: false, finished: false };
    let labelled = 0;
    let drag = null;
    let press = null;

    const map = { onchange: null, onpick: null, onhover: null, onmeasure: null };

    // ---- Measuring and frames ----------------------------------------------

    function measure() {
      const w = host.clientWidth, h = host.clientHeight, dpr = root.devicePixelRatio || 1;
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

    function ask(kind) {
      if (pending) {
        if (kind === "full") pending = "full";
        return;
      }
      pending = kind;
      requestAnimationFrame(() => {
        const what = pending;
        pending = null;
        if (what === "full") fullRedraw();
        else if (what === "move") movingPicture();
      });
    }

    function settleLater() {
      clearTimeout(settle);
      settle = setTimeout(() => {
        settle = null;
        ask("full");
      }, SETTLE_MS);
    }

    // ---- Coordinates -----------------------------------------------------------

    const sx = (x) => ((x - v.cx) * v.aspect) / v.scale + size.w / 2;
    const sy = (y) => size.h / 2 - (y - v.cy) / v.scale;
    const toWorld = (p) => [v.cx + ((p[0] - size.w / 2) * v.scale) / v.aspect, v.cy - (p[1] - size.h / 2) * v.scale];
    const toLonLat = (p) => (projection === "mercator" ? fromMercator(p[0], p[1]) : [p[0], p[1]]);
    const fromLonLat = (p) => (projection === "mercator" ? toMercator(p[0], p[1]) : [p[0], p[1]]);

    function projectBox(box) {
      if (!box) return null;
      const a = fromLonLat([box[0], box[1]]);
      const b = fromLonLat([box[2], box[3]]);
      return [a[0], a[1], b[0], b[1]];
    }

    // Points that are not finite are left out: they would otherwise be drawn at 0,0.
    function allFinite(part) {
      for (let i = 0; i < part.length; i++) if (!finitePoint(part[i])) return false;
      return true;
    }

    function projectParts(raw) {
      const out = [];
      if (!Array.isArray(raw)) return out;
      for (let i = 0; i < raw.length; i++) {
        const part = raw[i];
        if (!Array.isArray(part)) continue;
        let kept = allFinite(part) ? part : part.filter(finitePoint);
        if (projection === "mercator") kept = kept.map((p) => toMercator(p[0], p[1]));
        if (kept.length > 0) out.push(kept);
      }
      return out;
    }

    function buildShapes(geometry) {
      const shapes = [];
      for (const feature of (geometry && geometry.features) || []) {
        if (!Array.isArray(feature)) continue;
        const fid = feature[0];
        const key = String(fid);
        for (const shape of feature[1] || []) {
          if (!shape || (shape.kind !== "point" && shape.kind !== "line" && shape.kind !== "polygon")) continue;
          const parts = projectParts(shape.parts);
          const box = boxOfParts(parts);
          if (!box) continue;
          shapes.push({ kind: shape.kind, raw: shape.parts, parts, box, fid, key });
        }
      }
      return shapes;
    }

    function layerExtent(layer, geometry) {
      if (layer.rawExtent) return projectBox(layer.rawExtent);
      const extent = geometry ? validBox(geometry.extent) : null;
      if (projection === "none" && extent) return extent.slice();
      return unionBox(layer.shapes.map((s) => s.box));
    }

    const find = (name) => layers.find((l) => l.name === name) || null;

    // ---- Drawing -----------------------------------------------------------------

    function visibleBox() {
      const a = toWorld([0, 0]);
      const b = toWorld([size.w, size.h]);
      return { left: a[0], top: a[1], right: b[0], bottom: b[1] };
    }

    const offScreen = (box, vb) => box[2] < vb.left || box[0] > vb.right || box[3] < vb.bottom || box[1] > vb.top;

    function tracePath(shape) {
      ctx.beginPath();
      traceParts(shape);
    }

    // The order shapes are painted in: gathered by colour (in the order each colour
    // first appears in the layer), far fewer canvas calls than one per feature; within
    // a colour polygons, then lines, then points, each in feature order. Picking walks
    // the same order backwards, so what is picked is what is seen on top.
    const PAINTED = ["polygon", "line", "point"];
    function paintGroups(layer, keep) {
      const classes = layer.classes;
      const groups = new Map();
      for (const shape of layer.shapes) {
        const colour = classes ? classes.get(shape.key) || OTHER : "";
        let group = groups.get(colour);
        if (!group) groups.set(colour, (group = { point: [], line: [], polygon: [] }));
        if (keep(shape)) group[shape.kind].push(shape);
      }
      return groups;
    }

    function drawLayer(layer, vb) {
      const style = layer.style;
      const stroked = style.width > 0;
      ctx.lineWidth = stroked ? style.width : 1;
      ctx.lineJoin = "round";
      const classes = layer.classes;
      let count = 0;
      const groups = paintGroups(layer, (shape) => {
        if (offScreen(shape.box, vb)) return false;
        count += 1;
        return true;
      });
      for (const [colour, group] of groups) {
        const fill = colour || style.fill;
        const stroke = colour || style.stroke;
        if (group.polygon.length > 0) {
          fillApart(group.polygon, rgba(fill, style.opacity));
          if (stroked) strokeAll(group.polygon, stroke);
        }
        if (group.line.length > 0 && stroked) strokeAll(group.line, stroke);
        if (group.point.length > 0) {
          ctx.beginPath();
          for (const shape of group.point) traceDots(shape);
          ctx.fillStyle = fill;
          ctx.fill();
          // A classified point is its class colour alone; a plain one is outlined
          // only when its outline differs from its fill.
          if (!classes && stroked && style.stroke !== style.fill) strokeAll(group.point, style.stroke);
        }
      }
      return count;
    }

    function traceDots(shape) {
      for (const part of shape.parts) {
        const x = sx(part[0][0]), y = sy(part[0][1]);
        ctx.moveTo(x + POINT_RADIUS, y);
        ctx.arc(x, y, POINT_RADIUS, 0, Math.PI * 2);
      }
    }

    // A line or polygon smaller than a pixel each way is traced as its box: the same
    // pixels, without walking every vertex of a ring nobody can see.
    const TINY = 1;
    function traceParts(shape) {
      if (shape.kind === "point") {
        traceDots(shape);
        return;
      }
      const b = shape.box;
      const x0 = sx(b[0]), x1 = sx(b[2]), y0 = sy(b[3]), y1 = sy(b[1]);
      if (x1 - x0 < TINY && y1 - y0 < TINY) {
        ctx.moveTo(x0, y0);
        ctx.lineTo(x1, y0);
        ctx.lineTo(x1, y1);
        ctx.lineTo(x0, y1);
        ctx.closePath();
        return;
      }
      for (const part of shape.parts) {
        ctx.moveTo(sx(part[0][0]), sy(part[0][1]));
        for (let i = 1; i < part.length; i++) ctx.lineTo(sx(part[i][0]), sy(part[i][1]));
        if (shape.kind === "polygon") ctx.closePath();
      }
    }

    // Many shapes of one colour share a stroke: the same picture in fewer canvas
    // calls. A stroke's cost grows faster than its path, so paths stay short.
    const STROKE_VERTICES = 512;
    function strokeAll(shapes, colour) {
      ctx.strokeStyle = colour;
      ctx.beginPath();
      let vertices = 0;
      for (const shape of shapes) {
        traceParts(shape);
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
    let cells = new Uint32Array(0);
    let cellMark = 0;
    function fillApart(shapes, fill) {
      const cols = Math.ceil(size.w / CELL) + 1;
      const rows = Math.ceil(size.h / CELL) + 1;
      if (cells.length !== cols * rows) {
        cells = new Uint32Array(cols * rows);
        cellMark = 0;
      }
      const fresh = () => {
        cellMark += 1;
        if (cellMark === 0xffffffff) {
          cells.fill(0);
          cellMark = 1;
        }
      };
      fresh();
      ctx.fillStyle = fill;
      ctx.beginPath();
      let open = false;
      for (const shape of shapes) {
        const b = shape.box;
        const c0 = clamp(Math.floor(sx(b[0]) / CELL), 0, cols - 1), c1 = clamp(Math.floor(sx(b[2]) / CELL), 0, cols - 1);
        const r0 = clamp(Math.floor(sy(b[3]) / CELL), 0, rows - 1), r1 = clamp(Math.floor(sy(b[1]) / CELL), 0, rows - 1);
        let clash = false;
        for (let r = r0; r <= r1 && !clash; r++) for (let c = c0; c <= c1; c++) if (cells[r * cols + c] === cellMark) { clash = true; break; }
        if (clash) {
          ctx.fill("evenodd");
          ctx.beginPath();
          fresh();
        }
        for (let r = r0; r <= r1; r++) for (let c = c0; c <= c1; c++) cells[r * cols + c] = cellMark;
        traceParts(shape);
        open = true;
      }
      if (open) ctx.fill("evenodd");
    }

    function drawTiles(vb) {
      if (!basemap || projection !== "mercator") return;
      const W = 2 * HALF;
      const max = Number.isFinite(basemap.max) ? basemap.max : 19;
      const z = clamp(Math.round(Math.log2(W / (256 * v.scale))), 0, max);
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
          let tile = tiles.get(key);
          if (!tile) tile = requestTile(key, z, col, row);
          if (!tile.loaded) continue;
          const x0 = sx(col * span - HALF), y0 = sy(HALF - row * span);
          const x1 = sx((col + 1) * span - HALF), y1 = sy(HALF - (row + 1) * span);
          ctx.drawImage(tile.image, x0, y0, x1 - x0, y1 - y0);
        }
      }
    }

    function requestTile(key, z, col, row) {
      const image = new Image();
      const tile = { image, loaded: false, failed: false };
      image.onload = () => {
        tile.loaded = true;
        ask("full");
      };
      image.onerror = () => {
        tile.failed = true;
      };
      image.src = String(basemap.url).replace("{z}", z).replace("{x}", col).replace("{y}", row);
      tiles.set(key, tile);
      if (tiles.size > TILE_CAP) tiles.delete(tiles.keys().next().value);
      return tile;
    }

    function labelAnchor(shape) {
      if (shape.kind === "point") return { p: shape.parts[0][0], point: true };
      if (shape.kind === "line") {
        let best = shape.parts[0];
        for (const part of shape.parts) if (part.length > best.length) best = part;
        return { p: best[Math.floor(best.length / 2)], point: false };
      }
      const b = boxOfParts([shape.parts[0]]);
      return { p: [(b[0] + b[2]) / 2, (b[1] + b[3]) / 2], point: false };
    }

    function drawLabels(vb) {
      labelled = 0;
      const ink = themeColour("--cv-ui-text", "#1a1d24");
      const halo = themeColour("--cv-ui-surface", "#ffffff");
      ctx.font = "11px system-ui, sans-serif";
      ctx.textBaseline = "middle";
      ctx.lineJoin = "round";
      ctx.lineWidth = 3;
      const placed = [];
      const overlaps = (a) => placed.some((b) => a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3]);
      const inside = (a) => a[0] >= 0 && a[2] <= size.w && a[1] >= 0 && a[3] <= size.h;
      for (let i = layers.length - 1; i >= 0; i--) {
        const layer = layers[i];
        if (!layer.visible || !layer.labels) continue;
        const done = new Set();
        for (const shape of layer.shapes) {
          if (labelled >= LABEL_CAP) return;
          if (done.has(shape.key)) continue;
          const text = layer.labels.get(shape.key);
          if (!text || offScreen(shape.box, vb)) continue;
          const anchor = labelAnchor(shape);
          const x = sx(anchor.p[0]), y = sy(anchor.p[1]);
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
            labelled += 1;
            break;
          }
        }
      }
    }

    function drawSelection(vb) {
      if (selection.length === 0) return;
      const accent = themeColour("--cv-ui-accent", ACCENT);
      ctx.strokeStyle = accent;
      ctx.fillStyle = accent + "4d";
      ctx.lineWidth = 2.5;
      ctx.lineJoin = "round";
      for (const pick of selection) {
        const layer = find(pick.layer);
        if (!layer || !layer.visible) continue;
        const key = String(pick.fid);
        for (const shape of layer.shapes) {
          if (shape.key !== key || offScreen(shape.box, vb)) continue;
          if (shape.kind === "point") {
            for (const part of shape.parts) {
              ctx.beginPath();
              ctx.arc(sx(part[0][0]), sy(part[0][1]), POINT_RADIUS + 2, 0, Math.PI * 2);
              ctx.fill();
              ctx.stroke();
            }
            continue;
          }
          tracePath(shape);
          if (shape.kind === "polygon") ctx.fill("evenodd");
          ctx.stroke();
        }
      }
    }

    function drawMeasurePath() {
      const points = measurement.points;
      if (points.length === 0) return;
      const accent = themeColour("--cv-ui-accent", ACCENT);
      ctx.save();
      ctx.strokeStyle = accent;
      ctx.lineWidth = 2;
      ctx.setLineDash([6, 4]);
      ctx.beginPath();
      points.forEach((p, i) => (i === 0 ? ctx.moveTo(sx(p[0]), sy(p[1])) : ctx.lineTo(sx(p[0]), sy(p[1]))));
      if (measurement.closed) {
        ctx.closePath();
        ctx.fillStyle = accent + "26";
        ctx.fill();
      }
      ctx.stroke();
      ctx.setLineDash([]);
      ctx.fillStyle = "#ffffff";
      for (const p of points) {
        ctx.beginPath();
        ctx.arc(sx(p[0]), sy(p[1]), 3.5, 0, Math.PI * 2);
        ctx.fill();
        ctx.stroke();
      }
      ctx.restore();
    }

    function fullRedraw() {
      pending = null;
      gesture = null;
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      ctx.setTransform(size.dpr, 0, 0, size.dpr, 0, 0);
      const vb = visibleBox();
      drawTiles(vb);
      drawn = 0;
      for (const layer of layers) if (layer.visible) drawn += drawLayer(layer, vb);
      drawLabels(vb);
      drawSelection(vb);
      drawMeasurePath();
      snapshot = null;
      if (typeof map.onchange === "function") map.onchange(view());
    }

    function movingPicture() {
      pending = null;
      if (!gesture) return;
      if (!snapshot) {
        snapshot = document.createElement("canvas");
        snapshot.width = canvas.width;
        snapshot.height = canvas.height;
        snapshot.getContext("2d").drawImage(canvas, 0, 0);
      }
      const g = gesture;
      const dpr = size.dpr;
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      ctx.setTransform(g.k, 0, 0, g.k, (g.ox * (1 - g.k) + g.dx) * dpr, (g.oy * (1 - g.k) + g.dy) * dpr);
      ctx.drawImage(snapshot, 0, 0);
      ctx.setTransform(1, 0, 0, 1, 0, 0);
    }

    // ---- The view ------------------------------------------------------------------

    function view() {
      return { cx: v.cx, cy: v.cy, scale: v.scale, aspect: v.aspect, drawn, width: size.w, height: size.h };
    }

    function fit(extent) {
      measure();
      const box = validBox(extent);
      if (!box) return;
      const w = Math.max((box[2] - box[0]) * v.aspect, 1e-9);
      const h = Math.max(box[3] - box[1], 1e-9);
      v.cx = (box[0] + box[2]) / 2;
      v.cy = (box[1] + box[3]) / 2;
      if (box[0] === box[2] && box[1] === box[3]) v.scale = 1e-4;
      else v.scale = Math.max(w / Math.max(size.w, 1), h / Math.max(size.h, 1)) * 1.08;
      v.scale = clamp(v.scale, MIN_SCALE, MAX_SCALE);
      ask("full");
    }

    function startGesture() {
      if (!gesture) gesture = { dx: 0, dy: 0, k: 1, ox: 0, oy: 0 };
      return gesture;
    }

    function zoomBy(factor, at) {
      const k = Number(factor);
      if (!(k > 0) || !Number.isFinite(k)) return;
      const p = Array.isArray(at) && at.every(Number.isFinite) ? at : [size.w / 2, size.h / 2];
      const world = toWorld(p);
      const next = clamp(v.scale / k, MIN_SCALE, MAX_SCALE);
      const applied = v.scale / next;
      v.scale = next;
      v.cx = world[0] - ((p[0] - size.w / 2) * v.scale) / v.aspect;
      v.cy = world[1] + (p[1] - size.h / 2) * v.scale;
      const g = startGesture();
      g.k *= applied;
      g.ox = p[0];
      g.oy = p[1];
      ask("move");
      settleLater();
    }

    function panBy(dx, dy) {
      if (!Number.isFinite(dx) || !Number.isFinite(dy)) return;
      v.cx -= (dx * v.scale) / v.aspect;
      v.cy += dy * v.scale;
      const g = startGesture();
      g.dx += dx;
      g.dy += dy;
      ask("move");
      settleLater();
    }

    function setAspect(k) {
      degreeAspect = k > 0 && Number.isFinite(k) ? k : 1;
      if (projection === "none") v.aspect = degreeAspect;
    }

    function viewBox() {
      const a = toLonLat(toWorld([0, 0]));
      const b = toLonLat(toWorld([size.w, size.h]));
      return [Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.max(a[0], b[0]), Math.max(a[1], b[1])];
    }

    // ---- Layers --------------------------------------------------------------------

    function setLayers(list) {
      layers = (Array.isArray(list) ? list : []).map((entry, i) => {
        const colour = colourOr(entry.colour, PALETTE[i % PALETTE.length]);
        const layer = {
          name: entry.name,
          colour,
          style: styleChange(defaultStyle(colour), entry.style),
          visible: entry.visible !== false,
          rawExtent: validBox(entry.geometry && entry.geometry.layer_extent),
          extent: null,
          shapes: buildShapes(entry.geometry),
          classes: null,
          labels: null,
        };
        layer.extent = layerExtent(layer, entry.geometry);
        return layer;
      });
      ask("full");
    }

    function replaceFeatures(name, geometry) {
      const layer = find(name);
      if (!layer) return;
      layer.shapes = buildShapes(geometry);
      const whole = validBox(geometry && geometry.layer_extent);
      if (!layer.rawExtent && whole) layer.rawExtent = whole;
      if (layer.rawExtent) layer.extent = projectBox(layer.rawExtent);
      ask("full");
    }

    function layersTopFirst() {
      return layers.slice().reverse().map((l) => ({
        name: l.name,
        colour: l.colour,
        visible: l.visible,
        style: Object.assign({}, l.style),
        shapes: l.shapes.length,
        extent: l.extent ? l.extent.slice() : null,
        kind: l.shapes.length > 0 ? l.shapes[0].kind : null,
      }));
    }

    function setStyle(name, change) {
      const layer = find(name);
      if (!layer) return;
      layer.style = styleChange(layer.style, change);
      ask("full");
    }

    function setVisible(name, on) {
      const layer = find(name);
      if (!layer || layer.visible === Boolean(on)) return;
      layer.visible = Boolean(on);
      ask("full");
    }

    function setOrder(topFirst) {
      const named = [];
      for (const name of topFirst || []) {
        const layer = find(name);
        if (layer && !named.includes(layer)) named.push(layer);
      }
      layers = layers.filter((l) => !named.includes(l)).concat(named.reverse());
      ask("full");
    }

    function fullExtent() {
      const box = unionBox(layers.filter((l) => l.visible).map((l) => l.extent));
      if (box) fit(box);
    }

    function zoomToLayer(name) {
      const layer = find(name);
      if (layer && layer.extent) fit(layer.extent);
    }

    // ---- Projection and basemap ------------------------------------------------------

    function setProjection(next) {
      if (next !== "none" && next !== "mercator") return;
      if (next === projection) return;
      const c = toLonLat([v.cx, v.cy]);
      const cosLat = Math.cos((c[1] * Math.PI) / 180);
      const ground = projection === "mercator" ? v.scale * cosLat : v.scale * 111320;
      projection = next;
      for (const layer of layers) {
        for (const shape of layer.shapes) {
          shape.parts = projectParts(shape.raw);
          shape.box = boxOfParts(shape.parts) || shape.box;
        }
        layer.extent = layer.rawExtent ? projectBox(layer.rawExtent) : unionBox(layer.shapes.map((s) => s.box));
      }
      v.aspect = projection === "mercator" ? 1 : degreeAspect;
      const centre = fromLonLat(c);
      v.cx = centre[0];
      v.cy = centre[1];
      v.scale = clamp(projection === "mercator" ? ground / Math.max(cosLat, 1e-6) : ground / 111320, MIN_SCALE, MAX_SCALE);
      setMeasure(null);
    }

    function setBasemap(entry) {
      basemap = entry && typeof entry.url === "string" ? entry : null;
      ask("full");
    }

    // ---- Interaction -------------------------------------------------------------------

    function hitTest(px, py) {
      const p = toWorld([px, py]);
      const tol = 4 * v.scale;
      const dot = (POINT_RADIUS + 3) * v.scale;
      const hits = (shape) => {
        const pad = shape.kind === "point" ? dot : tol;
        const b = shape.box;
        if (p[0] < b[0] - pad / v.aspect || p[0] > b[2] + pad / v.aspect || p[1] < b[1] - pad || p[1] > b[3] + pad) return false;
        if (shape.kind === "point") {
          return shape.parts.some((part) => Math.hypot((part[0][0] - p[0]) * v.aspect, part[0][1] - p[1]) <= dot);
        }
        if (shape.kind === "polygon" && insideEvenOdd(p, shape.parts)) return true;
        for (const part of shape.parts) {
          const n = part.length;
          for (let k = 1; k < n; k++) if (segmentDistance(p, part[k - 1], part[k], v.aspect) <= tol) return true;
          if (shape.kind === "polygon" && n > 1 && segmentDistance(p, part[n - 1], part[0], v.aspect) <= tol) return true;
          if (n === 1 && segmentDistance(p, part[0], part[0], v.aspect) <= tol) return true;
        }
        return false;
      };
      for (let i = layers.length - 1; i >= 0; i--) {
        const layer = layers[i];
        if (!layer.visible) continue;
        const groups = Array.from(paintGroups(layer, () => true).values());
        for (let g = groups.length - 1; g >= 0; g--) {
          for (let k = PAINTED.length - 1; k >= 0; k--) {
            const painted = groups[g][PAINTED[k]];
            for (let j = painted.length - 1; j >= 0; j--) {
              if (hits(painted[j])) return { layer: layer.name, fid: painted[j].fid };
            }
          }
        }
      }
      return null;
    }

    function reportMeasure() {
      if (typeof map.onmeasure === "function") map.onmeasure(measurement.points.map((p) => p.slice()), measurement.closed);
      ask("full");
    }

    function setMeasure(points) {
      measurement = {
        points: (points || []).filter(finitePoint).map((p) => [p[0], p[1]]),
        closed: false,
        finished: false,
      };
      reportMeasure();
    }

    function measureClick(p) {
      if (measurement.finished || measurement.closed) measurement = { points: [], closed: false, finished: false };
      const pts = measurement.points;
      if (pts.length >= 3 && Math.hypot(sx(pts[0][0]) - p[0], sy(pts[0][1]) - p[1]) <= 8) {
        measurement.closed = true;
        measurement.finished = true;
      } else {
        pts.push(toWorld(p));
      }
      reportMeasure();
    }

    function measureDoubleClick() {
      const pts = measurement.points;
      if (pts.length >= 2) {
        const a = pts[pts.length - 1], b = pts[pts.length - 2];
        if (Math.hypot(sx(a[0]) - sx(b[0]), sy(a[1]) - sy(b[1])) < 4) pts.pop();
      }
      measurement.finished = true;
      reportMeasure();
    }

    function screenPoint(event) {
      const rect = canvas.getBoundingClientRect();
      return [event.clientX - rect.left, event.clientY - rect.top];
    }

    canvas.addEventListener("pointerdown", (event) => {
      if (event.button !== 0) return;
      const p = screenPoint(event);
      drag = p;
      press = p;
      try {
        canvas.setPointerCapture(event.pointerId);
      } catch (_) {
        /* a synthetic pointer cannot be captured */
      }
      canvas.classList.add("dragging");
    });

    canvas.addEventListener("pointermove", (event) => {
      const p = screenPoint(event);
      if (!drag) {
        if (typeof map.onhover === "function") map.onhover(toWorld(p));
        return;
      }
      const dx = p[0] - drag[0], dy = p[1] - drag[1];
      drag = p;
      if (dx !== 0 || dy !== 0) panBy(dx, dy);
    });

    function endPress(event, released) {
      if (!press) return;
      const p = screenPoint(event);
      const click = released && mode !== "pan" && Math.hypot(p[0] - press[0], p[1] - press[1]) < 4;
      press = null;
      drag = null;
      canvas.classList.remove("dragging");
      try {
        canvas.releasePointerCapture(event.pointerId);
      } catch (_) {
        /* already released */
      }
      if (!click) return;
      if (mode === "measure") measureClick(p);
      else if ((mode === "identify" || mode === "select") && typeof map.onpick === "function") {
        map.onpick(hitTest(p[0], p[1]), { shift: Boolean(event.shiftKey), mode });
      }
    }

    canvas.addEventListener("pointerup", (event) => endPress(event, true));
    canvas.addEventListener("pointercancel", (event) => endPress(event, false));
    canvas.addEventListener("pointerleave", () => {
      if (!press && typeof map.onhover === "function") map.onhover(null);
    });
    canvas.addEventListener("wheel", (event) => {
      event.preventDefault();
      const k = clamp(Math.pow(1.2, -event.deltaY / 100), 0.5, 2);
      zoomBy(k, screenPoint(event));
    }, { passive: false });
    canvas.addEventListener("dblclick", (event) => {
      if (mode === "measure") measureDoubleClick();
      else zoomBy(2, screenPoint(event));
    });

    if (root.ResizeObserver) {
      new ResizeObserver(() => {
        if (measure()) ask("full");
      }).observe(host);
    }
    measure();

    return Object.assign(map, {
      canvas,
      redraw() {
        measure();
        ask("full");
      },
      fit,
      fullExtent,
      zoomToLayer,
      zoomBy,
      panBy,
      view,
      setAspect,
      toWorld,
      viewBox,
      setLayers,
      replaceFeatures,
      layers: layersTopFirst,
      setStyle,
      setVisible,
      setOrder,
      toLonLat,
      fromLonLat,
      projection: () => projection,
      setProjection,
      setBasemap,
      tilesAsked: () => tiles.size,
      // True once nothing is waiting to be drawn: no frame asked for, no gesture settling.
      idle: () => !pending && !settle,
      setMode(next) {
        mode = next;
        canvas.dataset.mode = String(next);
      },
      mode: () => mode,
      setSelection(list) {
        selection = (list || []).map((p) => ({ layer: p.layer, fid: p.fid }));
        ask("full");
      },
      selection: () => selection.map((p) => ({ layer: p.layer, fid: p.fid })),
      hitTest,
      setClasses(name, classes) {
        const layer = find(name);
        if (!layer) return;
        layer.classes = fidMap(classes, (c) => colourOr(c, null));
        ask("full");
      },
      setLabels(name, labels) {
        const layer = find(name);
        if (!layer) return;
        layer.labels = fidMap(labels, (t) => (t === null || t === undefined ? null : String(t)));
        ask("full");
      },
      labelled: () => labelled,
      setMeasure,
      measure: () => ({ points: measurement.points.map((p) => p.slice()), closed: measurement.closed, finished: measurement.finished }),
    });
  }

  root.CorvMap = Object.freeze({ create, PALETTE, OTHER, BASEMAPS, toMercator, fromMercator });
})(window);
