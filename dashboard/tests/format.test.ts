import { describe, expect, it } from 'vitest';
import {
  capitalize, connectorBadgeVariant, connectorStatusClasses, dateFieldText, formatAgo, formatDate, formatDateTime, formatDecimal, formatElapsed,
  formatEnergy, formatKwh, formatMoney, formatPower, formatSpan, formatTxDuration, getInitials, languageOf, pageCount,
  parseDateField,
} from '@/lib/format';

const NOW = Date.parse('2026-03-01T12:00:00Z');
const ago = (s: number) => new Date(NOW - s * 1000).toISOString();

describe('formatters', () => {
  it.each([
    [3725, '1h 02m'], [65, '1m 05s'], [0, '0m 00s'], [59, '0m 59s'], [3600, '1h 00m'], [-30, '0m 00s'],
  ])('formatElapsed(%i s) = %s', (s, text) => expect(formatElapsed(ago(s), NOW)).toBe(text));

  it.each([
    [null, '0 Wh'], [undefined, '0 Wh'], [0, '0 Wh'], [999, '999 Wh'], [1000, '1.00 kWh'], [12345, '12.35 kWh'],
  ])('formatEnergy(%s) = %s', (wh, text) => expect(formatEnergy(wh)).toBe(text));

  it.each([
    [null, '—'], [0, '—'], [950, '950 W'], [7400, '7.4 kW'], [1000, '1.0 kW'],
  ])('formatPower(%s) = %s', (w, text) => expect(formatPower(w)).toBe(text));

  it.each([
    [null, '—'], [0, '0.00 kWh'], [1500, '1.50 kWh'], [12340, '12.34 kWh'],
  ])('formatKwh(%s) = %s', (wh, text) => expect(formatKwh(wh)).toBe(text));

  it.each([
    [125 * 60, null, '2h 5m'], [59 * 60, null, '59m'], [40, null, '0m'],
  ])('formatTxDuration of a session %i s long', (s, stop, text) => expect(formatTxDuration(ago(s), stop, NOW)).toBe(text));

  it('formatTxDuration stops at the stop time', () => {
    expect(formatTxDuration(ago(7200), ago(3600), NOW)).toBe('1h 0m');
  });

  it.each([
    [30, '< 1m'], [65 * 60, '1h 05m'], [5 * 60 + 7, '5m'],
  ])('formatSpan of %i s = %s', (s, text) => expect(formatSpan(ago(s), new Date(NOW).toISOString())).toBe(text));

  it.each([
    [59, '59s ago'], [75, '1m ago'], [3600, '1h ago'], [25 * 3600, '1d ago'], [48 * 3600, '2d ago'],
  ])('formatAgo(%i s) = %s', (s, text) => expect(formatAgo(ago(s), NOW)).toBe(text));

  it('formatMoney divides minor units and follows the given locale', () => {
    expect(formatMoney(150000, 'UZS', 'en-US')).toBe('1,500.00 UZS');
    expect(formatMoney(0, 'UZS', 'en-US')).toBe('0.00 UZS');
    expect(formatMoney(150000, 'UZS', 'ru-RU').replace(/\s/g, ' ')).toBe('1 500,00 UZS');
  });

  const NBSP = '\u00a0';
  // A local time, so that the table holds in any time zone the tests run in.
  const EVENING = new Date(2026, 11, 17, 21, 26, 34).toISOString();
  const MORNING = new Date(2026, 0, 5, 0, 7, 9).toISOString();
  const NOON = new Date(2026, 0, 5, 12, 0, 0).toISOString();

  it.each([
    ['ru', 150050, 'UZS', `1${NBSP}500,50 UZS`],
    ['uz', 150050, 'UZS', `1${NBSP}500,50 UZS`],
    ['en', 150050, 'UZS', '1,500.50 UZS'],
    ['ru', 0, 'UZS', '0,00 UZS'],
    ['en', 1, 'USD', '0.01 USD'],
    ['ru', 123456789, 'UZS', `1${NBSP}234${NBSP}567,89 UZS`],
    ['en', -150050, 'UZS', '-1,500.50 UZS'],
  ])('formatMoney in %s of %i %s = %j', (lang, minor, currency, text) => expect(formatMoney(minor, currency, lang)).toBe(text));

  it.each([
    ['ru', 1500.5, `1${NBSP}500,50`], ['uz', 12.345, '12,345'], ['en', 1500.5, '1,500.50'], ['en', 7.77, '7.77'],
    ['ru', 0, '0,00'], ['en', 1234567.891, '1,234,567.891'], ['ru', 999.9999, `1${NBSP}000,00`],
  ])('formatDecimal in %s of %d = %j', (lang, value, text) => expect(formatDecimal(value, lang)).toBe(text));

  it.each([
    ['ru', EVENING, '17.12.2026, 21:26:34'], ['uz', EVENING, '17.12.2026, 21:26:34'], ['en', EVENING, '12/17/2026, 9:26:34 PM'],
    ['ru', MORNING, '05.01.2026, 00:07:09'], ['en', MORNING, '1/5/2026, 12:07:09 AM'], ['en', NOON, '1/5/2026, 12:00:00 PM'],
  ])('formatDateTime in %s of %s = %j', (lang, time, text) => expect(formatDateTime(time, lang)).toBe(text));

  it.each([
    ['ru', EVENING, '17.12.2026'], ['uz', MORNING, '05.01.2026'], ['en', EVENING, '12/17/2026'], ['en', null, '—'], ['ru', 'soon', 'soon'],
  ])('formatDate in %s of %s = %j', (lang, time, text) => expect(formatDate(time, lang)).toBe(text));

  it.each([
    ['ru', '2030-12-31', '31.12.2030'], ['uz', '2026-01-05', '05.01.2026'], ['en', '2026-01-05', '01/05/2026'],
    ['en-US', '2030-12-31', '12/31/2030'], ['ru', '', ''],
  ])('dateFieldText in %s of %j = %j', (lang, iso, text) => expect(dateFieldText(iso, lang)).toBe(text));

  // The field's text back to the date sent: the language's own form, or ISO; never the other language's.
  it.each([
    ['ru', '31.12.2030', '2030-12-31'], ['uz', '5.1.2026', '2026-01-05'], ['ru', ' 29.02.2028 ', '2028-02-29'],
    ['en', '12/31/2030', '2030-12-31'], ['en', '1/5/2026', '2026-01-05'], ['en', '02/29/2000', '2000-02-29'],
    ['ru', '2030-12-31', '2030-12-31'], ['en', '2030-12-31', '2030-12-31'], ['uz', '', ''], ['en', '  ', ''],
  ])('parseDateField in %s of %j = %s', (lang, text, iso) => expect(parseDateField(text, lang)).toEqual({ ok: true, iso }));

  it.each([
    ['ru', '12/31/2030'], ['en', '31.12.2030'], ['ru', '31.02.2030'], ['ru', '29.02.2030'], ['en', '02/29/1900'],
    ['uz', '32.01.2030'], ['ru', '01.13.2030'], ['ru', '00.01.2030'], ['en', '13/01/2030'], ['ru', '31.12.30'],
    ['ru', 'завтра'], ['ru', '2030-13-01'], ['en', '2030-02-30'], ['ru', '31.12.2030г'],
  ])('parseDateField in %s refuses %j', (lang, text) => expect(parseDateField(text, lang)).toEqual({ ok: false }));

  it.each([['ru', 'ru'], ['en-US', 'en'], ['uz_UZ', 'uz'], ['EN', 'en'], ['de-DE', 'ru'], ['', 'ru'], [undefined, 'ru']])(
    'languageOf(%j) = %s', (tag, lang) => expect(languageOf(tag)).toBe(lang));

  it.each([
    ['admin', 'A'], ['John Smith', 'JS'], ['anna maria lopez', 'AM'], ['', ''], ['a  b', 'AB'],
  ])('getInitials(%j) = %s', (name, text) => expect(getInitials(name)).toBe(text));

  it('capitalizes only the first letter', () => {
    expect(capitalize('viewer')).toBe('Viewer');
    expect(capitalize('')).toBe('');
  });

  it.each([[0, 12, 1], [12, 12, 1], [13, 12, 2], [45, 20, 3], [26, 25, 2]])('pageCount(%i, %i) = %i', (n, per, pages) =>
    expect(pageCount(n, per)).toBe(pages));

  it.each([
    ['Available', 'border-green-500/30 bg-green-500/5', 'default'],
    ['Charging', 'border-blue-500/30 bg-blue-500/5', 'secondary'],
    ['Preparing', 'border-yellow-500/30 bg-yellow-500/5', 'secondary'],
    ['SuspendedEV', 'border-orange-500/30 bg-orange-500/5', 'secondary'],
    ['SuspendedEVSE', 'border-orange-500/30 bg-orange-500/5', 'secondary'],
    ['Faulted', 'border-red-500/30 bg-red-500/5', 'destructive'],
    ['Unavailable', 'border-muted bg-muted/20', 'outline'],
    ['Finishing', 'border-muted', 'outline'],
  ])('connector status %s', (status, classes, variant) => {
    expect(connectorStatusClasses(status)).toBe(classes);
    expect(connectorBadgeVariant(status)).toBe(variant);
  });
});
