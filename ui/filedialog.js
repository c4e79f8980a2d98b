// The file dialog of the loopback mode, where no native one can be shown: while a
// command that asks for a file waits, the page looks for the dialog the back end is
// holding, draws it, and answers it with a path or nothing. The back end lists a
// folder's names; the page never reads a file. Publishes `QuilletFileDialog`.
(function (root) {
  "use strict";

  const POLL_MS = 100;
  const { $, shownName, newest } = root.QuilletCommon;

  // The commands that ask for a file, as the back end's dialog commands name them
  // (app/include/quillet/dialogs.hpp); a test holds the two lists together.
  /** @type {readonly CommandName[]} */
  const ASKS_FOR_FILE = Object.freeze([
    "pick_database",
    "new_project",
    "open_workspace",
    "save_workspace",
    "save_as_sqlite",
    "plan_import",
    "plan_import_new",
    "export_csv",
  ]);
  const icon = (name) => (root.ShellIcons && root.ShellIcons.ICONS[name]) || "";

  // The dialog routes name the tab's session, as its calls do: a tab taken over is
  // refused, and sees nothing of the dialogs of the tab that took over.
  const route = (path, init) => /** @type {DesktopApi} */ (root.__DESKTOP__).route(path, init);

  async function post(path, body) {
    const response = await route(path, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    const text = await response.text();
    let value;
    try {
      value = JSON.parse(text);
    } catch (_) {
      value = text;
    }
    if (!response.ok) throw typeof value === "string" ? value : text;
    return value;
  }

  // Where the program answers its dialogs itself (the tests' scripted answers), there
  // is no dialog to draw: NOT_DRAWN.
  const NOT_DRAWN = Object.freeze({ id: -1 });
  const pending = () => route("/dialog/pending").then((r) => (r.status === 404 ? NOT_DRAWN : r.ok ? r.json() : null));
  // A place is a path as {path} (text typed by the person) or {place} (a listing's own
  // lossless text for the exact bytes of a name, which the shown name may not be).
  const answer = (id, place) => post("/dialog/answer", Object.assign({ id }, place || { path: null }));
  const list = (place, extensions) => post("/dialog/list", Object.assign({}, place, { extensions }));
  const join = (folder, name) => (folder.endsWith("/") ? folder : folder + "/") + name;

  // An element with an id and a class, and its attributes (our own constants only).
  function make(tag, id, className, attributes) {
    const element = document.createElement(tag);
    if (id) element.id = id;
    if (className) element.className = className;
    for (const [name, value] of Object.entries(attributes || {})) element.setAttribute(name, value);
    return element;
  }

  function button(id, className, label, attributes) {
    const element = make("button", id, className, Object.assign({ type: "button" }, attributes));
    element.textContent = label;
    return element;
  }

  function textBox(id, label) {
    return make(
      "input",
      id,
      "",
      Object.assign({ type: "text", spellcheck: "false", autocomplete: "off" }, label ? { "aria-label": label } : {}),
    );
  }

  // A label over its control, as the dialog's Name and Type.
  function field(id, word, control) {
    const label = make("label", id, "field file-dialog-field");
    const words = make("span");
    words.textContent = word;
    label.append(words, control);
    return label;
  }

  // Builds the dialog once; each request fills it anew.
  function build() {
    let dialog = $("file-dialog");
    if (dialog) return dialog;
    dialog = make("dialog", "file-dialog", "quillet-dialog file-dialog", { "aria-labelledby": "file-dialog-title" });
    const head = make("div", "", "dialog-head");
    head.append(
      make("h2", "file-dialog-title"),
      button("file-dialog-close", "dialog-close", "×", { "aria-label": "Cancel" }),
    );

    const bar = make("div", "", "file-dialog-bar");
    const navButton = (id, name, label) => {
      const element = button(id, "bar-btn file-dialog-nav", "", { title: label, "aria-label": label });
      element.innerHTML = icon(name);
      return element;
    };
    bar.append(
      navButton("file-dialog-up", "up", "Parent folder"),
      navButton("file-dialog-home", "mapHome", "Home folder"),
      textBox("file-dialog-path", "Folder"),
    );

    const entries = make("ul", "file-dialog-list", "file-dialog-list", {
      role: "listbox",
      "aria-label": "Folders and files",
      tabindex: "0",
    });
    const foot = make("div", "", "file-dialog-foot");
    foot.append(
      field("file-dialog-name-field", "Name", textBox("file-dialog-name")),
      field("", "Type", make("select", "file-dialog-filter")),
    );
    const problem = make("p", "file-dialog-problem", "dialog-error", { role: "alert" });
    problem.hidden = true;
    const actions = make("div", "", "dialog-actions");
    actions.append(button("file-dialog-cancel", "bar-btn", "Cancel"), button("file-dialog-accept", "bar-btn go", ""));

    dialog.append(head, bar, entries, foot, problem, actions);
    document.body.append(dialog);
    return dialog;
  }

  // Closes the dialog on screen as cancelled; null while none is shown.
  let closeShown = null;

  // Shows one request and resolves with the chosen path, or null when cancelled.
  function show(request) {
    const dialog = build();
    const save = request.kind === "save";
    const filters = Array.isArray(request.filters) ? request.filters : [];
    const home = request.home || "/";
    /** @type {{ folder: string | null, place: string | null, parent: string | null, selected: unknown, named: { name: string, place: string } | null }} */
    const view = { folder: null, place: null, parent: null, selected: null, named: null };
    // The listings of this dialog: only the newest is drawn, and none once it has closed.
    const listings = newest();

    $("file-dialog-title").textContent = save ? "Save" : "Open";
    $("file-dialog-accept").textContent = save ? "Save" : "Open";
    $("file-dialog-name-field").hidden = !save;
    $("file-dialog-name").value = save && request.default_name ? String(request.default_name) : "";
    const filter = $("file-dialog-filter");
    filter.textContent = "";
    for (const [index, f] of filters.entries()) {
      const option = document.createElement("option");
      option.value = String(index);
      const patterns = (f.extensions || []).map((e) => "*." + e).join(", ");
      option.textContent = patterns ? f.name + " (" + patterns + ")" : f.name;
      filter.append(option);
    }
    const filterField = filter.parentElement;
    if (filterField) filterField.hidden = filters.length === 0;
    const extensions = () => (filters[Number(filter.value)] || { extensions: [] }).extensions || [];

    // A typed path: "~" is the home folder, and a relative one is taken from the folder shown.
    // A name or folder as shown stands for the one listed.
    const typedPath = (typed) => {
      if (typed === "~" || typed.startsWith("~/")) return { path: home.replace(/\/$/, "") + typed.slice(1) };
      if (view.folder && typed === view.folder) return { place: view.place };
      if (view.named && typed === view.named.name) return { place: join(view.place, view.named.place) };
      if (typed.startsWith("/") || !view.folder) return { path: typed };
      return { place: join(view.place, encodeURIComponent(typed)) };
    };

    const say = (text) => {
      $("file-dialog-problem").textContent = text ? String(text) : "";
      $("file-dialog-problem").hidden = !text;
    };

    const acceptable = () => {
      if (save) return $("file-dialog-name").value.trim() !== "";
      return view.selected !== null;
    };
    const refreshAccept = () => {
      $("file-dialog-accept").disabled = !acceptable();
    };

    const rows = () => Array.from($("file-dialog-list").querySelectorAll(".file-dialog-entry"));
    function select(row) {
      for (const r of rows()) r.setAttribute("aria-selected", String(r === row));
      if (!row) {
        view.selected = null;
        $("file-dialog-list").removeAttribute("aria-activedescendant");
      } else {
        $("file-dialog-list").setAttribute("aria-activedescendant", row.id);
        row.scrollIntoView({ block: "nearest" });
        view.selected = row.dataset.kind === "file" ? row.dataset.place : null;
        if (save && row.dataset.kind === "file") {
          $("file-dialog-name").value = row.dataset.name;
          view.named = { name: row.dataset.name, place: row.dataset.place };
        }
      }
      refreshAccept();
    }

    // `typed`: the listing was asked for from the path box. Any other listing leaves the
    // box alone while the person is in it, so what they are typing is not overwritten.
    function draw(listing, typed) {
      view.folder = listing.folder;
      view.place = listing.places.folder;
      view.parent = listing.places.parent;
      view.selected = null;
      view.named = null;
      const box = /** @type {HTMLInputElement} */ ($("file-dialog-path"));
      if (typed || document.activeElement !== box) box.value = listing.folder;
      $("file-dialog-up").disabled = !listing.parent;
      const entries = $("file-dialog-list");
      entries.textContent = "";
      entries.dataset.folder = listing.folder;
      const entry = (kind, name, place, index) => {
        const row = document.createElement("li");
        row.id = "file-dialog-entry-" + index;
        row.className = "file-dialog-entry " + kind;
        row.setAttribute("role", "option");
        row.setAttribute("aria-selected", "false");
        row.dataset.kind = kind;
        row.dataset.name = name;
        row.dataset.place = place;
        const mark = document.createElement("span");
        mark.className = "file-dialog-icon";
        mark.setAttribute("aria-hidden", "true");
        mark.innerHTML = icon(kind === "folder" ? "folder" : "tocPage");
        const label = document.createElement("span");
        label.className = "file-dialog-entry-name";
        label.textContent = shownName(name);
        row.append(mark, label);
        return row;
      };
      let index = 0;
      for (const [at, name] of listing.folders.entries())
        entries.append(entry("folder", name, listing.places.folders[at], index++));
      for (const [at, name] of listing.files.entries())
        entries.append(entry("file", name, listing.places.files[at], index++));
      if (index === 0) {
        const empty = document.createElement("li");
        empty.className = "file-dialog-empty";
        empty.textContent = "Nothing here to choose";
        entries.append(empty);
      }
      const chosen = listing.chosen
        ? rows().find((r) => r.dataset.kind === "file" && r.dataset.place === listing.places.chosen)
        : null;
      if (chosen) {
        select(chosen);
      } else if (listing.chosen && save) {
        $("file-dialog-name").value = listing.chosen;
        view.named = { name: listing.chosen, place: listing.places.chosen };
      }
      refreshAccept();
    }

    // Later answers win: a slow listing of a folder left behind is dropped (the back end
    // stops it, and it answers so). Answers whether the listing failed.
    async function go(place, typed = false) {
      const current = listings.take();
      try {
        const listing = await list(place, extensions());
        if (!current()) return false;
        say("");
        draw(listing, typed);
        return false;
      } catch (error) {
        if (!current()) return false;
        say(error);
        const box = /** @type {HTMLInputElement} */ ($("file-dialog-path"));
        if (view.folder && (typed || document.activeElement !== box)) box.value = view.folder;
        return true;
      }
    }

    return new Promise((resolve) => {
      const cleanups = [];
      const on = (element, type, handler) => {
        element.addEventListener(type, handler);
        cleanups.push(() => element.removeEventListener(type, handler));
      };
      let done = false;
      const finish = (place) => {
        if (done) return;
        done = true;
        closeShown = null;
        for (const undo of cleanups) undo();
        listings.drop();
        if (dialog.open) dialog.close();
        resolve(place);
      };
      closeShown = () => finish(null);

      async function accept() {
        if (!acceptable()) return;
        if (!save) {
          finish({ place: join(view.place, view.selected) });
          return;
        }
        const target = typedPath($("file-dialog-name").value.trim());
        // The look below takes the place of a listing still under way; one that comes
        // after it stops it, and then nothing is decided on what it would have said.
        const current = listings.take();
        // What is at the target decides: a folder is entered, a file is replaced only when confirmed.
        let there;
        try {
          there = await list(target, []);
        } catch (_) {
          there = null; // nothing there: a new file
        }
        if (done || !current()) return;
        if (there && !there.chosen) {
          draw(there);
          $("file-dialog-name").value = request.default_name ? String(request.default_name) : "";
          refreshAccept();
          return;
        }
        const path = there ? { place: join(there.places.folder, there.places.chosen) } : target;
        if (there) {
          const replace = await root.QuilletQuestion.ask({
            title: "Replace " + shownName(there.chosen) + "?",
            text:
              "A file with that name is already in " +
              shownName(there.folder) +
              ". Replacing it writes over what it holds.",
            answers: [
              { label: "Cancel", value: false },
              { label: "Replace", value: true, className: "cv-close-guard-save" },
            ],
            cancel: false,
            focus: false,
          });
          if (!replace || done) return;
        }
        finish(path);
      }

      on(dialog, "cancel", (event) => {
        event.preventDefault();
        finish(null);
      });
      // Escape is this dialog's, not the page's behind it (the File page closes on it).
      on(dialog, "keydown", (event) => {
        if (event.key !== "Escape") return;
        event.preventDefault();
        event.stopPropagation();
        finish(null);
      });
      on($("file-dialog-close"), "click", () => finish(null));
      on($("file-dialog-cancel"), "click", () => finish(null));
      on($("file-dialog-accept"), "click", accept);
      on($("file-dialog-up"), "click", () => view.parent && go({ place: view.parent }));
      on($("file-dialog-home"), "click", () => go({ path: home }));
      on(filter, "change", () => view.folder && go({ place: view.place }));
      on($("file-dialog-name"), "input", refreshAccept);
      on($("file-dialog-name"), "keydown", (event) => {
        if (event.key === "Enter") {
          event.preventDefault();
          accept();
        }
      });
      on($("file-dialog-path"), "keydown", async (event) => {
        if (event.key !== "Enter") return;
        event.preventDefault();
        await go(typedPath($("file-dialog-path").value.trim()), true);
      });
      const open = (row) => {
        if (!row) return;
        if (row.dataset.kind === "folder") {
          go({ place: join(view.place, row.dataset.place) });
        } else {
          select(row);
          accept();
        }
      };
      on($("file-dialog-list"), "click", (event) => {
        const row = event.target instanceof Element ? event.target.closest(".file-dialog-entry") : null;
        if (row) select(row);
      });
      on($("file-dialog-list"), "dblclick", (event) => {
        open(event.target instanceof Element ? event.target.closest(".file-dialog-entry") : null);
      });
      on($("file-dialog-list"), "keydown", (event) => {
        const all = rows();
        const current = all.findIndex((r) => r.getAttribute("aria-selected") === "true");
        const moveTo = (index) => {
          if (all.length === 0) return;
          event.preventDefault();
          select(all[Math.max(0, Math.min(all.length - 1, index))]);
        };
        if (event.key === "ArrowDown") moveTo(current + 1);
        else if (event.key === "ArrowUp") moveTo(current < 0 ? 0 : current - 1);
        else if (event.key === "Home") moveTo(0);
        else if (event.key === "End") moveTo(all.length - 1);
        else if (event.key === "Enter" && current >= 0) {
          event.preventDefault();
          open(all[current]);
        } else if (event.key === "Backspace" && view.parent) {
          event.preventDefault();
          go({ place: view.parent });
        }
      });

      say("");
      // The folder about to be listed, not the last dialog's, if the person starts typing first.
      $("file-dialog-path").value = request.start_folder || home;
      $("file-dialog-list").textContent = "";
      delete $("file-dialog-list").dataset.folder;
      refreshAccept();
      dialog.showModal();
      (save ? $("file-dialog-name") : $("file-dialog-list")).focus();
      if (save) $("file-dialog-name").select();
      go({ path: request.start_folder || home }).then((failed) => {
        if (failed && !done) go({ path: home });
      });
    });
  }

  // Looks for the dialog the back end holds while `waiting` (a command's promise) has
  // not settled, draws it and answers it; `chosen` hears when a file was chosen, as the
  // work the dialog leads to starts only then. A command asks for one file, so the
  // looking ends there too: the work that follows may take long.
  function serve(waiting, chosen) {
    let settled = false;
    let drawing = false;
    // A command that ended while its dialog was up (a page loaded anew cancelled it)
    // takes the dialog away with it.
    const stop = () => {
      settled = true;
      if (drawing && closeShown) closeShown();
    };
    waiting.then(stop, stop);
    const look = async () => {
      if (settled) return;
      let request;
      try {
        request = await pending();
      } catch (_) {
        request = null;
      }
      if (request === NOT_DRAWN) {
        if (!settled && chosen) chosen();
        return;
      }
      if (request && !settled) {
        drawing = true;
        const path = await show(request);
        drawing = false;
        if (settled) return;
        try {
          await answer(request.id, path);
          if (path && chosen) chosen();
          return;
        } catch (error) {
          // Still waiting, the dialog is drawn again rather than leave the command hanging.
          console.warn("[file dialog] the answer was refused:", error);
        }
      }
      if (!settled) setTimeout(look, POLL_MS);
    };
    look();
    return waiting;
  }

  root.QuilletFileDialog = Object.freeze({ serve, ASKS_FOR_FILE });
})(window);
