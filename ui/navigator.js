// What surrounds the grid: the navigator of the file's tables and layers, the
// document tabs above the grid, the properties panel of the table picked, the grid's
// title and the status bar. It draws from the state it is handed and asks nothing of
// the back end. Publishes `QuilletNavigator`.
(function (root) {
  "use strict";

  const V = root.QuilletValues;
  const B = root.QuilletBrowse;
  const { $, shownName, steadyUnderPress } = root.QuilletCommon;

  /** @param {NavigatorSpine} page */
  function attach(page) {
    const state = page.state;

    function searchText() {
      return $("find-anything").value.trim().toLowerCase();
    }

    // The list and the strip are drawn anew whole, as answers come: a press on an entry
    // or a tab holds them still until it has made its click.
    const drawNavigator = steadyUnderPress($("object-list"), drawNavigatorNow, () => state.db);
    const drawTabs = steadyUnderPress($("doc-tabs"), drawTabsNow, () => state.id);

    function drawNavigatorNow() {
      const list = $("object-list");
      if (!state.db) {
        list.replaceChildren();
        return;
      }
      const text = searchText();
      let db = state.db;
      if (text) {
        const has = (name) => String(name).toLowerCase().includes(text);
        db = Object.assign({}, state.db, {
          objects: (state.db.objects || []).filter((o) => has(o.name) || (o.columns || []).some((c) => has(c.name))),
          layers: (state.db.layers || []).filter((l) => has(l.table_name)),
          indexes: (state.db.indexes || []).filter((i) => has(i.name)),
          triggers: (state.db.triggers || []).filter((t) => has(t.name)),
        });
      }
      // A layer entry is picked as the table it is.
      B.showObjects(
        list,
        db,
        (object) => page.pick(/** @type {DatabaseObject} */ (object)),
        state.folded,
        state.object,
      );
    }

    // The map's drawable layers; none while the map is not part of the page.
    function mapLayers() {
      if (!state.db || !state.db.geopackage || !window.CorvMap) return [];
      return (state.db.layers || []).filter((layer) => layer.geometry_column);
    }

    function docTabIs(which) {
      if (which === "map") return state.docTab === "map" && mapLayers().length > 0;
      return state.docTab === which;
    }

    function tabElement(key, label, icon, active, onClick, onClose) {
      const tab = document.createElement("div");
      tab.dataset.key = key;
      tab.className = "doc-tab" + (active ? " active" : "");
      tab.setAttribute("role", "tab");
      tab.setAttribute("tabindex", "0");
      tab.setAttribute("aria-selected", String(active));
      const markup = window.ShellIcons && window.ShellIcons.ICONS[icon];
      if (markup) {
        const glyph = document.createElement("span");
        glyph.className = "doc-tab-icon";
        glyph.innerHTML = markup;
        tab.append(glyph);
      }
      const name = document.createElement("span");
      name.className = "doc-tab-name";
      name.textContent = label;
      tab.title = label;
      tab.append(name);
      if (onClose) {
        const close = document.createElement("button");
        close.type = "button";
        close.className = "doc-tab-close";
        close.textContent = "\u00D7";
        close.title = "Close " + label;
        close.setAttribute("aria-label", "Close " + label);
        close.addEventListener("click", (event) => {
          event.stopPropagation();
          onClose();
        });
        tab.append(close);
      }
      tab.addEventListener("click", onClick);
      tab.addEventListener("keydown", (event) => {
        // A key pressed on the close control is that control's own.
        if (event.target !== tab) return;
        if (event.key === "Enter" || event.key === " ") {
          event.preventDefault();
          onClick();
        }
      });
      return tab;
    }

    function drawTabsNow() {
      const host = $("doc-tabs");
      host.hidden = !state.id;
      const mapView = page.mapView();
      if (mapView) mapView.showingMap(docTabIs("map"));
      const tabs = document.createDocumentFragment();
      if (state.id) drawTabsInto(tabs);
      // A redraw that changes no tab (a count or the file's facts came in) leaves the
      // strip in place, so a tab keeps its focus and a menu opened from it its way back.
      const same =
        host.children.length === tabs.children.length &&
        Array.from(host.children).every((tab, i) => tab.isEqualNode(tabs.children[i]));
      if (!same) {
        // The strip is drawn anew: a focus inside it stays on its tab when that is still
        // there, else goes to the tab in front.
        const hadFocus = host.contains(document.activeElement);
        const focusedTab = hadFocus && document.activeElement ? document.activeElement.closest(".doc-tab") : null;
        // A focus on a close control goes to the front: its tab is going.
        const focusedKey = focusedTab && focusedTab === document.activeElement ? focusedTab.dataset.key : undefined;
        host.replaceChildren(tabs);
        const kept = Array.from(host.querySelectorAll(".doc-tab")).find((tab) => tab.dataset.key === focusedKey);
        const front = kept || host.querySelector(".doc-tab.active");
        if (hadFocus && front) front.focus();
      }
      if (!state.id) return;
      $("console").hidden = !(state.console && docTabIs("query"));
      document.body.classList.toggle("query-empty", docTabIs("query") && Boolean(state.object));
    }

    // The tabs of the file open, each with what a click on it does.
    /** @param {DocumentFragment} host */
    function drawTabsInto(host) {
      const other = !docTabIs("query") && !docTabIs("map");
      if (state.open.length === 0) {
        host.append(
          tabElement("none", "No table chosen", "table", other, () => {
            state.docTab = "table";
            drawTabs();
          }),
        );
      }
      for (const name of state.open) {
        host.append(
          tabElement(
            "table:" + name,
            name,
            "table",
            other && name === state.object,
            () => {
              state.docTab = "table";
              // A followed reference (drawn or on its way) or the integrity findings are
              // not the table's own view: its tab brings that back.
              const elsewhere =
                (state.followed && !state.filter) || page.following() || $("table-title").textContent !== name;
              if (name !== state.object || elsewhere) {
                const kept = state.kept.get(name);
                page.show((kept && kept.picked) || findObject(name) || name);
              } else {
                drawTabs();
              }
            },
            () => page.closeTab(name),
          ),
        );
      }
      if (mapLayers().length > 0) {
        host.append(
          tabElement("map", "Map", "map", docTabIs("map"), () => {
            state.docTab = "map";
            drawTabs();
            const shown = page.mapView();
            if (shown) shown.openMap();
          }),
        );
      }
      if (state.console) {
        host.append(
          tabElement("query", "Query", "codeBlock", docTabIs("query"), () => {
            state.docTab = "query";
            drawTabs();
          }),
        );
      }
    }

    function findObject(name) {
      return ((state.db && state.db.objects) || []).find((o) => o.name === name) || null;
    }

    function layerOf(name) {
      return ((state.db && state.db.layers) || []).find((l) => l.table_name === name && V.isSpatial(l)) || null;
    }

    function fact(list, name, value, cls) {
      const dt = document.createElement("dt");
      dt.textContent = name;
      const dd = document.createElement("dd");
      dd.textContent = value;
      if (cls) dd.className = cls;
      list.append(dt, dd);
    }

    function para(text, cls) {
      const p = document.createElement("p");
      p.className = cls || "prop-note";
      p.textContent = text;
      return p;
    }

    function drawProperties() {
      $("prop-title").textContent = "Table Properties";
      $("map-basemap").hidden = true;
      const facts = $("prop-facts");
      const body = $("prop-body");
      const tabs = /** @type {HTMLElement} */ (document.querySelector(".prop-tabs"));
      facts.replaceChildren();
      body.replaceChildren();
      for (const button of tabs.querySelectorAll("[data-prop]")) {
        const on = button.dataset.prop === state.prop;
        button.classList.toggle("active", on);
        button.setAttribute("aria-selected", String(on));
      }
      const mapView = page.mapView();
      if (mapView && state.map && docTabIs("map")) {
        $("prop-title").textContent = "Map Properties";
        tabs.hidden = true;
        $("map-basemap").hidden = false;
        if (state.id) mapView.drawMapProperties(facts);
        return;
      }
      if (!state.id) {
        tabs.hidden = true;
        return;
      }
      const picked = state.picked;
      if (!picked) {
        tabs.hidden = true;
        fact(facts, "Name", shownName(state.name));
        const db = state.db;
        fact(
          facts,
          "Type",
          db && db.geopackage ? "GeoPackage" : db && db.project ? "Quillet project" : "SQLite database",
        );
        if (state.facts) fact(facts, "Size", V.fileSize(state.facts.bytes));
        body.append(para("Choose a table to see what it holds."));
        return;
      }
      tabs.hidden = false;
      const layer = layerOf(picked.name);
      fact(facts, "Name", picked.name);
      fact(facts, "Type", picked.kind === "View" ? "View" : layer ? "Spatial layer" : "Table");
      // A reference followed from the table puts another on screen; the panel keeps the
      // table's own count, as its tab remembers it.
      const kept = state.kept.get(picked.name);
      const total = state.object === picked.name ? state.total : kept ? kept.total : null;
      let rows = "counting";
      if (state.countFailed === picked.name) rows = "could not be counted";
      else if (total !== null && total !== undefined) rows = V.thousands(total);
      fact(facts, "Rows", rows, "num");
      fact(facts, "Columns", String((picked.columns || []).length), "num");
      if (layer && layer.srs_id !== null && layer.srs_id !== undefined) fact(facts, "SRS", V.srsLabel(layer));

      if (state.prop === "indexes") body.append(indexesBody(picked.name));
      else if (state.prop === "spatial") body.append(spatialBody(picked.name, layer));
      else body.append(columnsBody(picked, layer));
    }

    // Text with a break opportunity between its words, so a narrow panel wraps
    // "happened_at" after its "_" and "NVARCHAR(200)" before its "(", never inside a word.
    function breakable(text) {
      const parts = String(text).split(/(?<=[_.,-])|(?=\()/);
      return parts.flatMap((part, i) => (i < parts.length - 1 ? [part, document.createElement("wbr")] : [part]));
    }

    function columnsBody(picked, layer) {
      const table = document.createElement("table");
      table.className = "prop-columns";
      const head = table.createTHead().insertRow();
      for (const title of ["Name", "Type", "Null"]) {
        const th = document.createElement("th");
        th.textContent = title;
        head.append(th);
      }
      const body = table.createTBody();
      for (const column of picked.columns || []) {
        const row = body.insertRow();
        const name = row.insertCell();
        name.append(...breakable(column.name));
        if (column.primary_key) {
          const mark = document.createElement("span");
          mark.className = "key-mark";
          mark.title = "primary key";
          mark.textContent = "\u26BF";
          name.append(" ", mark);
        }
        if (layer && layer.geometry_column === column.name) {
          const mark = document.createElement("span");
          mark.className = "geometry-mark";
          mark.title = "geometry";
          mark.textContent = "\u25C6";
          name.append(" ", mark);
        }
        const type = row.insertCell();
        type.append(...breakable(column.declared_type || "none declared"));
        if (!column.declared_type) type.className = "muted";
        row.insertCell().textContent = column.not_null ? "No" : "Yes";
      }
      return table;
    }

    function indexesBody(name) {
      const box = document.createElement("div");
      const indexes = state.facts ? (state.facts.indexes || []).filter((i) => i.table === name) : [];
      const triggers = state.facts ? (state.facts.triggers || []).filter((t) => t.table === name) : [];
      if (indexes.length === 0 && triggers.length === 0) {
        box.append(para(state.facts ? "No indexes or triggers on this table." : "Reading the file."));
        return box;
      }
      const section = (title, items, line) => {
        if (items.length === 0) return;
        const heading = document.createElement("h3");
        heading.textContent = title;
        const list = document.createElement("ul");
        list.className = "prop-list";
        for (const item of items) {
          const entry = document.createElement("li");
          entry.textContent = line(item);
          list.append(entry);
        }
        box.append(heading, list);
      };
      section("Indexes", indexes, (i) => i.name + (i.unique ? "  unique" : ""));
      section("Triggers", triggers, (t) => t.name);
      return box;
    }

    function spatialBody(name, layer) {
      if (!layer) return para("This table is not a spatial layer.");
      const list = document.createElement("dl");
      list.className = "prop-facts";
      const label = V.srsLabel(layer);
      fact(list, "Geometry", layer.geometry_type || "not registered");
      fact(list, "Column", layer.geometry_column || "not registered");
      fact(list, "SRS", layer.srs_name && layer.srs_name !== label ? label + ", " + layer.srs_name : label);
      fact(list, "Identifier", layer.identifier || name);
      if (layer.description) fact(list, "Description", layer.description);
      return list;
    }

    function showProp(which) {
      state.prop = which;
      page.setPanel("properties", true);
      drawProperties();
    }

    function drawStatusBar() {
      const item = (id, text) => {
        $(id).textContent = text || "";
        $(id).hidden = !text;
      };
      const dot = $("sb-dot");
      dot.className = "";
      if (state.stopped || !state.id) {
        $("sb-connected").textContent = state.stopped ? state.stopped.status : "No database open";
        for (const id of ["sb-sqlite", "sb-gpkg", "sb-rows", "sb-srs", "sb-size"]) item(id, "");
      } else {
        const readOnly = Boolean(state.db && state.db.read_only);
        dot.className = readOnly ? "read-only" : "connected";
        $("sb-connected").textContent = (readOnly ? "Read-only: " : "Connected: ") + shownName(state.name);
        const facts = state.facts;
        item("sb-sqlite", facts && facts.sqlite ? "SQLite " + facts.sqlite : "");
        item("sb-gpkg", facts && facts.geopackage ? "GeoPackage " + facts.geopackage : "");
        item("sb-size", facts ? V.fileSize(facts.bytes) : "");
        const counted = state.object && !state.followed && page.totalKnown();
        item("sb-rows", counted ? page.rowsWord(state.total) : "");
        const layer = state.object ? layerOf(state.object) : null;
        item("sb-srs", layer && layer.srs_id !== null && layer.srs_id !== undefined ? V.srsLabel(layer) : "");
      }
      drawBusy();
    }

    // The status bar's last item: what long work runs, else what slow read, else "Ready".
    function drawBusy() {
      const doing = state.busy.length > 0 ? state.busy : state.reading;
      $("status-text").textContent = state.stopped ? "Stopped" : doing.length > 0 ? doing[doing.length - 1] : "Ready";
    }

    // The findings and a query result are not a table: their title says what they
    // are, and the controls that work on a table step aside.
    function setGridTitle(text) {
      $("table-title").textContent = text;
      const view = text === "Integrity" ? "integrity" : text === "Query result" ? "query" : "table";
      $("grid-bar").dataset.view = view;
      $("table-kind").hidden = view !== "table" || !state.object;
    }

    return Object.freeze({
      drawNavigator,
      drawTabs,
      drawProperties,
      drawStatusBar,
      drawBusy,
      setGridTitle,
      showProp,
      mapLayers,
      docTabIs,
      findObject,
      para,
    });
  }

  root.QuilletNavigator = Object.freeze({ attach });
})(window);
