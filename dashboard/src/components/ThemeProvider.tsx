import { useEffect, type ReactNode } from 'react';
import { useSettingsStore } from '@/stores/settings';

const DARK_QUERY = '(prefers-color-scheme: dark)';

export function applyTheme(theme: string, prefersDark: boolean): void {
  const dark = theme === 'dark' || (theme === 'system' && prefersDark);
  document.documentElement.classList.toggle('dark', dark);
}

export function ThemeProvider({ children }: { children: ReactNode }) {
  const theme = useSettingsStore((s) => s.theme);
  useEffect(() => {
    const media = window.matchMedia?.(DARK_QUERY);
    applyTheme(theme, media?.matches ?? false);
    if (theme !== 'system' || !media) return;
    const follow = (e: MediaQueryListEvent) => applyTheme('system', e.matches);
    media.addEventListener('change', follow);
    return () => media.removeEventListener('change', follow);
  }, [theme]);
  return <>{children}</>;
}
