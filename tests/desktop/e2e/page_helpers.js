// Put ahead of a page script by the end-to-end test: its report to the test, and waiting for
// what the page shows.
const report = (name, value) => console.log('VELKORA-TEST ' + JSON.stringify({ name, value }));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(find, what, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const found = await find();
    if (found) return found;
    if (Date.now() > end) throw new Error(`never found: ${what}`);
    await sleep(100);
  }
}

const withText = (selector, text, root = document) =>
  [...root.querySelectorAll(selector)].find((el) => el.textContent.trim().startsWith(text));
