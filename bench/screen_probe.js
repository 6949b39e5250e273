// Run in the dashboard inside the desktop window by bench/run_screen.sh: signs in, waits for the
// booted stations, then opens the pages as an operator would and reports, one line each
// ("VELKORA-BENCH {json}"), how long each page took to draw, the longest stretch the page's
// thread was blocked while the page refreshed itself, and the bytes its polls fetched. The
// driver prepends `const BENCH = {username, password, stations};` and measures the processes.
(() => {
  const report = (name, value) => console.log('VELKORA-BENCH ' + JSON.stringify({ name, value }));
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));

  // Bytes of the answers the page reads (its requests go through XMLHttpRequest).
  let fetched = 0;
  let requests = 0;
  const send = XMLHttpRequest.prototype.send;
  XMLHttpRequest.prototype.send = function (...args) {
    this.addEventListener('loadend', () => {
      requests += 1;
      fetched += (this.responseText || '').length;
    });
    return send.apply(this, args);
  };

  async function until(find, what, ms = 600000) {
    const end = Date.now() + ms;
    for (;;) {
      const found = await find();
      if (found) return found;
      if (Date.now() > end) throw new Error(`never found: ${what}`);
      await sleep(50);
    }
  }

  async function api(port, token, method, path, body) {
    const headers = { 'Content-Type': 'application/json' };
    if (token) headers.Authorization = `Bearer ${token}`;
    const res = await fetch(`http://127.0.0.1:${port}${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    return { status: res.status, json: await res.json().catch(() => null) };
  }

  // From the click to the frame after the page shows what `ready` looks for.
  async function draw(name, click, ready) {
    const t0 = performance.now();
    click();
    await until(async () => { await frame(); return ready(); }, name, 120000);
    await frame();
    await frame();
    const ms = Math.round(performance.now() - t0);
    report(`draw ${name}`, ms);
    return ms;
  }

  // The longest gap between ticks of a 10 ms timer over `ms`: what input waited at worst.
  async function blocked(name, ms) {
    const before = { fetched, requests };
    let last = performance.now();
    let worst = 0;
    const timer = setInterval(() => {
      const now = performance.now();
      worst = Math.max(worst, now - last - 10);
      last = now;
    }, 10);
    await sleep(ms);
    clearInterval(timer);
    report(`block ${name}`, { longest_ms: Math.round(worst), seconds: ms / 1000,
      requests: requests - before.requests, bytes: fetched - before.fetched });
  }

  const link = (to) => document.querySelector(`aside a[href="${to}"], nav a[href="${to}"]`);
  const rows = () => document.querySelectorAll('main tbody tr').length;
  const cards = () => document.querySelectorAll('main [data-testid^="station-card-"]');
  const statValue = () => document.querySelector('[data-testid="stat-card"] .text-3xl')?.textContent;

  async function main() {
    const desktop = window.velkoraDesktop;
    const status = await until(async () => {
      const s = await desktop.invoke('server_status');
      return s.running && s;
    }, 'a running server');
    const port = status.api_port;
    if (!localStorage.getItem('csms-auth')) {
      const login = await api(port, null, 'POST', '/api/v1/auth/login', { username: BENCH.username, password: BENCH.password });
      const { token, user } = login.json.data;
      localStorage.setItem('csms-auth', JSON.stringify({ state: { token, user, isAuthenticated: true }, version: 0 }));
      location.reload();
      return;
    }
    const token = JSON.parse(localStorage.getItem('csms-auth')).state.token;
    await until(async () => {
      const s = await api(port, token, 'GET', '/api/v1/charge-points/stats');
      return s.json?.data?.online >= BENCH.stations;
    }, 'the booted stations');
    await until(async () => link('/monitoring'), 'the sidebar');
    report('booted', BENCH.stations);

    // Another page first, so that the home page mounts afresh.
    await draw('monitoring (first visit)', () => link('/monitoring').click(), () => rows() > 0);
    await sleep(2000);
    await draw('dashboard', () => link('/').click(), () => statValue() === String(BENCH.stations));
    await sleep(10000);
    report('idle-begin', true);
    await sleep(35000);
    report('idle-end', true);

    await draw('charge points', () => link('/charge-points').click(), () => cards().length >= 12);
    await blocked('charge points', 25000);
    await draw('station', () => cards()[0].click(),
      () => document.querySelector('main h1.font-mono') && document.querySelector('[data-slot="tabs-content"]'));
    await blocked('station', 12000);
    await draw('monitoring', () => link('/monitoring').click(), () => rows() > 0);
    await blocked('monitoring', 32000);
    report('rss-now', true);
    await sleep(3000);
    report('done', true);
  }

  main().catch((e) => report('error', String(e && e.stack ? e.stack : e)));
})();
