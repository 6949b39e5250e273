// Every page at 1024 and 1440 px in ru, en and uz, with a live station, a finished and a running
// session, a tag and two API keys to show: a screenshot of each, and no button, field, select or
// tile that spills out of its card or cuts its own text. The API-keys page tells what a key may do.
// On 768-pixel-high screens of 1024 and 1366 px, in ru and en: a long station id reads in full, the
// tables need no sideways scrolling for their row actions, and the user menu is on screen.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { RPCClient } from 'ocpp-rpc';

import { LANGUAGES, api, openPage, shotsDir, startStack } from './lib/stack.js';

const STATION = 'CP-LAYOUT-1';
const WIDTHS = [1024, 1440];
const LONG_STATION = 'OPERATOR-STATION-000123';
const LONG_TAG = 'OPERATOR-TAG-0000123'; // 20 characters, the longest OCPP 1.6 allows
const SMALL_SCREENS = [[1024, 768], [1366, 768]];
const PAGES = [
  ['dashboard', '/'],
  ['charge-points', '/charge-points'],
  ['transactions', '/transactions'],
  ['analytics', '/analytics'],
  ['id-tags', '/id-tags'],
  ['monitoring', '/monitoring'],
  ['api-keys', '/api-keys'],
  ['settings', '/settings'],
  ['profile', '/profile'],
];
const KEYS_TEXT = {
  ru: { full: 'Полный доступ оператора', create: 'Создать ключ', lifetime: 'Срок действия', unit: 'дней', implies: 'Запись (:write) включает чтение (:read)' },
  en: { full: 'Full operator access', create: 'Create Key', lifetime: 'Lifetime', unit: 'days', implies: 'Write (:write) includes read (:read)' },
  uz: { full: "Operatorning to'liq huquqi", create: 'Kalit yaratish', lifetime: 'Amal qilish muddati', unit: 'kun', implies: "Yozish (:write) o'sha bo'limni o'qishni (:read)" },
};

let stack;
let station;
let longStation;
let shots;

// Runs in the page: what spills out of its card or cuts its own text.
function layoutFaults() {
  const faults = [];
  const name = (el) => {
    const text = (el.getAttribute('placeholder') || el.getAttribute('aria-label') || el.textContent || '').trim();
    return `${el.tagName.toLowerCase()}${el.dataset.slot ? `[${el.dataset.slot}]` : ''} "${text.slice(0, 50)}"`;
  };
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0;
  };
  // Inside a sideways scroller (a wide table) a control may lie outside the visible part.
  const scrolled = (el, stop) => {
    for (let p = el.parentElement; p && p !== stop; p = p.parentElement) {
      if (/auto|scroll/.test(getComputedStyle(p).overflowX)) return true;
    }
    return false;
  };
  const measure = document.createElement('canvas').getContext('2d');
  const controls = document.querySelectorAll(
    'button, input:not([type=checkbox]):not([type=radio]), select, [role=combobox], [data-slot=tile]');
  for (const el of [...controls].filter(shown)) {
    for (const inner of [el, ...el.querySelectorAll('*')]) {
      if (!(inner instanceof HTMLElement) || inner.clientWidth === 0) continue;
      const style = getComputedStyle(inner);
      if (style.clip !== 'auto' || style.clipPath !== 'none') continue; // text for screen readers only
      if (inner.scrollWidth > inner.clientWidth + 1) {
        faults.push(`${name(el)} cuts its text: ${inner.scrollWidth}px in ${inner.clientWidth}px`);
        break;
      }
    }
    if (el instanceof HTMLInputElement && el.placeholder && el.value === '') {
      const style = getComputedStyle(el);
      measure.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const room = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      const needed = measure.measureText(el.placeholder).width;
      if (needed > room + 1) faults.push(`${name(el)} cuts its placeholder: ${Math.ceil(needed)}px in ${room}px`);
    }
    const card = el.closest('[data-slot=card], [role=dialog]') ?? el.closest('main, header, aside') ?? document.body;
    if (scrolled(el, card)) continue;
    const r = el.getBoundingClientRect();
    const c = card.getBoundingClientRect();
    const boxed = card.matches('[data-slot=card], [role=dialog]'); // the page's own parts scroll down
    if (r.left < c.left - 1 || r.right > c.right + 1 || (boxed && r.bottom > c.bottom + 1)) {
      faults.push(`${name(el)} at ${Math.round(r.left)}..${Math.round(r.right)} leaves its ${card.dataset.slot ?? card.tagName.toLowerCase()} at ${Math.round(c.left)}..${Math.round(c.right)}`);
    }
  }
  for (const card of document.querySelectorAll('[data-slot=card], [role=dialog]')) {
    if (shown(card) && card.scrollWidth > card.clientWidth + 1) {
      faults.push(`${name(card)} holds ${card.scrollWidth}px in ${card.clientWidth}px`);
    }
  }
  const root = document.documentElement;
  if (root.scrollWidth > root.clientWidth + 1) faults.push(`the page scrolls sideways: ${root.scrollWidth}px in ${root.clientWidth}px`);
  return faults;
}

async function settle(page) {
  await page.waitForLoadState('networkidle');
  await page.waitForTimeout(400); // toasts and transitions
}

// The page scrolls inside its main part, so the window is made as tall as that content for the
// picture and the check to take in all of it.
async function check(page, file, faults) {
  const size = page.viewportSize();
  const tall = await page.evaluate(() => {
    const main = document.querySelector('main');
    return main ? main.scrollHeight - main.clientHeight + window.innerHeight : window.innerHeight;
  });
  if (tall > size.height) {
    await page.setViewportSize({ width: size.width, height: tall });
    await page.waitForTimeout(200);
  }
  await page.screenshot({ path: join(shots, `${file}.png`) });
  for (const fault of await page.evaluate(layoutFaults)) faults.push(`${file}: ${fault}`);
  if (tall > size.height) await page.setViewportSize(size);
}

before(async () => {
  shots = shotsDir('layout');
  stack = await startStack();
  const tag = await api(stack, 'POST', '/api/v1/id-tags', { id_tag: 'LAYOUT-DRIVER', name: 'Fleet car 12' });
  assert.equal(tag.status, 201, tag.text);
  for (const body of [{ name: 'unrestricted', scopes: [] }, { name: 'billing-export', scopes: ['transactions:read', 'analytics:read'] }]) {
    const key = await api(stack, 'POST', '/api/v1/api-keys', { ...body, expires_in_days: 90 });
    assert.equal(key.status, 201, key.text);
  }

  station = new RPCClient({ endpoint: stack.server.wsUrl, identity: STATION, protocols: ['ocpp1.6'], strictMode: true });
  station.handle('GetConfiguration', () => ({ configurationKey: [{ key: 'HeartbeatInterval', readonly: false, value: '300' }] }));
  await station.connect();
  await station.call('BootNotification', { chargePointVendor: 'Volt', chargePointModel: 'Layout-Test', firmwareVersion: '1.2.3' });
  for (const connectorId of [1, 2]) {
    await station.call('StatusNotification', { connectorId, errorCode: 'NoError', status: 'Available' });
  }
  const price = await api(stack, 'PUT', `/api/v1/charge-points/${STATION}/connectors/1/pricing`, { price_per_kwh: 150050, currency: 'UZS' });
  assert.equal(price.status, 200, price.text);
  // A finished session for the analytics figures, then a running one for the connector card.
  const done = await station.call('StartTransaction', {
    connectorId: 1, idTag: 'LAYOUT-DRIVER', meterStart: 1000, timestamp: new Date(Date.now() - 3_600_000).toISOString(),
  });
  await station.call('StopTransaction', { transactionId: done.transactionId, meterStop: 124_456, timestamp: new Date().toISOString() });
  const running = await station.call('StartTransaction', {
    connectorId: 1, idTag: 'LAYOUT-DRIVER', meterStart: 124_456, timestamp: new Date(Date.now() - 65_000).toISOString(),
  });
  await station.call('StatusNotification', { connectorId: 1, errorCode: 'NoError', status: 'Charging' });
  await station.call('MeterValues', {
    connectorId: 1,
    transactionId: running.transactionId,
    meterValue: [{
      timestamp: new Date().toISOString(),
      sampledValue: [
        { value: '137.9', measurand: 'Energy.Active.Import.Register', unit: 'kWh' },
        { value: '22.1', measurand: 'Power.Active.Import', unit: 'kW' },
        { value: '64', measurand: 'SoC', unit: 'Percent' },
      ],
    }],
  });

  // A station whose id is as long as operators' ids are, with a running session of a long tag.
  const longTag = await api(stack, 'POST', '/api/v1/id-tags', { id_tag: LONG_TAG, name: 'Depot bus 7' });
  assert.equal(longTag.status, 201, longTag.text);
  longStation = new RPCClient({ endpoint: stack.server.wsUrl, identity: LONG_STATION, protocols: ['ocpp1.6'], strictMode: true });
  longStation.handle('GetConfiguration', () => ({ configurationKey: [] }));
  await longStation.connect();
  await longStation.call('BootNotification', { chargePointVendor: 'Volt', chargePointModel: 'Layout-Long', firmwareVersion: '1.2.3' });
  await longStation.call('StatusNotification', { connectorId: 1, errorCode: 'NoError', status: 'Available' });
  await longStation.call('StartTransaction', {
    connectorId: 1, idTag: LONG_TAG, meterStart: 0, timestamp: new Date(Date.now() - 120_000).toISOString(),
  });
  await longStation.call('StatusNotification', { connectorId: 1, errorCode: 'NoError', status: 'Charging' });
});

after(async () => {
  await longStation?.close({ force: true }).catch(() => {});
  await station?.close({ force: true }).catch(() => {});
  await stack?.close();
});

for (const { lang, locale } of LANGUAGES) {
  test(`every page holds its layout in ${lang}`, async () => {
    const faults = [];
    for (const width of WIDTHS) {
      const page = await openPage(stack, { lang, locale, width, height: 900 });
      const at = (name) => `${lang}-${width}-${name}`;
      for (const [name, path] of PAGES) {
        await page.goto(`${stack.site.url}${path}`);
        await settle(page);
        await check(page, at(name), faults);
      }

      // The station's detail, tab by tab.
      await page.goto(`${stack.site.url}/charge-points`);
      await page.getByTestId(`station-card-${STATION}`).click();
      await page.getByTestId('connector-1').waitFor();
      const tabs = page.getByRole('tab');
      const count = await tabs.count();
      for (let i = 0; i < count; i++) {
        await tabs.nth(i).click();
        await settle(page);
        await check(page, at(`station-tab${i + 1}`), faults);
      }

      // The API keys: an empty scope list is full access, and the dialog says what the fields mean.
      const text = KEYS_TEXT[lang];
      await page.goto(`${stack.site.url}/api-keys`);
      await page.getByTestId('scopes-unrestricted').getByText(text.full, { exact: true }).waitFor();
      assert.equal(await page.getByTestId('scopes-billing-export').getByText(text.full).count(), 0);
      await page.getByRole('button', { name: text.create }).first().click();
      const dialog = page.getByRole('dialog');
      assert.equal(await dialog.getByLabel(text.lifetime, { exact: true }).inputValue(), '90');
      await dialog.getByText(text.unit, { exact: true }).waitFor();
      await dialog.getByText(text.implies).waitFor();
      await dialog.getByTestId('scopes-empty-hint').waitFor();
      await settle(page);
      await check(page, at('api-key-dialog'), faults);
      await page.keyboard.press('Escape');
      await page.context().close();
    }
    assert.deepEqual(faults, [], `layout faults:\n${faults.join('\n')}`);
  });
}

// Runs in the page: tables that scroll sideways, row buttons out of the window, station ids cut,
// icons cut by their box.
function smallScreenFaults() {
  const faults = [];
  const view = { width: window.innerWidth, height: window.innerHeight };
  for (const box of document.querySelectorAll('[data-slot=table-container]')) {
    if (box.scrollWidth > box.clientWidth + 1) faults.push(`a table scrolls sideways: ${box.scrollWidth}px in ${box.clientWidth}px`);
  }
  for (const button of document.querySelectorAll('[data-slot=table] button')) {
    const r = button.getBoundingClientRect();
    if (r.width === 0) continue;
    if (r.left < 0 || r.right > view.width + 1) {
      faults.push(`row button "${button.getAttribute('aria-label') ?? button.textContent}" at ${Math.round(r.left)}..${Math.round(r.right)} of ${view.width}`);
    }
  }
  for (const title of document.querySelectorAll('[data-slot=card-title]')) {
    if (title.scrollWidth > title.clientWidth + 1 || getComputedStyle(title).textOverflow === 'ellipsis') {
      faults.push(`card title "${title.textContent}" is cut: ${title.scrollWidth}px in ${title.clientWidth}px`);
    }
  }
  for (const icon of document.querySelectorAll('main svg')) {
    const r = icon.getBoundingClientRect();
    if (r.width === 0) continue;
    // An icon's square tint that a long text beside it squeezed into a narrow strip.
    const tint = icon.parentElement;
    const own = tint.getBoundingClientRect();
    if (getComputedStyle(tint).backgroundColor !== 'rgba(0, 0, 0, 0)' && tint.tagName !== 'BUTTON' && own.width + 0.5 < own.height) {
      faults.push(`an icon's box is squeezed to ${Math.round(own.width)}x${Math.round(own.height)}px`);
    }
    for (let p = icon.parentElement; p && p.tagName !== 'MAIN'; p = p.parentElement) {
      if (getComputedStyle(p).overflow === 'visible') continue;
      const c = p.getBoundingClientRect();
      if (r.left < c.left - 0.5 || r.right > c.right + 0.5 || r.top < c.top - 0.5 || r.bottom > c.bottom + 0.5) {
        faults.push(`an icon in ${p.tagName.toLowerCase()}${p.dataset.slot ? `[${p.dataset.slot}]` : ''} is cut by it`);
        break;
      }
    }
  }
  return faults;
}

for (const { lang, locale } of LANGUAGES.filter((l) => l.lang !== 'uz')) {
  test(`small screens show ids, row actions and the user menu in full in ${lang}`, async () => {
    const faults = [];
    for (const [width, height] of SMALL_SCREENS) {
      const page = await openPage(stack, { lang, locale, width, height });
      const at = (name) => `${lang}-${width}x${height}-${name}`;
      const look = async (name) => {
        await settle(page);
        await page.screenshot({ path: join(shots, `${at(name)}.png`), fullPage: true });
        for (const fault of await page.evaluate(smallScreenFaults)) faults.push(`${at(name)}: ${fault}`);
      };

      await page.goto(`${stack.site.url}/`);
      await page.getByTestId('stat-card').first().waitFor();
      await page.waitForFunction(() => !document.querySelector('[data-testid=stat-loading]'));
      await look('dashboard');

      await page.goto(`${stack.site.url}/charge-points`);
      const card = page.getByTestId(`station-card-${LONG_STATION}`);
      await card.getByText(LONG_STATION, { exact: true }).waitFor();
      await look('charge-points');

      await page.goto(`${stack.site.url}/transactions`);
      await page.getByRole('cell', { name: LONG_STATION, exact: true }).waitFor();
      await look('transactions');

      await page.goto(`${stack.site.url}/id-tags`);
      await page.getByRole('cell', { name: LONG_TAG, exact: true }).waitFor();
      await look('id-tags');

      await page.goto(`${stack.site.url}/charge-points`);
      await card.click();
      await page.getByTestId('connector-1').waitFor();
      await look('station');

      // The user menu opens at the bottom of the sidebar: every entry, sign-out too, is on screen.
      await page.getByTestId('user-menu').click();
      const items = page.getByRole('menuitem');
      await items.last().waitFor();
      await page.waitForTimeout(300); // the menu's opening animation
      await page.screenshot({ path: join(shots, `${at('user-menu')}.png`) });
      for (const box of await items.evaluateAll((els) => els.map((el) => {
        const r = el.getBoundingClientRect();
        return { text: el.textContent.trim(), top: r.top, bottom: r.bottom, left: r.left, right: r.right };
      }))) {
        if (box.top < 0 || box.bottom > height + 1 || box.left < 0 || box.right > width + 1) {
          faults.push(`${at('user-menu')}: "${box.text}" at ${Math.round(box.left)},${Math.round(box.top)}..${Math.round(box.right)},${Math.round(box.bottom)}`);
        }
      }
      await page.keyboard.press('Escape');
      await page.context().close();
    }
    assert.deepEqual(faults, [], `small-screen faults:\n${faults.join('\n')}`);
  });
}
