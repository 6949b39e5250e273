// The dashboard in headless Chromium against the real server: sign-in, stations, a live
// station's card, a command and its answer (a station's refusal too), every page, and the three
// languages. Screenshots of each main page land in VELKORA_DASHBOARD_SHOTS.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { RPCClient } from 'ocpp-rpc';

import { startServer } from '../../tests/e2e/lib/server.js';
import { serveDashboard } from './lib/static.js';
import { installDesktopStub } from './lib/desktop_stub.js';

const dist = process.env.VELKORA_DASHBOARD_DIST;
const shots = process.env.VELKORA_DASHBOARD_SHOTS ?? join(process.cwd(), 'screenshots');
const chromiumPath = process.env.CHROMIUM_PATH ?? '/usr/bin/chromium';
const ADMIN = { username: 'admin', password: 'e2e-admin-pw' };

let server;
let site;
let browser;
let page;
let station;
let routes = {};
let transactionId;
const remoteStarts = [];
const answers = { RemoteStartTransaction: 'Accepted', Reset: 'Accepted' };

async function shot(name) {
  await page.waitForTimeout(300); // let toasts and transitions settle
  await page.screenshot({ path: join(shots, `${name}.png`), fullPage: false });
}

async function routeExists(path) {
  const res = await fetch(`${server.apiUrl}${path}`);
  return res.status !== 404;
}

async function gotoNav(label) {
  await page.locator('aside nav a', { hasText: label }).click();
}

before(async () => {
  assert.ok(dist, 'VELKORA_DASHBOARD_DIST is not set');
  // No pictures left from an earlier run; the other browser tests keep theirs in folders of their own.
  mkdirSync(shots, { recursive: true });
  for (const f of readdirSync(shots)) if (f.endsWith('.png')) rmSync(join(shots, f));
  server = await startServer({
    extraToml: ['[admin]', `username = "${ADMIN.username}"`, `password = "${ADMIN.password}"`, ''].join('\n'),
  });
  site = await serveDashboard(dist);
  // Unauthenticated probes answer 401 where a route exists and 404 where it does not (yet).
  for (const [name, path] of Object.entries({
    chargePoints: '/api/v1/charge-points',
    commands: '/api/v1/charge-points/x/clear-cache',
    configuration: '/api/v1/charge-points/x/configuration',
    transactions: '/api/v1/transactions',
    idTags: '/api/v1/id-tags',
    monitoring: '/api/v1/monitoring/stats',
    analytics: '/api/v1/analytics/summary',
  })) routes[name] = await routeExists(path);
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: ['--no-sandbox', '--disable-gpu'] });
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, locale: 'en-US' });
  await context.addInitScript(installDesktopStub, { apiPort: server.apiPort, wsPort: server.wsPort, configPath: join(server.dir, 'config.toml') });
  page = await context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e));
});

after(async () => {
  await station?.close({ force: true }).catch(() => {});
  await browser?.close();
  await site?.close();
  await server?.stop();
});

test('signs in through the login page, in Russian by default', async () => {
  await page.goto(site.url);
  await page.getByText('Вход в систему').first().waitFor();
  await page.getByRole('button', { name: 'Войти' }).click();
  await page.getByText('Введите имя пользователя').waitFor(); // validated, nothing sent
  await shot('01-login');
  await page.getByLabel('Имя пользователя').fill(ADMIN.username);
  await page.getByLabel('Пароль').fill('wrong-password');
  await page.getByRole('button', { name: 'Войти' }).click();
  await page.getByText('Invalid credentials').waitFor();
  await page.getByLabel('Пароль').fill(ADMIN.password);
  await page.getByRole('button', { name: 'Войти' }).click();
  await page.getByText(`Добро пожаловать, ${ADMIN.username}!`).waitFor();
  await page.getByRole('heading', { name: 'Панель управления' }).waitFor();
  await page.getByText(`API :${server.apiPort} • WS :${server.wsPort}`).waitFor();
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('csms-auth')));
  assert.equal(stored.state.isAuthenticated, true);
  assert.equal(stored.state.user.username, ADMIN.username);
});

test('home page shows the server and, once the routes exist, the station counts', async () => {
  await page.getByText(`http://localhost:${server.apiPort}`).waitFor();
  if (routes.chargePoints) await page.getByTestId('stat-card').first().waitFor();
  await shot('02-dashboard');
});

test('creates a station and shows a live station\'s card', async (t) => {
  if (!routes.chargePoints) return t.skip('charge point routes are not on this server yet');
  await gotoNav('Станции');
  await page.getByRole('heading', { name: 'Зарядные станции' }).waitFor();
  await page.getByRole('button', { name: 'Добавить станцию' }).click();
  await page.getByLabel('Идентификатор *').fill('CP-UI-1');
  await page.getByLabel('Производитель').fill('ABB');
  await page.getByLabel('Модель').fill('Terra AC');
  await page.getByLabel('Количество коннекторов').fill('2');
  await page.getByRole('button', { name: 'Сохранить' }).click();
  await page.getByText('Станция создана').waitFor();
  await page.getByTestId('station-card-CP-UI-1').waitFor();

  station = new RPCClient({ endpoint: server.wsUrl, identity: 'CP-LIVE-1', protocols: ['ocpp1.6'], strictMode: true });
  station.handle('ClearCache', () => ({ status: 'Accepted' }));
  station.handle('RemoteStartTransaction', ({ params }) => {
    remoteStarts.push(params);
    return { status: answers.RemoteStartTransaction };
  });
  station.handle('Reset', () => ({ status: answers.Reset }));
  station.handle('GetConfiguration', () => ({
    configurationKey: [
      { key: 'HeartbeatInterval', readonly: false, value: '300' },
      { key: 'NumberOfConnectors', readonly: true, value: '2' },
      { key: 'VendorGreeting', readonly: false, value: 'hello' },
    ],
  }));
  await station.connect();
  await station.call('BootNotification', { chargePointVendor: 'Volt', chargePointModel: 'E2E-Live', firmwareVersion: '1.2.3' });
  for (const connectorId of [1, 2]) {
    await station.call('StatusNotification', { connectorId, errorCode: 'NoError', status: 'Available' });
  }
  await station.call('Heartbeat', {});
  // A session on connector 1, so the card, the detail and the transaction pages have one to show.
  const started = await station.call('StartTransaction', {
    connectorId: 1, idTag: 'E2E-DRIVER', meterStart: 1000, timestamp: new Date(Date.now() - 65_000).toISOString(),
  });
  transactionId = started.transactionId;
  await station.call('StatusNotification', { connectorId: 1, errorCode: 'NoError', status: 'Charging' });
  await station.call('MeterValues', {
    connectorId: 1,
    transactionId,
    meterValue: [{
      timestamp: new Date().toISOString(),
      sampledValue: [
        { value: '13.5', measurand: 'Energy.Active.Import.Register', unit: 'kWh' },
        { value: '7.4', measurand: 'Power.Active.Import', unit: 'kW' },
        { value: '64', measurand: 'SoC', unit: 'Percent' },
      ],
    }],
  });
  // The list polls every 10 s.
  const card = page.getByTestId('station-card-CP-LIVE-1');
  await card.getByText('Online').waitFor({ timeout: 15000 });
  await card.getByText('#1 Charging').waitFor({ timeout: 15000 });
  await card.getByText('#2 Available').waitFor();
  await shot('03-charge-points');
});

test('sends commands from the station panel and shows the answers', async (t) => {
  if (!routes.chargePoints || !station) return t.skip('charge point routes are not on this server yet');
  await page.getByTestId('station-card-CP-LIVE-1').click();
  await page.getByRole('heading', { name: 'CP-LIVE-1' }).waitFor();
  await page.getByTestId('connector-1').waitFor();
  if (routes.transactions) {
    await page.getByTestId('connector-1').getByText(`TX #${transactionId}`).waitFor({ timeout: 8000 });
    await page.getByTestId('connector-1').getByText('7.4 kW').waitFor();
  }
  await shot('04-station-connectors');
  await page.getByRole('tab', { name: 'Тарифы' }).click();
  await page.getByText('Цена за кВт·ч и счётчики коннекторов').waitFor();
  await page.getByRole('button', { name: 'Изменить цену' }).first().click();
  await page.getByLabel('Цена за кВт·ч').fill('1500.5');
  await page.getByRole('dialog').getByRole('button', { name: 'Сохранить' }).click();
  await page.getByText('Цена обновлена').waitFor();
  await page.getByText(/^1[,\u00a0 ]?500[.,]50$/).first().waitFor(); // 150050 minor units, in the page's locale
  await shot('05-station-pricing');
  if (routes.transactions) {
    await page.getByRole('tab', { name: 'История' }).click();
    await page.getByRole('cell', { name: `#${transactionId}`, exact: true }).first().waitFor();
    await shot('06-station-history');
  }
  if (!routes.commands) return t.skip('command routes are not on this server yet');
  // Remote start from the free connector's card, with a tag the server knows.
  await page.getByRole('tab', { name: /Коннекторы/ }).click();
  await page.getByTestId('connector-2').getByRole('button', { name: 'Удалённый старт' }).click();
  await page.getByRole('dialog').getByRole('combobox').click();
  await page.getByRole('option', { name: /E2E-DRIVER/ }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Старт' }).click();
  await page.getByText('Команда отправлена').first().waitFor();
  assert.deepEqual(remoteStarts.at(-1), { connectorId: 2, idTag: 'E2E-DRIVER' });
  await page.getByRole('tab', { name: 'Команды' }).click();
  await page.getByRole('button', { name: 'Очистить кэш' }).last().click();
  await page.getByText('Очистить кэш: Команда отправлена').waitFor();
  await shot('07-station-commands');
  if (!routes.configuration) return t.diagnostic('configuration routes are not on this server yet');
  await page.getByRole('tab', { name: 'Конфигурация' }).click();
  await page.getByRole('tabpanel').getByRole('button', { name: 'Обновить' }).click();
  await page.getByTestId('config-HeartbeatInterval').getByText('300').waitFor();
  await page.getByText('Other', { exact: true }).waitFor();
  await shot('08-station-configuration');
});

test('a station\'s refusal shows as a warning with its status, not as sent', async (t) => {
  if (!routes.commands || !station) return t.skip('command routes are not on this server yet');
  answers.RemoteStartTransaction = 'Rejected';
  answers.Reset = 'Rejected';
  const warning = (text) => page.locator('[data-sonner-toast][data-type="warning"]', { hasText: text });
  const success = (text) => page.locator('[data-sonner-toast][data-type="success"]', { hasText: text });
  await page.getByRole('tab', { name: 'Команды' }).click();
  await page.getByRole('button', { name: 'Жёсткая перезагрузка' }).click();
  await warning('Жёсткая перезагрузка: Станция ответила: Rejected').waitFor();
  assert.equal(await success('Жёсткая перезагрузка').count(), 0);
  await shot('09-command-refused');

  const before = remoteStarts.length;
  await page.getByRole('tab', { name: /Коннекторы/ }).click();
  await page.getByTestId('connector-2').getByRole('button', { name: 'Удалённый старт' }).click();
  await page.getByRole('dialog').getByRole('combobox').click();
  await page.getByRole('option', { name: /E2E-DRIVER/ }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Старт' }).click();
  await warning('Удалённый старт: Станция ответила: Rejected').waitFor();
  assert.equal(remoteStarts.length, before + 1);
  assert.deepEqual(remoteStarts.at(-1), { connectorId: 2, idTag: 'E2E-DRIVER' });
  answers.RemoteStartTransaction = 'Accepted';
  answers.Reset = 'Accepted';
});

test('every page loads', async () => {
  const pages = [
    ['Транзакции', 'Транзакции', '10-transactions'],
    ['Аналитика', 'Аналитика', '11-analytics'],
    ['ID Tags', 'ID Tags', '12-id-tags'],
    ['Мониторинг', 'Мониторинг', '13-monitoring'],
    ['API Ключи', 'API Ключи', '14-api-keys'],
  ];
  if (routes.idTags) pages.splice(2, 1); // shown with its new tag below
  for (const [nav, heading, name] of pages) {
    await gotoNav(nav);
    await page.getByRole('heading', { name: heading, exact: true }).waitFor();
    await page.getByText('Загрузка...').waitFor({ state: 'detached' });
    if (name === '13-monitoring' && routes.monitoring && station) await page.getByText('CP-LIVE-1').first().waitFor();
    if (name === '10-transactions' && routes.transactions && transactionId) {
      await page.getByRole('cell', { name: String(transactionId), exact: true }).first().waitFor();
    }
    await shot(name);
  }
});

test('force-stops the active session from the transactions page', async (t) => {
  if (!routes.transactions || !transactionId) return t.skip('needs the transaction routes and a live session (charge point routes)');
  await gotoNav('Транзакции');
  const row = page.getByRole('row', { name: new RegExp(`CP-LIVE-1.*E2E-DRIVER`) });
  await row.getByTitle('Принудительная остановка').click();
  await page.getByText(`Вы уверены, что хотите принудительно остановить транзакцию #${transactionId}?`).waitFor();
  await page.getByRole('dialog').getByRole('button', { name: 'Принудительная остановка' }).click();
  await page.getByText('Транзакция принудительно остановлена').waitFor();
  await row.getByText('Completed').waitFor();
});

test('creates an id tag from its dialog', async (t) => {
  if (!routes.idTags) return t.skip('id tag routes are not on this server yet');
  await gotoNav('ID Tags');
  await page.getByRole('button', { name: 'Добавить метку' }).click();
  await page.getByLabel('ID Tag *').fill('E2E-TAG-1');
  await page.getByLabel('Имя').fill('Fleet car 7');
  await page.getByLabel('Срок действия').fill('2030-12-31');
  await page.getByRole('button', { name: 'Сохранить' }).click();
  await page.getByText('Метка создана').waitFor();
  const row = page.getByRole('row', { name: /E2E-TAG-1/ });
  await row.getByText('Принят').waitFor();
  await row.getByText('Fleet car 7').waitFor();
  await shot('12-id-tags');
  await gotoNav('API Ключи');
});

test('creates an API key and shows it once', async () => {
  await page.getByRole('button', { name: 'Создать ключ' }).first().click();
  await page.getByPlaceholder('Название').fill('billing-export');
  await page.getByText('transactions:read').click();
  await page.getByText('analytics:read').click();
  await page.getByRole('button', { name: 'Сохранить' }).click();
  const key = await page.getByTestId('created-key').textContent();
  assert.match(key, /[0-9a-f]{32}$/);
  await shot('15-api-key-created');
  await page.getByRole('button', { name: 'Закрыть' }).last().click();
  await page.getByRole('cell', { name: 'billing-export', exact: true }).waitFor();
  assert.equal(await page.getByText(key).count(), 0);
});

test('switches the language ru → en → uz on the settings page and keeps it', async () => {
  await page.getByTestId('user-menu').click();
  await page.getByRole('menuitem', { name: 'Настройки' }).click();
  await page.getByRole('heading', { name: 'Настройки' }).waitFor();
  await page.getByText('Конфигурация OCPP Central System').waitFor();
  await shot('16-settings-ru');
  await page.getByTestId('lang-en').click();
  await page.getByText('Language changed').waitFor();
  await page.getByRole('heading', { name: 'Settings' }).waitFor();
  await page.locator('aside nav').getByText('Charge Points').waitFor();
  await shot('17-settings-en');
  await page.getByTestId('lang-uz').click();
  await page.getByText("Til o'zgartirildi").waitFor();
  await page.getByRole('heading', { name: 'Sozlamalar' }).waitFor();
  await page.locator('aside nav').getByText('Stansiyalar').waitFor();
  await shot('18-settings-uz');
  await page.getByRole('button', { name: "Qorong'u" }).click();
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), true);
  await shot('19-settings-dark');
  await page.getByRole('button', { name: 'Tizim' }).click();
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('csms-settings')));
  assert.deepEqual(stored, { state: { lang: 'uz', theme: 'system' }, version: 0 });
  await page.reload();
  await page.getByRole('heading', { name: 'Sozlamalar' }).waitFor();
});

test('the server bar stops and starts the server through the desktop commands', async () => {
  const bar = page.locator('header');
  await bar.getByRole('button', { name: "To'xtatish" }).click();
  await bar.getByText("To'xtatilgan").waitFor();
  assert.equal(await bar.getByText(/API :/).count(), 0);
  await bar.getByRole('button', { name: 'Ishga tushirish' }).click();
  await bar.getByText(`API :${server.apiPort} • WS :${server.wsPort}`).waitFor();
});

test('profile page and sign-out', async () => {
  await page.getByTestId('user-menu').click();
  await page.getByRole('menuitem', { name: 'Profil' }).click();
  await page.getByText('Joriy hisob qaydnomasi', { exact: true }).waitFor();
  await shot('20-profile');
  await page.getByTestId('user-menu').click();
  await page.getByRole('menuitem', { name: 'Chiqish' }).click();
  await page.getByText('Tizimga kirish').first().waitFor();
});

test('a refused stored token ends on the sign-in page', async () => {
  await page.evaluate(() => localStorage.setItem('csms-auth', JSON.stringify({
    state: { token: 'not-a-token', user: { id: '1', username: 'admin', email: null, role: 'admin' }, isAuthenticated: true },
    version: 0,
  })));
  await page.reload();
  await page.getByText('Tizimga kirish').first().waitFor();
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('csms-auth') ?? 'null'));
  assert.equal(stored?.state?.token ?? null, null);
});
