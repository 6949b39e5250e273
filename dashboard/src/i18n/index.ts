import i18n from 'i18next';
import { initReactI18next } from 'react-i18next';
import { ru } from './ru';
import { en } from './en';
import { uz } from './uz';
import { SETTINGS_STORAGE_KEY } from '@/stores/settings';

export const dictionaries = { ru, en, uz };

/** The stored `lang` when it is a non-empty text; "ru" otherwise. */
export function readStoredLanguage(): string {
  try {
    const raw = localStorage.getItem(SETTINGS_STORAGE_KEY);
    if (!raw) return 'ru';
    const lang = JSON.parse(raw)?.state?.lang;
    return typeof lang === 'string' && lang !== '' ? lang : 'ru';
  } catch {
    return 'ru';
  }
}

void i18n.use(initReactI18next).init({
  lng: readStoredLanguage(),
  fallbackLng: 'ru',
  resources: {
    ru: { translation: ru },
    en: { translation: en },
    uz: { translation: uz },
  },
  interpolation: { escapeValue: false },
  debug: false,
  showSupportNotice: false,
  initAsync: false,
  returnNull: false,
  // A placeholder without a value stays as written, braces included.
  missingInterpolationHandler: (_text: string, match: RegExpExecArray) => match[0],
});

export default i18n;
