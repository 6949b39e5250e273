// A connector's price typed in the dashboard is stored as typed, in each interface language, also
// when the web view's locale is another language's: the language's own number forms are read,
// anything else is refused inline with nothing sent, and "price updated" shows only when the stored
// value reads back the same. Amounts and dates are shown in the language's form, and an id tag's
// expiry is typed and shown in the language's date form and sent as the same ISO date. All of it
// at the default window size and on 768-pixel-high screens of 1024 and 1366 px, where the pricing
// tab and its dialog must also hold their layout.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { RPCClient } from 'ocpp-rpc';

import { api, openPage, shotsDir, startStack } from './lib/stack.js';

const STATION = 'CP-MONEY-1';
const PRICING = `/api/v1/charge-points/${STATION}/connectors/1/pricing`;
const TOTALS = `/api/v1/charge-points/${STATION}/connectors/1/totals`;
const RESET = `/api/v1/charge-points/${STATION}/connectors/1/reset-shift`;
const BASELINE = 777; // 7,77: any refused input leaves it in place
const NBSP = '\u00a0';
// The default window, then the small laptop screens.
const SIZES = [{ width: 1440, height: 900 }, { width: 1024, height: 768 }, { width: 1366, height: 768 }];

// Each language in a web view of its own locale and of another language's: the locale never decides.
const RUNS = [
  { lang: 'ru', locale: 'ru-RU' },
  { lang: 'ru', locale: 'en-US' },
  { lang: 'en', locale: 'en-US' },
  { lang: 'en', locale: 'ru-RU' },
  { lang: 'uz', locale: 'uz-UZ' },
];

const TEXT = {
  ru: {
    tab: 'Тарифы', edit: 'Изменить цену', save: 'Сохранить', cancel: 'Отмена', label: 'Цена за кВт·ч', updated: 'Цена обновлена',
    required: 'Введите цену', invalid: 'Введите число, например ', notStored: 'Сервер сохранил другую цену',
    precision: 'Не более двух знаков после запятой', example: `1${NBSP}500,50`, lastReset: 'Последний сброс',
    dateTime: /^\d\d\.\d\d\.\d{4}, \d\d:\d\d:\d\d$/, addTag: 'Добавить метку', expiry: 'Срок действия',
    pattern: 'ДД.ММ.ГГГГ', date: '31.12.2030', otherDate: '12/31/2030', dateInvalid: 'Введите дату, например 31.12.2030',
  },
  en: {
    tab: 'Pricing', edit: 'Edit Price', save: 'Save', cancel: 'Cancel', label: 'Price per kWh', updated: 'Price updated',
    required: 'Enter a price', invalid: 'Enter a number, for example ', notStored: 'The server stored a different price',
    precision: 'At most two decimal places', example: '1,500.50', lastReset: 'Last reset',
    dateTime: /^\d{1,2}\/\d{1,2}\/\d{4}, \d{1,2}:\d\d:\d\d [AP]M$/, addTag: 'Add Tag', expiry: 'Expiry',
    pattern: 'MM/DD/YYYY', date: '12/31/2030', otherDate: '31.12.2030', dateInvalid: 'Enter a date, for example 12/31/2030',
  },
  uz: {
    tab: 'Tariflar', edit: "Narxni o'zgartirish", save: 'Saqlash', cancel: 'Bekor qilish', label: 'kVt·soat narxi', updated: 'Narx yangilandi',
    required: 'Narxni kiriting', invalid: 'Raqam kiriting, masalan ', notStored: 'Server boshqa narxni saqladi',
    precision: "Verguldan keyin ko'pi bilan ikki raqam", example: `1${NBSP}500,50`, lastReset: 'Oxirgi tiklash',
    dateTime: /^\d\d\.\d\d\.\d{4}, \d\d:\d\d:\d\d$/, addTag: "Teg qo'shish", expiry: 'Amal qilish muddati',
    pattern: 'KK.OO.YYYY', date: '31.12.2030', otherDate: '12/31/2030', dateInvalid: 'Sanani kiriting, masalan 31.12.2030',
  },
};

// [typed, stored minor units, or the refusal shown]: the same in every language ...
const CASES = [
  ['1500,5', 150050],
  ['1 500,50', 150050],
  ['1500.5', 150050],
  ['0,01', 1],
  ['abc', 'invalid'],
  ['', 'required'],
];
// ... but for a comma before three digits: a decimal mark in ru and uz, a group mark in en.
const OWN_CASES = {
  ru: [['15,005', 'precision'], ['1,5', 150]],
  en: [['15,005', 1500500], ['1,500.50', 150050]],
  uz: [['15,005', 'precision']],
};
// The amount stored last in each language's form, on the pricing tab and in the edit field.
const SHOWN = { ru: `1${NBSP}500,50`, en: '1,500.50', uz: `1${NBSP}500,50` };

let stack;
let station;
let shots;

const storedPrice = async () => {
  const read = await api(stack, 'GET', TOTALS);
  assert.equal(read.status, 200, read.text);
  return read.json.data.price_per_kwh;
};

before(async () => {
  shots = shotsDir('money');
  stack = await startStack();
  const created = await api(stack, 'POST', '/api/v1/charge-points', { id: STATION, num_connectors: 1 });
  assert.equal(created.status, 201, created.text);
  // A finished session of an operator's size, so the totals show figures as long as real ones.
  const tag = await api(stack, 'POST', '/api/v1/id-tags', { id_tag: 'MONEY-DRIVER' });
  assert.equal(tag.status, 201, tag.text);
  assert.equal((await api(stack, 'PUT', PRICING, { price_per_kwh: 150050, currency: 'UZS' })).status, 200);
  station = new RPCClient({ endpoint: stack.server.wsUrl, identity: STATION, protocols: ['ocpp1.6'], strictMode: true });
  station.handle('GetConfiguration', () => ({ configurationKey: [] }));
  await station.connect();
  await station.call('BootNotification', { chargePointVendor: 'Volt', chargePointModel: 'Money-Test', firmwareVersion: '1.2.3' });
  await station.call('StatusNotification', { connectorId: 1, errorCode: 'NoError', status: 'Available' });
  const session = await station.call('StartTransaction', {
    connectorId: 1, idTag: 'MONEY-DRIVER', meterStart: 0, timestamp: new Date(Date.now() - 3_600_000).toISOString(),
  });
  await station.call('StopTransaction', { transactionId: session.transactionId, meterStop: 1_234_567, timestamp: new Date().toISOString() });
  const totals = await api(stack, 'GET', TOTALS);
  assert.equal(totals.status, 200, totals.text);
  assert.ok(totals.json.data.total_amount > 100_000_000, totals.text);
});

after(async () => {
  await station?.close({ force: true }).catch(() => {});
  await stack?.close();
});

// Runs in the page: what of the pricing tab or an open dialog leaves the screen, its dialog or its
// card, or cuts its own text, and a page that scrolls sideways.
function moneyFaults() {
  const faults = [];
  const screen = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
  const outside = (r, c) => r.left < c.left - 1 || r.right > c.right + 1 || r.top < c.top - 1 || r.bottom > c.bottom + 1;
  const where = (r) => `${Math.round(r.left)},${Math.round(r.top)}..${Math.round(r.right)},${Math.round(r.bottom)}`;
  const name = (el) => `${el.tagName.toLowerCase()} "${(el.getAttribute('aria-label') || el.textContent || '').trim().slice(0, 40)}"`;
  const shown = (el) => el.getBoundingClientRect().width > 0;
  const dialog = document.querySelector('[role=dialog]');
  if (dialog) {
    const d = dialog.getBoundingClientRect();
    if (outside(d, screen)) faults.push(`the dialog at ${where(d)} leaves the screen ${where(screen)}`);
    for (const el of [...dialog.querySelectorAll('button, input, label, p, [role=alert]')].filter(shown)) {
      const r = el.getBoundingClientRect();
      if (outside(r, d)) faults.push(`${name(el)} at ${where(r)} leaves the dialog at ${where(d)}`);
    }
  }
  const scope = [...document.querySelectorAll('main [data-slot=card], [role=dialog]')];
  for (const part of scope.filter(shown)) {
    const c = part.getBoundingClientRect();
    for (const el of [part, ...part.querySelectorAll('*')]) {
      if (!(el instanceof HTMLElement) || el.clientWidth === 0) continue;
      const style = getComputedStyle(el);
      if (style.clip !== 'auto' || style.clipPath !== 'none' || /auto|scroll/.test(style.overflowX)) continue;
      if (el.scrollWidth > el.clientWidth + 1) faults.push(`${name(el)} holds ${el.scrollWidth}px in ${el.clientWidth}px`);
      const r = el.getBoundingClientRect();
      if (el !== part && part.dataset.slot === 'card' && (r.left < c.left - 1 || r.right > c.right + 1)) {
        faults.push(`${name(el)} at ${where(r)} leaves its card at ${where(c)}`);
      }
    }
  }
  const root = document.documentElement;
  if (root.scrollWidth > root.clientWidth + 1) faults.push(`the page scrolls sideways: ${root.scrollWidth}px in ${root.clientWidth}px`);
  return faults;
}

for (const { width, height } of SIZES) {
  const size = `${width}x${height}`;
  for (const { lang, locale } of RUNS) {
    test(`the price field in ${lang} (web view locale ${locale}) at ${size}`, async () => {
      const text = TEXT[lang];
      const page = await openPage(stack, { lang, locale, width, height });
      const puts = [];
      const faults = [];
      page.on('request', (r) => { if (r.method() === 'PUT' && r.url().endsWith(PRICING)) puts.push(r.postDataJSON()); });
      const success = page.locator('[data-sonner-toast][data-type="success"]', { hasText: text.updated });
      const dialog = page.getByRole('dialog');
      const shot = async (name) => {
        await page.screenshot({ path: join(shots, `${size}-${lang}-${locale}-${name}.png`) });
        for (const fault of await page.evaluate(moneyFaults)) faults.push(`${name}: ${fault}`);
      };

      const openPricing = async () => {
        await page.goto(`${stack.site.url}/charge-points`);
        await page.getByTestId(`station-card-${STATION}`).click();
        await page.getByRole('tab', { name: text.tab }).click();
      };

      for (const [i, [typed, expected]] of [...CASES, ...OWN_CASES[lang]].entries()) {
        await tryCase(typed, expected, i);
      }

      async function tryCase(typed, expected, i) {
        const label = `${lang} (${locale}) at ${size} ${JSON.stringify(typed)}`;
        const put = await api(stack, 'PUT', PRICING, { price_per_kwh: BASELINE, currency: 'UZS' });
        assert.equal(put.status, 200, put.text);
        await openPricing();
        const sentBefore = puts.length;
        await page.getByRole('button', { name: text.edit }).click();
        await page.getByLabel(text.label).fill(typed);
        await dialog.getByRole('button', { name: text.save }).click();
        if (typeof expected === 'number') {
          await success.first().waitFor();
          assert.equal(await storedPrice(), expected, label);
          assert.deepEqual(puts.slice(sentBefore), [{ price_per_kwh: expected, currency: 'UZS' }], label);
          await dialog.waitFor({ state: 'detached' });
          await shot(`${i + 1}-stored`);
        } else {
          const error = dialog.getByRole('alert');
          if (expected === 'required') await error.getByText(text.required, { exact: true }).waitFor();
          else if (expected === 'precision') await error.getByText(text.precision, { exact: true }).waitFor();
          else await error.getByText(text.invalid + text.example, { exact: true }).waitFor(); // the language's form
          assert.equal(await page.getByLabel(text.label).getAttribute('aria-invalid'), 'true', label);
          await shot(`${i + 1}-refused`);
          assert.equal(puts.length, sentBefore, `${label}: nothing is sent`);
          assert.equal(await storedPrice(), BASELINE, label);
          assert.equal(await success.count(), 0, label);
          await dialog.getByRole('button', { name: text.cancel }).click();
        }
      }

      // What is stored is shown in the language's form, and the edit field starts from that text.
      assert.equal((await api(stack, 'PUT', PRICING, { price_per_kwh: 150050, currency: 'UZS' })).status, 200);
      assert.equal((await api(stack, 'POST', RESET)).status, 200);
      await openPricing();
      await page.getByText(SHOWN[lang], { exact: true }).waitFor();
      const reset = await page.getByText(`${text.lastReset}: `).textContent();
      assert.match(reset.slice(`${text.lastReset}: `.length), text.dateTime, reset);
      await shot('shown');
      await page.getByRole('button', { name: text.edit }).click();
      assert.equal(await page.getByLabel(text.label).inputValue(), SHOWN[lang]);
      await dialog.getByRole('button', { name: text.cancel }).click();

      // A stored value that differs from the one typed is an error, never "price updated".
      await openPricing();
      await page.route(`**${TOTALS}`, async (route) => {
        const res = await route.fetch();
        const body = await res.json();
        body.data.price_per_kwh = 500;
        await route.fulfill({ response: res, json: body });
      });
      await page.getByRole('button', { name: text.edit }).click();
      await page.getByLabel(text.label).fill('1500,5');
      await dialog.getByRole('button', { name: text.save }).click();
      const refusal = page.locator('[data-sonner-toast][data-type="error"]', { hasText: text.notStored });
      await refusal.waitFor();
      assert.equal(await success.count(), 0);
      await dialog.waitFor(); // left open to correct
      // Once it has slid in, the toast is whole on the screen.
      const box = async () => JSON.stringify(await refusal.boundingBox());
      for (let last = await box(), i = 0; i < 50; i++) {
        await page.waitForTimeout(200);
        const now = await box();
        if (now === last) break;
        last = now;
      }
      const toast = await refusal.boundingBox();
      if (toast.y < 0 || toast.y + toast.height > height + 1 || toast.x < 0 || toast.x + toast.width > width + 1) {
        faults.push(`not-confirmed: the toast at ${JSON.stringify(toast)} leaves the ${size} screen`);
      }
      await shot('not-confirmed');
      await page.context().close();
      assert.deepEqual(faults, [], `layout faults:\n${faults.join('\n')}`);
    });
  }

  // The expiry in the language's date form under another language's web view locale too: the
  // empty field shows the form's pattern and no date, another form is refused, the date is sent
  // as ISO and shown back in the language's form.
  for (const { lang, locale } of [{ lang: 'ru', locale: 'en-US' }, { lang: 'en', locale: 'ru-RU' }, { lang: 'uz', locale: 'en-US' }]) {
    test(`an id tag's expiry in ${lang}'s date form (web view locale ${locale}) at ${size}`, async () => {
      const text = TEXT[lang];
      const id = `EXP-${lang}-${width}`;
      const page = await openPage(stack, { lang, locale, width, height });
      const faults = [];
      const shot = async (name) => {
        await page.screenshot({ path: join(shots, `${size}-${lang}-${locale}-expiry-${name}.png`) });
        for (const fault of await page.evaluate(moneyFaults)) faults.push(`${name}: ${fault}`);
      };
      const posts = [];
      page.on('request', (r) => { if (r.method() === 'POST' && r.url().endsWith('/api/v1/id-tags')) posts.push(r.postDataJSON()); });
      await page.goto(`${stack.site.url}/id-tags`);
      await page.getByRole('button', { name: text.addTag }).click();
      const dialog = page.getByRole('dialog');
      const expiry = dialog.getByLabel(text.expiry);
      assert.equal(await expiry.inputValue(), '');
      assert.equal(await expiry.getAttribute('placeholder'), text.pattern);
      await shot('empty');
      await dialog.getByLabel('ID Tag *').fill(id);
      await expiry.fill(text.otherDate);
      await dialog.getByRole('button', { name: text.save, exact: true }).click();
      await dialog.getByRole('alert').getByText(text.dateInvalid, { exact: true }).waitFor();
      assert.equal(await expiry.getAttribute('aria-invalid'), 'true');
      await shot('refused');
      assert.deepEqual(posts, [], 'nothing is sent');
      await expiry.fill(text.date);
      await dialog.getByRole('button', { name: text.save, exact: true }).click();
      await dialog.waitFor({ state: 'detached' });
      assert.equal(posts.length, 1);
      assert.equal(posts[0].expiry_date, '2030-12-31T12:00:00Z');
      const stored = await api(stack, 'GET', `/api/v1/id-tags/${id}`);
      assert.equal(stored.status, 200, stored.text);
      assert.equal(stored.json.data.expiry_date.slice(0, 10), '2030-12-31');
      const row = page.getByRole('row').filter({ hasText: id });
      await row.getByText(lang === 'en' ? '12/31/2030' : '31.12.2030', { exact: true }).waitFor();
      await row.getByRole('button', { name: 'edit' }).click();
      assert.equal(await expiry.inputValue(), text.date);
      await shot('edit');
      await page.keyboard.press('Escape');
      await page.context().close();
      assert.deepEqual(faults, [], `layout faults:\n${faults.join('\n')}`);
    });
  }
}
