// Run in the dashboard inside the desktop window: types each price into a connector's price
// dialog as an operator would and reports what the page showed and what the server stored, one
// case per page load. The test prepends `const ADMIN = {username, password};` and page_helpers.js.
(() => {
  const STATION = 'CP-WEBKIT-1';
  const CASES = ['1500,5', '1 500,50', '1500.5', '0,01', 'abc', ''];
  const BASELINE = 777;
  const STEP = 'velkora-test-case';

  // Price writes the page sends (the dashboard's requests go through XMLHttpRequest).
  let puts = 0;
  const open = XMLHttpRequest.prototype.open;
  XMLHttpRequest.prototype.open = function (method, url, ...rest) {
    if (String(method).toUpperCase() === 'PUT' && String(url).endsWith('/pricing')) puts += 1;
    return open.call(this, method, url, ...rest);
  };

  const press = (el) => {
    // Radix tabs switch on mouse down, buttons on click.
    el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
    el.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, button: 0 }));
    el.click();
  };

  async function api(port, token, method, path, body) {
    const headers = { 'Content-Type': 'application/json' };
    if (token) headers.Authorization = `Bearer ${token}`;
    const res = await fetch(`http://127.0.0.1:${port}${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    return { status: res.status, json: await res.json().catch(() => null) };
  }

  async function main() {
    const desktop = window.velkoraDesktop;
    const status = await until(async () => {
      const s = await desktop.invoke('server_status');
      return s.running && s;
    }, 'a running server');
    const port = status.api_port;
    const pricing = `/api/v1/charge-points/${STATION}/connectors/1`;

    const step = localStorage.getItem(STEP);
    if (step === null) {
      const login = await api(port, null, 'POST', '/api/v1/auth/login', ADMIN);
      const { token, user } = login.json.data;
      const created = await api(port, token, 'POST', '/api/v1/charge-points', { id: STATION, num_connectors: 1 });
      report('setup', { login: login.status, station: created.status, locale: navigator.language, shown: (1500.5).toLocaleString(undefined, { minimumFractionDigits: 2 }) });
      localStorage.setItem('csms-auth', JSON.stringify({ state: { token, user, isAuthenticated: true }, version: 0 }));
      localStorage.setItem('csms-settings', JSON.stringify({ state: { lang: 'ru', theme: 'light' }, version: 0 }));
      localStorage.setItem(STEP, '0');
      location.reload();
      return;
    }

    const index = Number(step);
    const typed = CASES[index];
    const token = JSON.parse(localStorage.getItem('csms-auth')).state.token;
    await api(port, token, 'PUT', `${pricing}/pricing`, { price_per_kwh: BASELINE, currency: 'UZS' });

    press(await until(() => document.querySelector(`[data-testid="station-card-${STATION}"]`), 'the station card'));
    press(await until(() => withText('[role=tab]', 'Тарифы'), 'the pricing tab'));
    press(await until(() => withText('button', 'Изменить цену'), 'the edit button'));
    const input = await until(() => document.getElementById('price'), 'the price field');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, typed);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    const dialog = document.querySelector('[role=dialog]');
    press(withText('button', 'Сохранить', dialog));

    const outcome = await until(() => {
      const toast = document.querySelector('[data-sonner-toast]');
      const alert = dialog.querySelector('[role=alert]');
      return (toast || alert) && {
        toast: toast && { type: toast.getAttribute('data-type'), text: toast.textContent.trim() },
        alert: alert && alert.textContent.trim(),
        field: input.value,
      };
    }, 'an answer on the page', 15000);
    await sleep(500);
    const stored = await api(port, token, 'GET', `${pricing}/totals`);
    report(`case ${index}`, { typed, ...outcome, puts, stored: stored.json.data.price_per_kwh });

    if (index + 1 < CASES.length) {
      localStorage.setItem(STEP, String(index + 1));
      location.reload();
    } else {
      console.log('VELKORA-TEST-DONE');
    }
  }

  main().catch((e) => {
    report('failure', String(e && e.stack ? e.stack : e));
    console.log('VELKORA-TEST-DONE');
  });
})();
