// The page's flows for whole files: a new project, a plain SQLite copy, the file
// named on the command line, and a workspace chosen through Open. It holds no state
// of its own: the controller hands it the few moves it needs. Publishes `QuilletFiles`.
(function (root) {
  "use strict";

  const { shownName } = root.QuilletCommon;
  const NEW_PROJECT = "New project. It is an ordinary SQLite database, and every other tool can read it.";
  const GONE = " database(s) in it are no longer where it says.";

  // "survey.quil" suggests "survey.sqlite"; any other name keeps its ending.
  /** @param {string | null} name */
  function suggestedCopyName(name) {
    const base = name ? String(name) : "database";
    return base.replace(/\.quil$/i, "") + ".sqlite";
  }

  // A plain copy is made from the file as it is: what waits to be applied is not in it.
  /** @param {{ staged: number, held: boolean }} waiting */
  function notInCopy(waiting) {
    const changes = waiting.staged > 0 ? waiting.staged + " change(s)" : "";
    if (changes && waiting.held) return changes + " and the import waiting to be applied are not in the copy.";
    if (changes) return changes + " waiting to be applied are not in the copy.";
    return waiting.held ? "The import waiting to be applied is not in the copy." : "";
  }

  // What a workspace leaves to say: its problem, then how many databases are gone.
  /**
   * @param {OpenedWorkspace} workspace
   * @returns {string[]}
   */
  function workspaceNotes(workspace) {
    const notes = [];
    if (workspace.problem) notes.push(String(workspace.problem));
    if (workspace.missing > 0) notes.push(workspace.missing + GONE);
    return notes;
  }

  // `page` is the controller's side: call, say, failText, replaceGuard, holdFile,
  // openDatabase and the tickets of the opens (`opens`), leaveFilePage, fileId, fileName,
  // waiting, setHistory.
  /** @param {FilesPage} page */
  function connect(page) {
    /**
     * @param {string} id
     * @param {boolean} editing
     * @returns {Promise<boolean>}
     */
    async function openChosen(id, editing) {
      // The open's ticket: a file asked for since, in any way, is the one to open, and
      // an answer for this one then opens and says nothing.
      const current = page.opens.take();
      /** @type {string} */
      let shape;
      try {
        shape = await page.call("file_shape", { id });
      } catch (error) {
        if (current()) page.say(page.failText(error), true);
        return false;
      }
      if (!current()) return false;
      if (shape !== "workspace") return page.openDatabase(id, editing);
      /** @type {OpenedWorkspace} */
      let workspace;
      try {
        workspace = await page.call("read_workspace", { id });
      } catch (error) {
        if (current()) page.say(page.failText(error), true);
        return false;
      }
      if (!current()) return false;
      return applyWorkspace(workspace);
    }

    /**
     * @param {OpenedWorkspace} workspace
     * @returns {Promise<boolean>}
     */
    async function applyWorkspace(workspace) {
      const databases = workspace.databases || [];
      let opened = false;
      if (databases.length > 0) {
        const opening = page.openDatabase(databases[0].id, false);
        // The open has taken its ticket as it began: one taken since is a later open's,
        // and the workspace's queries and notes are not for the file that one shows.
        const alone = page.opens.since();
        opened = await opening;
        if (!opened && !alone()) return false;
      }
      page.setHistory((workspace.queries || []).map((query) => ({ sql: String(query.sql), ok: true })));
      const notes = workspaceNotes(workspace);
      if (notes.length > 0) page.say(notes.join(" "), true);
      else if (opened) page.say("");
      return opened;
    }

    async function newProject() {
      const followUp = await page.holdFile("Making a new project\u2026", async () => {
        const asked = await page.replaceGuard("starting a new project");
        if (asked === false) return null;
        /** @type {ChosenFile | null} */
        let chosen;
        try {
          chosen = await page.call("new_project");
        } catch (error) {
          page.say(page.failText(error), true);
          return null;
        }
        if (!chosen) return null;
        // Made a moment ago by this window: nobody else has it open.
        return (await page.openDatabase(chosen.id, true)) ? asked : null;
      });
      if (!followUp) return;
      await followUp();
      page.leaveFilePage();
      page.say(NEW_PROJECT);
    }

    async function saveAsSqlite() {
      const id = page.fileId();
      if (!id) return;
      /** @type {string | null} */
      let written;
      try {
        written = await page.call("save_as_sqlite", { id, suggested: suggestedCopyName(page.fileName()) });
      } catch (error) {
        page.say(page.failText(error), true);
        return;
      }
      if (written === null || written === undefined) return;
      const missing = notInCopy(page.waiting());
      page.say(
        "Written to " +
          shownName(written) +
          ": the data, without the Quillet marks or the saved queries." +
          (missing ? " " + missing : ""),
      );
    }

    // A file named when the program started, opened for browsing like a chosen one.
    // A file the person opened while the question was on its way stays.
    async function openLaunchFile() {
      const alone = page.opens.since();
      /** @type {ChosenFile | null} */
      let chosen;
      try {
        chosen = await page.call("launch_workspace");
      } catch (error) {
        if (alone()) page.say(page.failText(error), true);
        return false;
      }
      if (!chosen || !alone()) return false;
      return openChosen(chosen.id, false);
    }

    return Object.freeze({ openChosen, applyWorkspace, newProject, saveAsSqlite, openLaunchFile });
  }

  root.QuilletFiles = Object.freeze({ connect, suggestedCopyName, notInCopy, workspaceNotes });
})(window);
