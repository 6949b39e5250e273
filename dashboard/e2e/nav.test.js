// The sidebar from a station's detail view, a connector's status as the station announces it (on
// the list and in the detail view, after a remote start too), and no zero figure before the first
// answer, in ru and en at 1024x768 and 1366x768. Screenshots land in VELKORA_DASHBOARD_SHOTS/nav.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { RPCClient } from 'ocpp-rpc';

import { api, openPage, shotsDir, startStack } from './lib/stack.js';

const STATION = 'CP-NAV-1';
const SIZES = [[1024, 768], [1366, 768]];
const TEXT = {
  ru: {
    locale: 'ru-RU', stations: 'Станции', stationsTitle: 'Зарядные станции', transactions: 'Транзакции',
    dashboard: 'Панель управления', start: 'Старт', remoteStart: 'Удалённый старт', total: 'Всего',
  },
  en: {
    locale: 'en-US', stations: 'Charge Points', stationsTitle: 'Charge Points', transactions: 'Transactions',
    dashboard: 'Dashboard', start: 'Start', remoteStart: 'Remote Start', total: 'Total',
  },
};
// Well under the list's 10 s poll, which reads the cards again only every other time.
const AT_ONCE_MS = 5000;

let stack;
let station;
let shots;
let session = null;  // the transaction a remote start began

before(async () => {
  shots = shotsDir('nav');
  stack = await startStack();
  const tag = await api(stack, 'POST', '/api/v1/id-tags', { id_tag: 'NAV-DRIVER', name: 'Nav driver' });
  assert.equal(tag.status, 201, tag.text);
  station = new RPCClient({ endpoint: stack.server.wsUrl, identity: STATION, protocols: ['ocpp1.6'], strictMode: true });
  // A remote start is taken: the station then says the connector charges, as a real one does.
  station.handle('RemoteStartTransaction', ({ params }) => {
    setTimeout(() => void begin(params.connectorId ?? 1, params.idTag), 200);
    return { status: 'Accepted' };
  });
  await station.connect();
  await station.call('BootNotification', { chargePointVendor: 'Volt', chargePointModel: 'Nav' });
  for (const connectorId of [1, 2]) await announce(connectorId, 'Available');
});

after(async () => {
  await station?.close({ force: true }).catch(() => {});
  await stack?.close();
});

async function begin(connectorId, idTag) {
  const started = await station.call('StartTransaction', { connectorId, idTag, meterStart: 0, timestamp: new Date().toISOString() });
  session = started.transactionId;
  await announce(connectorId, 'Charging');
}

async function end() {
  if (session === null) return;
  await station.call('StopTransaction', { transactionId: session, meterStop: 500, timestamp: new Date().toISOString() });
  session = null;
}

function announce(connectorId, status) {
  return station.call('StatusNotification', { connectorId, errorCode: 'NoError', status }).catch(() => {});
}

async function openStation(page) {
  await page.getByTestId(`station-card-${STATION}`).click();
  await page.getByRole('heading', { name: STATION }).waitFor();
}

for (const [lang, words] of Object.entries(TEXT)) {
  for (const [width, height] of SIZES) {
    const size = `${lang}-${width}x${height}`;

    test(`${size}: every sidebar entry shows its page from a station's detail view`, async () => {
      const page = await openPage(stack, { lang, locale: words.locale, width, height });
      try {
        await page.goto(`${stack.site.url}/charge-points`);
        await openStation(page);
        await page.locator('aside nav a', { hasText: words.stations }).click();
        await page.getByTestId(`station-card-${STATION}`).waitFor();
        assert.equal(await page.getByRole('heading', { name: STATION }).count(), 0, 'the detail view stayed');
        await page.getByRole('heading', { name: words.stationsTitle, exact: true }).waitFor();
        await page.screenshot({ path: join(shots, `${size}-sidebar-back-to-list.png`) });

        await openStation(page);
        await page.locator('aside nav a', { hasText: words.transactions }).click();
        await page.getByRole('heading', { name: words.transactions, exact: true }).waitFor();
        await page.locator('aside nav a', { hasText: words.stations }).click();
        await page.getByTestId(`station-card-${STATION}`).waitFor();
        assert.equal(await page.getByRole('heading', { name: STATION }).count(), 0, 'the detail view came back');
      } finally {
        await page.context().close();
      }
    });

    test(`${size}: a connector's announced status shows at once, on the card and in the detail`, async () => {
      await announce(1, 'Available');
      await announce(2, 'Available');
      const page = await openPage(stack, { lang, locale: words.locale, width, height });
      try {
        await page.goto(`${stack.site.url}/charge-points`);
        const card = page.getByTestId(`station-card-${STATION}`);
        await card.getByText('#2 Available').waitFor();
        // Let the page's socket open before the station speaks.
        await page.waitForTimeout(1500);
        await announce(2, 'Faulted');
        await card.getByText('#2 Faulted').waitFor({ timeout: AT_ONCE_MS });
        await announce(2, 'Available');
        await card.getByText('#2 Available').waitFor({ timeout: AT_ONCE_MS });

        await openStation(page);
        const connector = page.getByTestId('connector-1');
        await connector.getByText('Available', { exact: true }).waitFor();
        await connector.getByRole('button', { name: words.remoteStart }).click();
        await page.getByRole('dialog').getByRole('combobox').click();
        await page.getByRole('option', { name: /NAV-DRIVER/ }).click();
        await page.getByRole('dialog').getByRole('button', { name: words.start, exact: true }).click();
        await connector.getByText('Charging', { exact: true }).waitFor({ timeout: AT_ONCE_MS });
        // The session's panel comes with the status, not with the detail's next 5 s refresh.
        await connector.getByText(`TX #${session}`).waitFor({ timeout: AT_ONCE_MS });
        await page.screenshot({ path: join(shots, `${size}-detail-after-remote-start.png`) });

        // Back on the list the card already tells what the detail view told.
        await page.getByRole('button', { name: 'back' }).click();
        await card.getByText('#1 Charging').waitFor({ timeout: AT_ONCE_MS });
        await page.screenshot({ path: join(shots, `${size}-list-after-remote-start.png`) });
        assert.equal(await card.getByText('#1 Available').count(), 0);
      } finally {
        await page.context().close();
        await end();
        await announce(1, 'Available');
      }
    });

    test(`${size}: no figure shows before its first answer`, async () => {
      const page = await openPage(stack, { lang, locale: words.locale, width, height });
      const held = [];
      let holding = true;
      // The answers the figures come from are held until the loading state was seen.
      await page.route(/\/api\/v1\/(charge-points(\/stats)?|transactions)(\?.*)?$/,
        (route) => (holding ? held.push(route) : route.continue()));
      const hold = () => { holding = true; };
      const release = async () => {
        holding = false;
        for (const route of held.splice(0)) await route.continue();
      };
      try {
        await page.goto(`${stack.site.url}/`);
        await page.getByRole('heading', { name: words.dashboard, exact: true }).waitFor();
        await page.getByTestId('stat-card').first().waitFor();
        assert.equal(await page.getByTestId('stat-loading').count(), 4);
        const figures = await page.getByTestId('stat-card').allInnerTexts();
        assert.ok(figures.every((f) => !/\b0\b/.test(f)), `a zero before the answer: ${figures.join(' | ')}`);
        await page.screenshot({ path: join(shots, `${size}-dashboard-loading.png`) });
        await release();
        await page.getByTestId('stat-card').first().getByText('1', { exact: true }).waitFor();
        assert.equal(await page.getByTestId('stat-loading').count(), 0);
        await page.screenshot({ path: join(shots, `${size}-dashboard-answered.png`) });

        hold();
        await page.locator('aside nav a', { hasText: words.transactions }).click();
        await page.getByRole('heading', { name: words.transactions, exact: true }).waitFor();
        await page.getByTestId('figure-loading').first().waitFor();
        assert.equal(await page.getByTestId('figure-loading').count(), 4);
        await page.screenshot({ path: join(shots, `${size}-transactions-loading.png`) });
        await release();
        await page.waitForFunction(() => document.querySelectorAll('[data-testid="figure-loading"]').length === 0);

        hold();
        await page.locator('aside nav a', { hasText: words.stations }).click();
        const count = page.getByTestId('stations-count');
        await count.waitFor();
        assert.ok(!/\d/.test(await count.innerText()), 'the station count showed before its answer');
        await page.screenshot({ path: join(shots, `${size}-charge-points-loading.png`) });
        await release();
        await count.getByText(/1/).waitFor();
      } finally {
        await page.context().close();
      }
    });
  }
}
