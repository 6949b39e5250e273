// A connector's price typed in the dashboard is stored as typed, in each interface language, also
// when the web view's locale is another language's: the language's own number forms are read,
// anything else is refused inline with nothing sent, and "price updated" shows only when the stored
// value reads back the same. Amounts and dates are shown in the language's form, and the empty
// expiry field of a new id tag shows no date.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';

import { api, openPage, shotsDir, startStack } from './lib/stack.js';

const STATION = 'CP-MONEY-1';
const PRICING = `/api/v1/charge-points/${STATION}/connectors/1/pricing`;
const TOTALS = `/api/v1/charge-points/${STATION}/connectors/1/totals`;
const RESET = `/api/v1/charge-points/${STATION}/connectors/1/reset-shift`;
const BASELINE = 777; // 7,77: any refused input leaves it in place
const NBSP = '\u00a0';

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
  },
  en: {
    tab: 'Pricing', edit: 'Edit Price', save: 'Save', cancel: 'Cancel', label: 'Price per kWh', updated: 'Price updated',
    required: 'Enter a price', invalid: 'Enter a number, for example ', notStored: 'The server stored a different price',
    precision: 'At most two decimal places', example: '1,500.50', lastReset: 'Last reset',
    dateTime: /^\d{1,2}\/\d{1,2}\/\d{4}, \d{1,2}:\d\d:\d\d [AP]M$/, addTag: 'Add Tag', expiry: 'Expiry',
  },
  uz: {
    tab: 'Tariflar', edit: "Narxni o'zgartirish", save: 'Saqlash', cancel: 'Bekor qilish', label: 'kVt·soat narxi', updated: 'Narx yangilandi',
    required: 'Narxni kiriting', invalid: 'Raqam kiriting, masalan ', notStored: 'Server boshqa narxni saqladi',
    precision: "Verguldan keyin ko'pi bilan ikki raqam", example: `1${NBSP}500,50`, lastReset: 'Oxirgi tiklash',
    dateTime: /^\d\d\.\d\d\.\d{4}, \d\d:\d\d:\d\d$/, addTag: "Teg qo'shish", expiry: 'Amal qilish muddati',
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

for (const { lang, locale } of RUNS) {
  test(`the price field in ${lang} (web view locale ${locale})`, async () => {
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

    for (const [i, [typed, expected]] of [...CASES, ...OWN_CASES[lang]].entries()) {
      await tryCase(typed, expected, i);
    }

    async function tryCase(typed, expected, i) {
      const label = `${lang} (${locale}) ${JSON.stringify(typed)}`;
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
        await page.screenshot({ path: join(shots, `${lang}-${locale}-${i + 1}-stored.png`) });
      } else {
        const error = dialog.getByRole('alert');
        if (expected === 'required') await error.getByText(text.required, { exact: true }).waitFor();
        else if (expected === 'precision') await error.getByText(text.precision, { exact: true }).waitFor();
        else await error.getByText(text.invalid + text.example, { exact: true }).waitFor(); // the language's form
        assert.equal(await page.getByLabel(text.label).getAttribute('aria-invalid'), 'true', label);
        await page.screenshot({ path: join(shots, `${lang}-${locale}-${i + 1}-refused.png`) });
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
    await page.screenshot({ path: join(shots, `${lang}-${locale}-shown.png`) });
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
    await page.locator('[data-sonner-toast][data-type="error"]', { hasText: text.notStored }).waitFor();
    assert.equal(await success.count(), 0);
    await dialog.waitFor(); // left open to correct
    await page.screenshot({ path: join(shots, `${lang}-${locale}-not-confirmed.png`) });
    await page.context().close();
  });
}

for (const { lang, locale } of [{ lang: 'ru', locale: 'en-US' }, { lang: 'en', locale: 'en-US' }]) {
  test(`the empty expiry field of a new id tag shows no date in ${lang} (web view locale ${locale})`, async () => {
    const text = TEXT[lang];
    const page = await openPage(stack, { lang, locale });
    await page.goto(`${stack.site.url}/id-tags`);
    await page.getByRole('button', { name: text.addTag }).click();
    const expiry = page.getByRole('dialog').getByLabel(text.expiry);
    assert.equal(await expiry.inputValue(), '');
    const color = () => expiry.evaluate((el) => getComputedStyle(el).color);
    assert.equal(await color(), 'rgba(0, 0, 0, 0)', 'nothing is drawn in the empty field');
    await page.screenshot({ path: join(shots, `${lang}-${locale}-expiry-empty.png`) });
    await expiry.fill('2030-12-31');
    await expiry.blur();
    assert.notEqual(await color(), 'rgba(0, 0, 0, 0)', 'a chosen date is shown');
    await page.screenshot({ path: join(shots, `${lang}-${locale}-expiry-chosen.png`) });
    await page.context().close();
  });
}
