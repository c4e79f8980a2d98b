// The switch for the name saved documents record, for any application of the suite:
// it shows the name the next save would record, or why none.
(function () {
  "use strict";

  const LABEL = "Put my name in documents I save";
  const OFF = "Documents you save record no name. The author you set in a document stays.";
  const NONE = "There is no name to record on this computer, so documents you save record none.";
  const found = (name) => "Documents you save record " + name + " as the last person to save them.";

  function failureText(error) {
    if (error && typeof error === "object" && "message" in error) return String(error.message);
    return String(error);
  }

  async function mount(options) {
    const { into, invoke, scope } = options || {};
    let on;
    try {
      on = await invoke("name_in_documents_get", {});
    } catch (_) {
      return null; // a build without the command, or a page outside the application
    }
    const label = document.createElement("label");
    label.className = "name-in-documents";
    const input = document.createElement("input");
    input.type = "checkbox";
    input.checked = on === true;
    label.append(input, document.createTextNode(" " + LABEL));
    const line = document.createElement("p");
    line.className = "backstage-note";
    into.append(label, line);
    if (scope) {
      const note = document.createElement("p");
      note.className = "backstage-note";
      note.textContent = scope;
      into.append(note);
    }

    // A slow answer never overwrites the line of a later refresh.
    let turn = 0;
    async function refresh() {
      const mine = ++turn;
      let said = OFF;
      if (input.checked) {
        try {
          const name = await invoke("name_in_documents_preview", {});
          said = name ? found(name) : NONE;
        } catch (_) {
          said = "";
        }
      }
      if (mine === turn) line.textContent = said;
    }

    input.addEventListener("change", async () => {
      const wanted = input.checked;
      try {
        await invoke("name_in_documents_set", { on: wanted });
      } catch (error) {
        turn++;
        input.checked = !wanted;
        line.textContent = "The setting was not saved: " + failureText(error);
        return;
      }
      refresh();
    });

    await refresh();
    return { input, refresh };
  }

  function autoMount() {
    const desktop = window.__DESKTOP__;
    if (!desktop || typeof desktop.invoke !== "function") return;
    const into = document.querySelector("[data-name-in-documents]");
    if (!into || into.hasAttribute("data-mounted")) return;
    into.setAttribute("data-mounted", "1");
    const scope = into.getAttribute("data-name-in-documents") || "";
    mount({ into, scope, invoke: (name, args) => desktop.invoke(name, args) }).then((mounted) => {
      if (!mounted || typeof IntersectionObserver !== "function") return;
      // The line follows a sign-in made elsewhere each time the page comes into view.
      new IntersectionObserver((entries) => {
        if (entries.some((entry) => entry.isIntersecting)) mounted.refresh();
      }).observe(into);
    });
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", autoMount);
  else autoMount();

  window.CorvNameInDocuments = { mount, LABEL };
})();
