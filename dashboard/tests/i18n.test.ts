import { describe, expect, it } from 'vitest';
import { ru } from '@/i18n/ru';
import { en } from '@/i18n/en';
import { uz } from '@/i18n/uz';
import i18n, { readStoredLanguage } from '@/i18n';

const NAMESPACES = ['common', 'nav', 'sidebar', 'updater', 'auth', 'dashboard', 'charge_points', 'transactions',
  'analytics', 'id_tags', 'monitoring', 'api_keys', 'settings', 'profile', 'server_bar'];

// The dashboard's own sources, to find the keys they name.
const sources = import.meta.glob<string>(['/src/**/*.ts', '/src/**/*.tsx'],
  { query: '?raw', import: 'default', eager: true });

const placeholders = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();

describe('dictionaries', () => {
  it('have every namespace with its keys, in the same order', () => {
    expect(Object.keys(ru)).toEqual(NAMESPACES);
    for (const dict of [en, uz]) {
      expect(Object.keys(dict)).toEqual(Object.keys(ru));
      for (const ns of Object.keys(ru) as Array<keyof typeof ru>) {
        expect(Object.keys(dict[ns]), ns).toEqual(Object.keys(ru[ns]));
      }
    }
  });

  it('hold every key the pages name', () => {
    const named = Object.entries(sources).flatMap(([file, text]) =>
      [...text.matchAll(/\bt\('([a-z_]+)\.(\w+)'/g)].map((m) => ({ file, ns: m[1], key: m[2] })));
    expect(named.length).toBeGreaterThan(100);
    const missing = named.filter(({ ns, key }) => !(key in ((ru as Record<string, Record<string, string>>)[ns] ?? {})));
    expect(missing.map(({ file, ns, key }) => `${file}: ${ns}.${key}`)).toEqual([]);
  });

  it('have the same placeholders and no empty text', () => {
    for (const ns of Object.keys(ru) as Array<keyof typeof ru>) {
      for (const key of Object.keys(ru[ns]) as Array<keyof (typeof ru)[typeof ns]>) {
        const texts = [ru, en, uz].map((d) => (d[ns] as Record<string, string>)[key as string]);
        for (const text of texts) expect(text.trim(), `${ns}.${String(key)}`).not.toBe('');
        expect(placeholders(texts[1]), `${ns}.${String(key)}`).toEqual(placeholders(texts[0]));
        expect(placeholders(texts[2]), `${ns}.${String(key)}`).toEqual(placeholders(texts[0]));
      }
    }
  });

  it.each([
    ['common.page_info', { page: 2, pages: 5 }, 'Страница 2 из 5', 'Page 2 of 5', '5 dan 2-sahifa'],
    ['charge_points.connectors', { count: 1 }, '1 коннектор(ов)', '1 connector(s)', '1 konnector(lar)'],
    ['transactions.force_stop_confirm', { id: 7 },
      'Вы уверены, что хотите принудительно остановить транзакцию #7? Станции ничего не отправляется: '
        + 'если она продолжает зарядку, её итоговое показание счётчика завершит расчёт.',
      'Are you sure you want to force stop transaction #7? The station is not told: '
        + 'if it keeps charging, its final meter reading completes the bill.',
      "#7 tranzaksiyasini majburiy to'xtatishga ishonchingiz komilmi? Stansiyaga hech narsa yuborilmaydi: "
        + "agar u zaryadlashni davom ettirsa, uning yakuniy hisoblagich ko'rsatkichi hisob-kitobni yakunlaydi."],
    ['charge_points.delete_station_confirm', { id: 'CP-1' },
      'Вы уверены, что хотите удалить станцию CP-1? Вместе с ней удаляются её коннекторы и вся история транзакций. '
        + 'Это действие нельзя отменить.',
      'Are you sure you want to delete station CP-1? Its connectors and its whole transaction history are deleted '
        + 'with it. This action cannot be undone.',
      "CP-1 stansiyasini o'chirishga ishonchingiz komilmi? U bilan birga uning konnektorlari va butun tranzaksiyalar "
        + "tarixi o'chiriladi. Bu amalni bekor qilib bo'lmaydi."],
    ['settings.save_restart', {}, 'Сохранить и перезапустить', 'Save & Restart', 'Saqlash va qayta ishga tushirish'],
  ])('%s reads as written in each language', (key, values, ruText, enText, uzText) => {
    expect(i18n.getFixedT('ru')(key, values)).toBe(ruText);
    expect(i18n.getFixedT('en')(key, values)).toBe(enText);
    expect(i18n.getFixedT('uz')(key, values)).toBe(uzText);
  });

  it('inserts values unescaped and keeps placeholders that got no value', () => {
    expect(i18n.getFixedT('en')('auth.welcome', { name: '<b>x</b>' })).toBe('Welcome, <b>x</b>!');
    expect(i18n.getFixedT('en')('auth.welcome')).toBe('Welcome, {{name}}!');
  });

  it('shows an unknown composed key as the key itself and falls back to Russian', () => {
    expect(i18n.getFixedT('en')('id_tags.status_concurrenttx')).toBe('id_tags.status_concurrenttx');
    expect(i18n.getFixedT('de')('nav.settings')).toBe('Настройки');
  });
});

describe('readStoredLanguage', () => {
  it.each([
    [null, 'ru'],
    ['not json', 'ru'],
    ['{"state":{"lang":""}}', 'ru'],
    ['{"state":{}}', 'ru'],
    ['{"version":0}', 'ru'],
    ['{"state":{"lang":"en","theme":"dark"},"version":0}', 'en'],
    ['{"state":{"lang":"de"}}', 'de'],
  ])('stored %j starts in %s', (stored, lang) => {
    localStorage.clear();
    if (stored !== null) localStorage.setItem('csms-settings', stored);
    expect(readStoredLanguage()).toBe(lang);
  });
});
