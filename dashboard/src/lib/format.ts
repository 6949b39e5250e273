// View formatters shared by the pages. Money, decimals and dates are written in the form of the
// interface language the operator chose, never the web view's or the system's locale: the same
// screen must read the same on every machine, and a money field must read back what it shows.

export type Language = 'ru' | 'en' | 'uz';

const NBSP = '\u00a0';

/** Group and decimal marks of each interface language; no-break blanks keep an amount on one line. */
export const NUMBER_FORMS: Record<Language, { group: string; decimal: string }> = {
  ru: { group: NBSP, decimal: ',' },
  uz: { group: NBSP, decimal: ',' },
  en: { group: ',', decimal: '.' },
};

/** The interface language of a language or locale tag ("ru", "en-US"); "ru" when unknown, as the dictionaries. */
export function languageOf(tag?: string): Language {
  const primary = (tag ?? '').split(/[-_]/)[0].toLowerCase();
  return primary in NUMBER_FORMS ? (primary as Language) : 'ru';
}

/** `value` with `minFraction` to `maxFraction` fraction digits, grouped by thousands, in the language's marks. */
export function formatNumber(value: number, lang: string | undefined, minFraction: number, maxFraction: number): string {
  const { group, decimal } = NUMBER_FORMS[languageOf(lang)];
  const fixed = Math.abs(value).toFixed(maxFraction);
  let [whole, fraction = ''] = fixed.split('.');
  while (fraction.length > minFraction && fraction.endsWith('0')) fraction = fraction.slice(0, -1);
  whole = whole.replace(/\B(?=(\d{3})+$)/g, group);
  const sign = value < 0 && /[1-9]/.test(fixed) ? '-' : '';
  return sign + whole + (fraction ? decimal + fraction : '');
}

function wholeSecondsSince(start: string | Date, now: number): number {
  const started = typeof start === 'string' ? Date.parse(start) : start.getTime();
  if (Number.isNaN(started)) return 0;
  return Math.max(0, Math.floor((now - started) / 1000));
}

const two = (n: number) => String(n).padStart(2, '0');

/** "1h 02m" from an hour on, else "1m 05s". */
export function formatElapsed(start: string, now: number = Date.now()): string {
  const s = wholeSecondsSince(start, now);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = s % 60;
  return h > 0 ? `${h}h ${two(m)}m` : `${m}m ${two(sec)}s`;
}

/** Wh as "999 Wh" or "12.35 kWh"; nothing or 0 is "0 Wh". */
export function formatEnergy(wh: number | null | undefined): string {
  if (wh == null || wh === 0) return '0 Wh';
  if (wh >= 1000) return `${(wh / 1000).toFixed(2)} kWh`;
  return `${Math.trunc(wh)} Wh`;
}

/** W as "7.4 kW" or "950 W"; nothing or 0 is "—". */
export function formatPower(w: number | null | undefined): string {
  if (w == null || w === 0) return '—';
  if (w >= 1000) return `${(w / 1000).toFixed(1)} kW`;
  return `${w} W`;
}

/** Wh as kWh with two decimals; nothing is "—". */
export function formatKwh(wh: number | null | undefined): string {
  if (wh == null) return '—';
  return `${(wh / 1000).toFixed(2)} kWh`;
}

/** Whole minutes from start to stop (or now): "2h 5m", "59m". */
export function formatTxDuration(start: string, stop: string | null | undefined, now: number = Date.now()): string {
  const end = stop ? Date.parse(stop) : now;
  const minutes = Math.floor(wholeSecondsSince(start, Number.isNaN(end) ? now : end) / 60);
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return h > 0 ? `${h}h ${m}m` : `${m}m`;
}

/** A finished session's length to the minute: "1h 05m", "5m", "< 1m". */
export function formatSpan(start: string, stop: string): string {
  const minutes = Math.floor(wholeSecondsSince(start, Date.parse(stop)) / 60);
  if (minutes >= 60) return `${Math.floor(minutes / 60)}h ${two(minutes % 60)}m`;
  if (minutes >= 1) return `${minutes}m`;
  return '< 1m';
}

/** "59s ago", "1m ago", "1h ago", "2d ago" (fixed English). */
export function formatAgo(time: string, now: number = Date.now()): string {
  const s = wholeSecondsSince(time, now);
  if (s < 60) return `${s}s ago`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m ago`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h}h ago`;
  return `${Math.floor(h / 24)}d ago`;
}

/** Minor units as major with two decimals in the language's form, then the currency code. */
export function formatMoney(minor: number | null | undefined, currency: string, lang?: string): string {
  return `${formatNumber((minor ?? 0) / 100, lang, 2, 2)} ${currency}`;
}

/** A value with two to three fraction digits in the language's form (pricing boxes). */
export function formatDecimal(value: number, lang?: string): string {
  return formatNumber(value, lang, 2, 3);
}

/** A local calendar date: "17.12.2026" in ru and uz, "12/17/2026" in en. */
function dateText(d: Date, lang: Language): string {
  if (lang === 'en') return `${d.getMonth() + 1}/${d.getDate()}/${d.getFullYear()}`;
  return `${two(d.getDate())}.${two(d.getMonth() + 1)}.${d.getFullYear()}`;
}

/** A calendar date ("2030-12-31") as a date field shows it: "31.12.2030" in ru and uz, "12/31/2030"
 *  in en (zero-padded, as an English web view's own date field); empty stays empty. */
export function dateFieldText(iso: string, lang?: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso);
  if (!m) return iso;
  const [, y, mo, d] = m;
  return languageOf(lang) === 'en' ? `${mo}/${d}/${y}` : `${d}.${mo}.${y}`;
}

export type DateFieldRead = { ok: true; iso: string } | { ok: false };

/** A date field's text read back as a calendar date ("" when empty): the language's own form, day
 *  and month also in one digit, or the ISO form; anything else, and a day the month lacks, is refused. */
export function parseDateField(text: string, lang?: string): DateFieldRead {
  const t = text.trim();
  if (t === '') return { ok: true, iso: '' };
  let y: number, mo: number, d: number;
  const iso = /^(\d{4})-(\d{2})-(\d{2})$/.exec(t);
  const own = languageOf(lang) === 'en' ? /^(\d{1,2})\/(\d{1,2})\/(\d{4})$/.exec(t) : /^(\d{1,2})\.(\d{1,2})\.(\d{4})$/.exec(t);
  if (iso) [y, mo, d] = [Number(iso[1]), Number(iso[2]), Number(iso[3])];
  else if (own && languageOf(lang) === 'en') [mo, d, y] = [Number(own[1]), Number(own[2]), Number(own[3])];
  else if (own) [d, mo, y] = [Number(own[1]), Number(own[2]), Number(own[3])];
  else return { ok: false };
  const days = new Date(Date.UTC(2000, mo, 0)).getUTCDate(); // the month's length in a leap year
  const leap = (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0;
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > days || (mo === 2 && d === 29 && !leap)) return { ok: false };
  return { ok: true, iso: `${String(y).padStart(4, '0')}-${two(mo)}-${two(d)}` };
}

/** A local time of day: 24-hour "21:26:34" in ru and uz, "9:26:34 PM" in en. */
function timeText(d: Date, lang: Language): string {
  const rest = `${two(d.getMinutes())}:${two(d.getSeconds())}`;
  if (lang !== 'en') return `${two(d.getHours())}:${rest}`;
  const h = d.getHours() % 12 === 0 ? 12 : d.getHours() % 12;
  return `${h}:${rest} ${d.getHours() < 12 ? 'AM' : 'PM'}`;
}

export function formatDateTime(time: string | null | undefined, lang?: string): string {
  if (!time) return '—';
  const d = new Date(time);
  return Number.isNaN(d.getTime()) ? time : `${dateText(d, languageOf(lang))}, ${timeText(d, languageOf(lang))}`;
}

export function formatDate(time: string | null | undefined, lang?: string): string {
  if (!time) return '—';
  const d = new Date(time);
  return Number.isNaN(d.getTime()) ? time : dateText(d, languageOf(lang));
}

/** At most two upper-case initials of the blank-separated name pieces. */
export function getInitials(name: string): string {
  return name
    .split(' ')
    .map((piece) => piece.charAt(0))
    .join('')
    .toUpperCase()
    .slice(0, 2);
}

/** The role text with its first letter in upper case. */
export function capitalize(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export function pageCount(total: number, perPage: number): number {
  return Math.max(1, Math.ceil(total / perPage));
}

export function connectorStatusClasses(status: string): string {
  switch (status) {
    case 'Available':
      return 'border-green-500/30 bg-green-500/5';
    case 'Charging':
      return 'border-blue-500/30 bg-blue-500/5';
    case 'Preparing':
      return 'border-yellow-500/30 bg-yellow-500/5';
    case 'SuspendedEV':
    case 'SuspendedEVSE':
      return 'border-orange-500/30 bg-orange-500/5';
    case 'Faulted':
      return 'border-red-500/30 bg-red-500/5';
    case 'Unavailable':
      return 'border-muted bg-muted/20';
    default:
      return 'border-muted';
  }
}

export type BadgeVariant = 'default' | 'secondary' | 'destructive' | 'outline' | 'success' | 'warning';

export function connectorBadgeVariant(status: string): BadgeVariant {
  switch (status) {
    case 'Available':
      return 'default';
    case 'Charging':
    case 'Preparing':
    case 'SuspendedEV':
    case 'SuspendedEVSE':
      return 'secondary';
    case 'Faulted':
      return 'destructive';
    default:
      return 'outline';
  }
}
