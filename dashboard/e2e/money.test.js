// A connector's price typed in the dashboard is stored as typed, in each language with the web view
// locale that goes with it: the page's own number forms are read, anything else is refused inline
// with nothing sent, and "price updated" shows only when the stored value reads back the same.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';

import { LANGUAGES, api, openPage, shotsDir, startStack } from './lib/stack.js';

const STATION = 'CP-MONEY-1';
const PRICING = `/api/v1/charge-points/${STATION}/connectors/1/pricing`;
const TOTALS = `/api/v1/charge-points/${STATION}/connectors/1/totals`;
const BASELINE = 777; // 7,77: any refused input leaves it in place

const TEXT = {
  ru: {
    tab: 'Тарифы', edit: 'Изменить цену', save: 'Сохранить', cancel: 'Отмена', label: 'Цена за кВт·ч', updated: 'Цена обновлена',
    required: 'Введите цену', invalid: 'Введите число, например ', notStored: 'Сервер сохранил другую цену',
  },
  en: {
    tab: 'Pricing', edit: 'Edit Price', save: 'Save', cancel: 'Cancel', label: 'Price per kWh', updated: 'Price updated',
    required: 'Enter a price', invalid: 'Enter a number, for example ', notStored: 'The server stored a different price',
  },
  uz: {
    tab: 'Tariflar', edit: "Narxni o'zgartirish", save: 'Saqlash', cancel: 'Bekor qilish', label: 'kVt·soat narxi', updated: 'Narx yangilandi',
    required: 'Narxni kiriting', invalid: 'Raqam kiriting, masalan ', notStored: 'Server boshqa narxni saqladi',
  },
};

// [typed, stored minor units, or the refusal shown]
const CASES = [
  ['1500,5', 150050],
  ['1 500,50', 150050],
  ['1500.5', 150050],
  ['0,01', 1],
  ['abc', 'invalid'],
  ['', 'required'],
];

let stack;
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
});

after(async () => {
  await stack?.close();
});

for (const { lang, locale } of LANGUAGES) {
  test(`the price field in ${lang} (${locale})`, async () => {
    const text = TEXT[lang];
    const page = await openPage(stack, { lang, locale });
    const puts = [];
    page.on('request', (r) => { if (r.method() === 'PUT' && r.url().endsWith(PRICING)) puts.push(r.postDataJSON()); });
    const success = page.locator('[data-sonner-toast][data-type="success"]', { hasText: text.updated });
    const dialog = page.getByRole('dialog');

    const openPricing = async () => {
      await page.goto(`${stack.site.url}/charge-points`);
      await page.getByTestId(`station-card-${STATION}`).click();
      await page.getByRole('tab', { name: text.tab }).click();
    };

    for (const [i, [typed, expected]] of CASES.entries()) {
      await tryCase(typed, expected, i);
    }

    async function tryCase(typed, expected, i) {
      const label = `${lang} ${JSON.stringify(typed)}`;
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
        await page.screenshot({ path: join(shots, `${lang}-${i + 1}-stored.png`) });
      } else {
        const error = dialog.getByRole('alert');
        if (expected === 'required') await error.getByText(text.required, { exact: true }).waitFor();
        else {
          // The example is in the page's own number form (Chromium has no Uzbek forms: en-US ones).
          const example = await page.evaluate(() => (1500.5).toLocaleString(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 2 }));
          await error.getByText(text.invalid + example, { exact: true }).waitFor();
        }
        assert.equal(await page.getByLabel(text.label).getAttribute('aria-invalid'), 'true', label);
        await page.screenshot({ path: join(shots, `${lang}-${i + 1}-refused.png`) });
        assert.equal(puts.length, sentBefore, `${label}: nothing is sent`);
        assert.equal(await storedPrice(), BASELINE, label);
        assert.equal(await success.count(), 0, label);
        await dialog.getByRole('button', { name: text.cancel }).click();
      }
    }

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
    await page.locator('[data-sonner-toast][data-type="error"]', { hasText: text.notStored }).waitFor();
    assert.equal(await success.count(), 0);
    await dialog.waitFor(); // left open to correct
    await page.screenshot({ path: join(shots, `${lang}-7-not-confirmed.png`) });
    await page.context().close();
  });
}
