// Whether a system package manager looks after this copy, asked once per page:
// such a copy sends nothing to the update server.
(function (root) {
  "use strict";

  const MESSAGE = "Updates for this copy come from your system's package manager";

  function create() {
    let answer = null;
    function managed(invoke) {
      if (!answer) {
        answer = (async () => {
          try {
            return (await invoke("package_managed", {})) === true;
          } catch (_) {
            return false;
          }
        })();
      }
      return answer;
    }
    return { managed, MESSAGE, create };
  }

  root.CorvUpdateGate = create();
})(window);
