// The desktop layer's page API, installed before any page script runs. Program
// commands and built-in operations share one call path; in the window it is the
// "ipc" message handler, in loopback mode an HTTP POST to the serving origin.
(function () {
  "use strict";
  if (window.__DESKTOP__) return;

  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;

  // Over the loopback every page begins a session before its first call, which drops the
  // work an earlier page left waiting; the newest page is the one the program works for.
  // Resolves to {session, dropped} or, where the server keeps no sessions, null.
  const began = handler
    ? Promise.resolve(null)
    : fetch("/session/begin", { method: "POST", credentials: "same-origin" })
        .then((response) => (response.ok ? response.json() : null))
        .catch(() => null);
  let takenOver = false;

  function send(name, args) {
    const payload = args === undefined ? {} : args;
    if (handler) {
      // The arguments travel as their own JSON text, read as the loopback mode reads a
      // body. The reply is "1" + result JSON, or "0" + the error message.
      return handler.postMessage(JSON.stringify([String(name), JSON.stringify(payload)])).then((reply) => {
        const text = String(reply);
        if (text[0] === "1") return JSON.parse(text.slice(1));
        throw text.slice(1);
      });
    }
    return began.then((session) => {
      const headers = { "Content-Type": "application/json" };
      if (session && session.session !== undefined) headers["X-Quillet-Session"] = String(session.session);
      return fetch("/ipc/" + encodeURIComponent(String(name)), {
        method: "POST",
        credentials: "same-origin",
        headers,
        body: JSON.stringify(payload),
      }).then((response) =>
        response.text().then((text) => {
          let value;
          try {
            value = JSON.parse(text);
          } catch (_) {
            value = text;
          }
          if (response.ok) return value;
          if (response.status === 409 && !takenOver) {
            takenOver = true;
            window.dispatchEvent(new CustomEvent("desktop-taken-over", { detail: value }));
          }
          throw typeof value === "string" ? value : text;
        }),
      );
    });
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

  // Called by the desktop layer to deliver a window event.
  function emit(event, payload) {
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
      // Served to a browser over the loopback: no window, no native dialogs.
      loopback: !handler,
      // The names of the files whose waiting work this page's start dropped.
      dropped: began.then((session) => (session && Array.isArray(session.dropped) ? session.dropped : [])),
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
