// The page controller: it runs last, when every other script has set itself up.
(function () {
  "use strict";
  const status = document.getElementById("status-text");
  const desktop = window.__DESKTOP__;
  if (!desktop) {
    status.textContent = "this page is not running inside Quillet";
    return;
  }
  desktop
    .invoke("can_update_in_place", {})
    .then(() => {
      status.textContent = "Ready";
    })
    .catch((error) => {
      status.textContent = String(error);
    });
})();
