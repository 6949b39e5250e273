// Run in the dashboard inside the desktop window: what the operator sees when the server does not
// start. The test prepends `const SCENARIO = {...};` and page_helpers.js:
//   {kind: "settings", admin, taken, lang, texts: {running, save, success}}: signed in, in `lang`,
//     the settings page saves a station port that is taken (the restart fails, the previous
//     settings come back);
//   {kind: "config"}: the file did not load at launch; the sign-in page shows why, and its retry
//     is pressed until the test has mended the file.
// "VELKORA-TEST-SHOT name" asks the test for a screenshot, "VELKORA-TEST-DONE" ends the page's part.
(() => {
  const STEP = 'velkora-test-start-failure';
  const desktop = window.velkoraDesktop;

  // The window shows a change only after the page has painted it.
  const shot = async (name) => {
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    await sleep(1500);
    console.log(`VELKORA-TEST-SHOT ${name}`);
  };
  const notice = () => document.querySelector('[data-testid="start-failure"]');
  const texts = SCENARIO.texts ?? { running: 'Работает', success: 'Настройки сохранены, сервер перезапущен' };
  const seen = () => ({
    notice: notice()?.querySelector('[data-testid="start-failure-text"]')?.textContent ?? null,
    title: notice()?.querySelector('p')?.textContent ?? null,
    badge: document.querySelector('[data-testid="server-badge"]')?.textContent.trim() ?? null,
    running_shown: document.body.innerText.includes(texts.running),
    success_shown: document.body.innerText.includes(texts.success),
  });

  async function settings() {
    const status = await until(async () => {
      const s = await desktop.invoke('server_status');
      return s.running && s;
    }, 'a running server', 60000);
    if (localStorage.getItem(STEP) === null) {
      const res = await fetch(`http://127.0.0.1:${status.api_port}/api/v1/auth/login`, {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(SCENARIO.admin),
      });
      const { token, user } = (await res.json()).data;
      localStorage.setItem('csms-auth', JSON.stringify({ state: { token, user, isAuthenticated: true }, version: 0 }));
      localStorage.setItem('csms-settings', JSON.stringify({ state: { lang: SCENARIO.lang, theme: 'light' }, version: 0 }));
      localStorage.setItem(STEP, 'signed-in');
      location.reload();
      return;
    }
    const badge = () => document.querySelector('[data-testid="server-badge"]')?.textContent.includes(texts.running);
    await until(badge, 'the running badge');
    const field = await until(() => withText('label', 'WS Port')?.querySelector('input'), 'the station port field');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, String(SCENARIO.taken));
    field.dispatchEvent(new Event('input', { bubbles: true }));
    // Scrolled to the bottom, where the form's buttons sit in the window's corner.
    withText('button', texts.save).scrollIntoView({ block: 'end' });
    withText('button', texts.save).click();
    const toast = await until(() => document.querySelector('[data-sonner-toast]'), 'a toast', 60000);
    // Once it has slid in, and while it is still up.
    await sleep(600);
    const box = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
    const shown = { type: toast.getAttribute('data-type'), text: toast.textContent.trim(), box: box(toast) };
    const buttons = [withText('button', texts.save), withText('button', texts.reset)].map(box);
    console.log('VELKORA-TEST-SHOT settings');
    // The server runs again on the previous settings; the bar's next poll shows it.
    const again = await until(async () => {
      const s = await desktop.invoke('server_status');
      return s.running && s;
    }, 'the server running again', 30000);
    await until(badge, 'the running badge again', 30000);
    // The form reads the stored settings again: the taken port is not left in it.
    const stationPort = () => withText('label', 'WS Port')?.querySelector('input')?.value;
    await until(() => stationPort() !== String(SCENARIO.taken), 'the stored station port in the form', 30000)
      .catch(() => {});
    report('settings', {
      toast: shown, buttons, status: { running: again.running, ws_port: again.ws_port, start_error: again.start_error },
      ws_port_field: stationPort() ?? null, ...seen(),
    });
    console.log('VELKORA-TEST-DONE');
  }

  async function config() {
    await until(() => notice()?.querySelector('[data-testid="start-failure-text"]'), 'the start failure', 60000);
    report('shown', seen());
    await shot('shown');
    // Until the test has mended the file, each retry fails again and the notice stays.
    const end = Date.now() + 120000;
    let retries = 0;
    while (notice() && Date.now() < end) {
      await sleep(2000);
      const retry = notice()?.querySelector('[data-testid="start-failure-retry"]');
      if (!retry || retry.disabled) continue;
      retry.click();
      retries += 1;
      await until(() => !notice()?.querySelector('[data-testid="start-failure-retry"]')?.disabled, 'the retry to end');
    }
    const status = await desktop.invoke('server_status');
    report('recovered', { running: status.running, start_error: status.start_error, retries, notice: Boolean(notice()) });
    await shot('recovered');
    console.log('VELKORA-TEST-DONE');
  }

  (SCENARIO.kind === 'settings' ? settings() : config()).catch((e) => {
    report('failure', String(e && e.stack ? e.stack : e));
    console.log('VELKORA-TEST-DONE');
  });
})();
