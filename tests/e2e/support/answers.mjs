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
// it go. Later calls pass.
export async function holdAnswers(page, name, which) {
  const held = [];
  const waiting = [];
  let taken = false;
  await page.route(`**/ipc/${name}`, async (route) => {
    const args = JSON.parse(route.request().postData() || "{}");
    if (taken || !which(args)) return route.fallback();
    taken = true;
    const response = await route.fetch({ timeout: 0 });
    held.push({ args, release: () => route.fulfill({ response }) });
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
