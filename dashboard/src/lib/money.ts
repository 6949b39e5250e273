// Reading a typed amount of money. Every money field goes through `parseMoney`: it reads what
// the page itself shows in the interface language (formatDecimal, e.g. "1 500,50" with no-break
// spaces, or "1,500.50"), a comma or a point as the decimal mark, and nothing else. The system's
// locale plays no part: "15,005" typed on a Russian screen is never fifteen thousand.

import { NUMBER_FORMS, formatNumber, languageOf } from './format';

export type MoneyInput =
  | { ok: true; minor: number }
  | { ok: false; reason: 'empty' | 'invalid' | 'precision' };

const MINOR_PER_MAJOR = 100;
const FRACTION_DIGITS = 2;

/** The group and decimal marks the interface language displays numbers with. */
export function numberMarks(lang?: string): { group: string; decimal: string } {
  return NUMBER_FORMS[languageOf(lang)];
}

const isSpace = (c: string) => /\s/.test(c); // covers U+00A0, U+202F and the other Unicode spaces

/** Digits split at any of `separators` into groups ending in one of three (Indian grouping too). */
function groupedDigits(text: string, separators: (c: string) => boolean): string | null {
  const groups: string[] = [];
  let current = '';
  for (const c of text) {
    if (separators(c)) {
      groups.push(current);
      current = '';
    } else if (c >= '0' && c <= '9') {
      current += c;
    } else {
      return null;
    }
  }
  groups.push(current);
  if (groups.length === 1) return groups[0];
  if (!/^\d{3}$/.test(groups.at(-1)!) || groups.slice(0, -1).some((g) => !/^\d{1,3}$/.test(g))) return null;
  return groups.join('');
}

/**
 * A typed amount in minor units. The last comma or point is the decimal mark, unless it is the
 * language's group mark followed by exactly three digits ("1,500" is 1500 where the page groups with
 * commas); blanks and the language's group mark group thousands by three. No sign, no letters, at
 * most two significant fraction digits: the stored value is then exactly the value typed.
 */
export function parseMoney(text: string, lang?: string): MoneyInput {
  const typed = text.trim();
  if (typed === '') return { ok: false, reason: 'empty' };
  if (!/^[\d.,\s]+$/.test(typed) || !/\d/.test(typed)) return { ok: false, reason: 'invalid' };

  const { group } = numberMarks(lang);
  const lastMark = Math.max(typed.lastIndexOf(','), typed.lastIndexOf('.'));
  let whole = typed;
  let fraction = '';
  let decimalMark = '';
  if (lastMark >= 0) {
    const mark = typed[lastMark];
    const after = typed.slice(lastMark + 1);
    const marks = [...typed].filter((c) => c === ',' || c === '.');
    const onlyGrouping = marks.every((c) => c === mark) && mark === group && /^\d{3}$/.test(after);
    if (!onlyGrouping) {
      whole = typed.slice(0, lastMark);
      fraction = after;
      decimalMark = mark;
      if (!/^\d+$/.test(fraction)) return { ok: false, reason: 'invalid' };
    }
  }
  // What stays before the decimal mark may hold blanks and one kind of grouping mark only.
  const groupMarks = new Set<string>([...whole].filter((c) => c === ',' || c === '.'));
  if (groupMarks.size > 1 || groupMarks.has(decimalMark)) return { ok: false, reason: 'invalid' };
  const digits = whole === '' ? '0' : groupedDigits(whole, (c) => isSpace(c) || groupMarks.has(c));
  if (digits === null || digits === '') return { ok: false, reason: 'invalid' };

  const significant = fraction.replace(/0+$/, '');
  if (significant.length > FRACTION_DIGITS) return { ok: false, reason: 'precision' };
  const minor = Number(digits) * MINOR_PER_MAJOR + Number(significant.padEnd(FRACTION_DIGITS, '0'));
  if (!Number.isSafeInteger(minor)) return { ok: false, reason: 'invalid' };
  return { ok: true, minor };
}

/** Minor units as the page shows them, for a money field to start from. */
export function moneyFieldText(minor: number, lang?: string): string {
  return formatNumber(minor / MINOR_PER_MAJOR, lang, FRACTION_DIGITS, FRACTION_DIGITS);
}
