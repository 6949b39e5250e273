import { describe, expect, it } from 'vitest';
import { moneyFieldText, numberMarks, parseMoney } from '@/lib/money';
import { storedAsSent } from '@/lib/api/chargePoints';

const NBSP = '\u00a0';
const NNBSP = '\u202f';

describe('parseMoney', () => {
  // [typed, locale, minor units or the refusal]
  it.each([
    ['1500,5', 'ru-RU', 150050],
    ['1 500,50', 'ru-RU', 150050],
    [`1${NBSP}500,50`, 'ru-RU', 150050],
    [`1${NNBSP}500,50`, 'ru-RU', 150050],
    ['1500.5', 'ru-RU', 150050],
    ['0,01', 'ru-RU', 1],
    ['  42  ', 'ru-RU', 4200],
    [',5', 'ru-RU', 50],
    ['1,500', 'ru-RU', 150], // a comma is no grouping mark here: one and a half
    ['1.500,50', 'ru-RU', 150050],
    ['1 000 000', 'ru-RU', 100000000],
    ['1,250', 'ru-RU', 125],
    ['1500,5', 'uz-UZ', 150050],
    ['1 500,50', 'uz-UZ', 150050],
    ['1500.5', 'uz-UZ', 150050],
    ['0,01', 'uz-UZ', 1],
    ['1500,5', 'en-US', 150050], // a comma before one digit cannot group thousands
    ['1 500,50', 'en-US', 150050],
    ['1500.5', 'en-US', 150050],
    ['0,01', 'en-US', 1],
    ['1,500', 'en-US', 150000],
    ['1,500.50', 'en-US', 150050],
    ['1,500,000', 'en-US', 150000000],
    ['abc', 'ru-RU', 'invalid'],
    ['abc', 'en-US', 'invalid'],
    ['', 'ru-RU', 'empty'],
    ['   ', 'en-US', 'empty'],
    ['-5', 'ru-RU', 'invalid'],
    ['+5', 'ru-RU', 'invalid'],
    ['1e3', 'en-US', 'invalid'],
    ['15 00', 'ru-RU', 'invalid'],
    ['1  500', 'ru-RU', 'invalid'],
    ['1500,', 'ru-RU', 'invalid'],
    ['1,5,0', 'en-US', 'invalid'],
    ['1,500,000', 'ru-RU', 'invalid'],
    ['1.500.000,5', 'ru-RU', 150000050],
    ['1,5.5', 'en-US', 'invalid'],
    ['.', 'en-US', 'invalid'],
    ['12 руб', 'ru-RU', 'invalid'],
    ['0,005', 'ru-RU', 'precision'],
    ['1500,500', 'ru-RU', 150050],
    ['99999999999999999999', 'en-US', 'invalid'],
    // The interface language decides, by its code alone: the system's locale is never asked.
    ['15,005', 'ru', 'precision'],
    ['15,005', 'uz', 'precision'],
    ['15,005', 'en', 1500500],
    ['1 500,50', 'ru', 150050],
    [`1${NBSP}500,50`, 'uz', 150050],
    ['1,500.50', 'en', 150050],
    ['1,500.50', 'ru', 150050], // two marks: the last one is the decimal mark
    ['1.500', 'ru', 150],
    ['1.500', 'en', 150],
    ['1 500.50', 'en', 150050],
    ['1500,5', 'en', 150050],
    ['1,5', 'ru', 150],
  ])('%j in %s', (typed, locale, expected) => {
    const got = parseMoney(typed, locale);
    if (typeof expected === 'number') expect(got).toEqual({ ok: true, minor: expected });
    else expect(got).toEqual({ ok: false, reason: expected });
  });

  it.each(['ru', 'uz', 'en', 'ru-RU', 'uz-UZ', 'en-US', 'de-DE', 'fr-FR', 'en-IN'])('reads back what the page shows in %s', (locale) => {
    for (const minor of [0, 1, 150050, 123456789, 100000000]) {
      expect(parseMoney(moneyFieldText(minor, locale), locale), moneyFieldText(minor, locale)).toEqual({ ok: true, minor });
    }
  });

  it.each([
    [150050, 'ru', `1${NBSP}500,50`], [150050, 'uz', `1${NBSP}500,50`], [150050, 'en', '1,500.50'],
    [0, 'ru', '0,00'], [1, 'en', '0.01'], [100000000, 'ru', `1${NBSP}000${NBSP}000,00`], [123456789, 'en', '1,234,567.89'],
  ])('shows %i minor units in %s as %j', (minor, lang, text) => expect(moneyFieldText(minor, lang)).toBe(text));

  it('knows the marks of the interface language', () => {
    expect(numberMarks('en')).toEqual({ group: ',', decimal: '.' });
    expect(numberMarks('ru')).toEqual({ group: NBSP, decimal: ',' });
    expect(numberMarks('uz')).toEqual({ group: NBSP, decimal: ',' });
  });

  it('knows the marks of the page locale', () => {
    expect(numberMarks('en-US')).toEqual({ group: ',', decimal: '.' });
    expect(numberMarks('ru-RU').decimal).toBe(',');
    expect(/\s/.test(numberMarks('ru-RU').group)).toBe(true);
  });
});

describe('a stored connector pricing', () => {
  const sent = { price_per_kwh: 150050, currency: 'UZS' };
  it.each([
    ['is what was sent', { price_per_kwh: 150050, currency: 'UZS', transactions: 3 }, true],
    ['has another price', { price_per_kwh: 150000, currency: 'UZS' }, false],
    ['has another currency', { price_per_kwh: 150050, currency: 'USD' }, false],
    ['lacks a member', { price_per_kwh: 150050 }, false],
    ['is missing', undefined, false],
  ])('%s', (_, stored, expected) => {
    expect(storedAsSent(sent, stored)).toBe(expected);
  });
});
