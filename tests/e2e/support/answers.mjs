// Answers a page test holds back or waits for: what a busy machine does by chance, a
// test does on purpose, and waits for conditions rather than times.

// Each answer the page took, by its path, marked a task after the page's own
// continuation of it has run: what an answer drew (or did not) is on screen by then.
// It is the init script given to `session.newPage`.
export function trackAnswers() {
  const text = Response.prototype.text;
  window.__answered = [];
  Response.prototype.text = async function () {
    const body = await text.call(this);
    const path = new URL(this.url).pathname;
    setTimeout(() => window.__answered.push(path));
    return body;
  };
}

export const answered = (page, path) => page.evaluate((p) => window.__answered.filter((a) => a === p).length, path);

export async function waitForAnswers(page, path, count) {
  await page.waitForFunction(([p, n]) => window.__answered.filter((a) => a === p).length >= n, [path, count]);
}

// Holds the first answer to one command whose arguments `which` picks: the request
// reaches the program when the page sends it, and its answer waits until the test lets
// it go, as the program gave it or as `release` is given another (a refusal). Later calls
// pass. `name` is a command, or a path of the page's other calls ("/dialog/list"); `page`
// may be a browser context, to hold a call the page makes as it loads.
export async function holdAnswers(page, name, which) {
  const held = [];
  const waiting = [];
  let taken = false;
  await page.route(name.startsWith("/") ? `**${name}` : `**/ipc/${name}`, async (route) => {
    const args = JSON.parse(route.request().postData() || "{}");
    if (taken || !which(args)) return route.fallback();
    taken = true;
    const response = await route.fetch({ timeout: 0 });
    held.push({ args, release: (answer) => route.fulfill(answer || { response }) });
    for (const wake of waiting.splice(0)) wake();
  });
  return {
    held,
    // Fails, as a locator does, when the call never comes.
    async next(count) {
      const gaveUp = Date.now() + 30000;
      while (held.length < count) {
        if (Date.now() > gaveUp) throw new Error(`no ${name} call came`);
        await new Promise((resolve) => {
          waiting.push(resolve);
          setTimeout(resolve, 1000);
        });
      }
      return held[count - 1];
    },
  };
}

// Each request the page sends, by its path, marked as it is sent. It is an init script;
// `trackRequestsAndAnswers` gives it with trackAnswers, as a page takes one.
export function trackRequests() {
  const send = window.fetch;
  window.__sent = [];
  window.fetch = (input, init) => {
    const url = input instanceof Request ? input.url : String(input);
    window.__sent.push(new URL(url, location.href).pathname);
    return send.call(window, input, init);
  };
}

export const trackRequestsAndAnswers = `(${trackAnswers})(); (${trackRequests})();`;

// Waits until the page has taken the answer of every request of a path it has sent,
// but the `held` ones a test holds: what the last of them drew is on screen by then,
// when an earlier answer may already have drawn the same thing. The page tracks both
// (trackRequestsAndAnswers).
export async function waitForSentAnswers(page, path, held = 0) {
  await page.waitForFunction(
    ([p, n]) => {
      const count = (list) => list.filter((a) => a === p).length;
      return count(window.__answered) + n >= count(window.__sent);
    },
    [path, held],
  );
}
