// The desktop layer's page API, installed before any page script runs. Program
// commands and built-in operations share one call path; in the window it is the
// "ipc" message handler, in loopback mode an HTTP POST to the serving origin.
(function () {
  "use strict";
  if (window.__DESKTOP__) return;

  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;

  // The page's own sentences for a tab that can no longer reach its program.
  const GONE = "Quillet is no longer running, so nothing was read or written. Start it again, then load this page.";
  const NO_SESSION =
    "Quillet could not start working for this tab, so it shows what is there and changes nothing. " +
    "Load this tab again to try once more.";
  const BEGIN_TRIES = 4;
  const STATUS_MS = 1500;

  let takenOver = false;
  let gone = false;
  function tell(event, detail) {
    window.dispatchEvent(new CustomEvent(event, { detail }));
  }
  function goneNow() {
    if (gone || takenOver) return;
    gone = true;
    tell("desktop-gone", GONE);
  }
  function takenOverNow(text) {
    if (takenOver || gone) return;
    takenOver = true;
    tell("desktop-taken-over", text);
  }
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // Over the loopback every page begins a session before its first call, which takes
  // over from every page before it; the newest page is the one the program works for.
  // A begin that fails is tried again a few times. Resolves to {session, dropped}, to
  // {failed: true} when no session could be begun (the tab then changes nothing, as a
  // later page could not take over from it), or, in the window, to null.
  async function begin() {
    let unreachable = 0;
    for (let attempt = 0; attempt < BEGIN_TRIES; attempt += 1) {
      if (attempt > 0) await pause(250 * 2 ** (attempt - 1));
      try {
        const response = await fetch("/session/begin", { method: "POST", credentials: "same-origin" });
        if (response.ok) return await response.json();
      } catch (_) {
        unreachable += 1;
      }
    }
    if (unreachable === BEGIN_TRIES) goneNow();
    return { failed: true };
  }
  const began = handler ? Promise.resolve(null) : begin();

  // What the program says of this tab's session: a Response, or null when nothing
  // answers. It is asked twice before the program is taken for gone.
  async function status(session) {
    for (let attempt = 0; attempt < 2; attempt += 1) {
      if (attempt > 0) await pause(300);
      try {
        /** @type {Record<string, string>} */
        const headers = {};
        if (session) headers["X-Quillet-Session"] = String(session);
        return await fetch("/session/status", { credentials: "same-origin", headers });
      } catch (_) {
        // tried again once
      }
    }
    return null;
  }

  // What the status says of the tab: taken over (with the program's sentence), gone
  // (nothing answers, or a program started since on the same port refuses this page's
  // token), or neither.
  async function learn(response, session) {
    const answer = response || (await status(session));
    if (!answer || answer.status === 403) goneNow();
    else if (answer.status === 409) takenOverNow(await answer.json());
  }

  // A tab taken over, or whose program has ended, learns it without a click: it asks
  // now and then, and whenever it comes to the front.
  function watch(session) {
    let asking = false;
    const ask = async () => {
      if (asking || takenOver || gone) return;
      asking = true;
      try {
        await learn(null, session);
      } finally {
        asking = false;
      }
    };
    const timer = setInterval(() => {
      if (takenOver || gone) clearInterval(timer);
      else ask();
    }, STATUS_MS);
    window.addEventListener("focus", ask);
    document.addEventListener("visibilitychange", () => {
      if (document.visibilityState === "visible") ask();
    });
  }
  began.then((session) => {
    if (session && session.session !== undefined) watch(session.session);
  });

  function send(name, args) {
    const payload = args === undefined ? {} : args;
    if (gone) return Promise.reject(GONE);
    if (handler) {
      // The arguments travel as their own JSON text, read as the loopback mode reads a
      // body. The reply is "1" + result JSON, or "0" + the error message.
      return handler.postMessage(JSON.stringify([String(name), JSON.stringify(payload)])).then(
        (reply) => {
          const text = String(reply);
          if (text[0] === "1") return JSON.parse(text.slice(1));
          throw text.slice(1);
        },
        () => {
          // The window's program no longer answers its page.
          goneNow();
          throw GONE;
        },
      );
    }
    return began.then(async (session) => {
      const headers = { "Content-Type": "application/json" };
      const number = session && session.session !== undefined ? session.session : null;
      if (number !== null) headers["X-Quillet-Session"] = String(number);
      let response;
      try {
        response = await fetch("/ipc/" + encodeURIComponent(String(name)), {
          method: "POST",
          credentials: "same-origin",
          headers,
          body: JSON.stringify(payload),
        });
      } catch (error) {
        await learn(null, number);
        throw gone ? GONE : String(error);
      }
      const text = await response.text();
      let value;
      try {
        value = JSON.parse(text);
      } catch (_) {
        value = text;
      }
      if (response.ok) return value;
      // The tab's sentence is the status's: the refusal speaks only of this one call.
      if (response.status === 409 || response.status === 403) await learn(null, number);
      throw gone ? GONE : typeof value === "string" ? value : text;
    });
  }

  // A request to one of the loopback's own routes (the page's file dialogs), naming the
  // tab's session as its calls do: a tab taken over may neither see nor answer the
  // dialogs of the page that took over, and learns from the refusal that it was.
  async function route(path, init) {
    const session = await began;
    const number = session && session.session !== undefined ? session.session : null;
    const headers = Object.assign({}, init && init.headers);
    if (number !== null) headers["X-Quillet-Session"] = String(number);
    const response = await fetch(path, Object.assign({ credentials: "same-origin" }, init, { headers }));
    if (response.status === 409 || response.status === 403) await learn(null, number);
    return response;
  }

  const listeners = new Map(); // id -> {event, handler}
  let nextListener = 1;

  function listen(event, callback) {
    const id = nextListener++;
    listeners.set(id, { event: String(event), callback });
    return send("plugin:event|listen", { event: String(event), id }).then(() => () => {
      listeners.delete(id);
      return send("plugin:event|unlisten", { event: String(event), id }).catch(() => {});
    });
  }

  // Called by the desktop layer to deliver a window event. A file chosen in a native
  // dialog is told to the page as well: its work starts only now.
  function emit(event, payload) {
    if (event === "dialog-answered") tell("desktop-dialog-answered", payload);
    for (const { event: name, callback } of Array.from(listeners.values())) {
      if (name !== event) continue;
      try {
        callback({ event, payload });
      } catch (error) {
        console.error("[desktop] listener for " + event + " failed", error);
      }
    }
  }

  let nextChannel = 1;

  // The download reports its progress into a channel the page fetches from while it
  // runs, and once more when it has ended.
  function downloadAndInstall(onEvent) {
    const channel = nextChannel++;
    const deliver = (events) => {
      if (typeof onEvent !== "function" || !Array.isArray(events)) return;
      for (const message of events) {
        try {
          onEvent(message);
        } catch (error) {
          console.error("[desktop] progress handler failed", error);
        }
      }
    };
    const fetchEvents = () => send("plugin:channel|fetch", { channel }).then(deliver, () => {});
    let running = true;
    const poll = () => {
      if (!running) return;
      fetchEvents().then(() => setTimeout(poll, 100));
    };
    setTimeout(poll, 100);
    const finish = () => {
      running = false;
      return fetchEvents();
    };
    return send("plugin:updater|download_and_install", { channel }).then(
      (result) => finish().then(() => result),
      (error) => finish().then(() => Promise.reject(error)),
    );
  }

  const op = (plugin, operation) => (args) => send("plugin:" + plugin + "|" + operation, args);

  Object.defineProperty(window, "__DESKTOP__", {
    value: Object.freeze({
      invoke: send,
      route,
      // Served to a browser over the loopback: no window, no native dialogs.
      loopback: !handler,
      // The names of the files whose waiting work this page's start dropped.
      dropped: began.then((session) => (session && Array.isArray(session.dropped) ? session.dropped : [])),
      // Why this tab changes nothing, when it could not begin a session; else null.
      sessionless: began.then((session) => (session && session.failed && !gone ? NO_SESSION : null)),
      window: Object.freeze({
        minimize: () => op("window", "minimize")(),
        toggleMaximize: () => op("window", "toggle_maximize")(),
        close: () => op("window", "close")(),
        destroy: () => op("window", "destroy")(),
        startDragging: () => op("window", "start_dragging")(),
        startResizeDragging: (direction) => op("window", "start_resize_dragging")({ direction }),
        isMaximized: () => op("window", "is_maximized")(),
        setBackgroundColor: (r, g, b, a) => op("window", "set_background_color")({ color: [r, g, b, a] }),
      }),
      event: Object.freeze({ listen }),
      updater: Object.freeze({
        check: () => op("updater", "check")(),
        downloadAndInstall: downloadAndInstall,
      }),
      process: Object.freeze({ restart: () => op("process", "restart")() }),
      __emit: emit,
    }),
    writable: false,
    configurable: false,
  });
})();
