import { useEffect, useState, type ReactNode } from 'react';
import { FolderOpen, Globe, Monitor, Moon, RefreshCw, Save, Sun } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '@/components/ui/card';
import { getConfig, getConfigPath, saveAndRestart } from '@/lib/desktop';
import { LANGUAGES } from '@/i18n/languages';
import { useSettingsStore } from '@/stores/settings';

type Config = Record<string, Record<string, unknown>>;

export const THEMES = [
  { value: 'system', icon: Monitor, key: 'settings.theme_system' },
  { value: 'light', icon: Sun, key: 'settings.theme_light' },
  { value: 'dark', icon: Moon, key: 'settings.theme_dark' },
] as const;

/** A copy of the configuration with one field replaced; everything else stays as it came. */
export function withField(config: Config, section: string, key: string, value: unknown): Config {
  return { ...config, [section]: { ...config[section], [key]: value } };
}

// Toasts of this page come up at the top (below the server bar), clear of the save and reset
// buttons at the bottom right.
const TOAST = { position: 'top-right' } as const;

/** The plain numeric conversion of an input's text; empty is 0. */
export const toNumber = (text: string) => Number(text);

export function SettingsField({ label, value, type = 'text', onChange }: {
  label: string; value: string; type?: string; onChange: (text: string) => void;
}) {
  return (
    <label className="grid gap-1.5 text-sm">
      <span className="font-medium">{label}</span>
      <input
        type={type}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        className="h-9 w-full rounded-md border border-input bg-transparent px-3 text-sm shadow-xs outline-none focus-visible:border-ring focus-visible:ring-1 focus-visible:ring-ring dark:bg-input/30"
      />
    </label>
  );
}

function SectionCard({ title, description, icon, children }: { title: string; description?: string; icon?: ReactNode; children: ReactNode }) {
  return (
    <Card>
      <CardHeader>
        <CardTitle className="flex items-center gap-2 text-base">{icon}{title}</CardTitle>
        {description && <CardDescription>{description}</CardDescription>}
      </CardHeader>
      <CardContent>{children}</CardContent>
    </Card>
  );
}

export function SettingsPage() {
  const { t, i18n } = useTranslation();
  const { lang, setLang, theme, setTheme } = useSettingsStore();
  const [config, setConfig] = useState<Config | null>(null);
  const [path, setPath] = useState('');
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    let alive = true;
    (async () => {
      try {
        const c = (await getConfig()) as Config;
        if (alive) setConfig(c);
        const p = await getConfigPath();
        if (alive) setPath(p);
      } catch (e) {
        console.error('Failed to load config:', e);
      }
    })();
    return () => {
      alive = false;
    };
  }, []);

  const chooseLanguage = async (code: string) => {
    try {
      await i18n.changeLanguage(code);
      setLang(code);
      toast.success(t('settings.language_changed', { lng: code }), TOAST);
    } catch {
      toast.error(t('common.error'), TOAST);
    }
  };

  // The stored settings into the form; false when they could not be read (the form stays as it was).
  const reload = async () => {
    try {
      setConfig((await getConfig()) as Config);
      return true;
    } catch {
      return false;
    }
  };

  const save = async () => {
    if (!config) return;
    setSaving(true);
    try {
      await saveAndRestart(config, i18n.language);
      toast.success(t('settings.saved_restarted'), TOAST);
    } catch (e) {
      toast.error(`${t('common.error')}: ${e instanceof Error ? e.message : String(e)}`, TOAST);
      // Nothing refused is kept: the form shows what is stored, the previous settings after a failed start.
      await reload();
    } finally {
      setSaving(false);
    }
  };

  const reset = async () => {
    if (await reload()) toast.info(t('settings.settings_reloaded'), TOAST);
  };

  if (!config) {
    return <p className="py-16 text-center text-muted-foreground">{t('settings.loading_settings')}</p>;
  }

  const text = (section: string, key: string) => String(config[section]?.[key] ?? '');
  const edit = (section: string, key: string, numeric = false) => (value: string) =>
    setConfig((c) => (c ? withField(c, section, key, numeric ? toNumber(value) : value) : c));

  return (
    <div className="space-y-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold tracking-tight">{t('settings.title')}</h1>
          <p className="text-muted-foreground">{t('settings.description')}</p>
        </div>
        <Badge variant="outline" className="max-w-full text-xs">
          <FolderOpen />
          <span className="truncate">{path}</span>
        </Badge>
      </div>

      <SectionCard icon={<Globe className="size-4" />} title={t('settings.language')} description={t('settings.language_desc')}>
        <div className="flex flex-wrap gap-2">
          {LANGUAGES.map((l) => (
            <Button key={l.code} size="sm" variant={lang === l.code ? 'default' : 'outline'} onClick={() => void chooseLanguage(l.code)}
              data-testid={`lang-${l.code}`}>
              <span className="font-emoji">{l.flag}</span>
              {l.name}
            </Button>
          ))}
        </div>
      </SectionCard>

      <SectionCard icon={<Sun className="size-4" />} title={t('settings.theme')} description={t('settings.theme_desc')}>
        <div className="flex flex-wrap gap-2">
          {THEMES.map(({ value, icon: Icon, key }) => (
            <Button key={value} size="sm" variant={theme === value ? 'default' : 'outline'} onClick={() => setTheme(value)}>
              <Icon />
              {t(key)}
            </Button>
          ))}
        </div>
      </SectionCard>

      <SectionCard title={t('settings.server')} description={t('settings.server_desc')}>
        <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
          <SettingsField label="API Host" value={text('server', 'api_host')} onChange={edit('server', 'api_host')} />
          <SettingsField label="API Port" type="number" value={text('server', 'api_port')} onChange={edit('server', 'api_port', true)} />
          <SettingsField label="WS Host" value={text('server', 'ws_host')} onChange={edit('server', 'ws_host')} />
          <SettingsField label="WS Port" type="number" value={text('server', 'ws_port')} onChange={edit('server', 'ws_port', true)} />
        </div>
      </SectionCard>

      <SectionCard title={t('settings.logging')} description={t('settings.logging_desc')}>
        <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
          <SettingsField label={t('settings.log_level')} value={text('logging', 'level')} onChange={edit('logging', 'level')} />
          <SettingsField label={t('settings.log_format')} value={text('logging', 'format')} onChange={edit('logging', 'format')} />
        </div>
      </SectionCard>

      <SectionCard title={t('settings.security')} description={t('settings.security_desc')}>
        <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
          <SettingsField label="JWT Secret" type="password" value={text('security', 'jwt_secret')}
            onChange={edit('security', 'jwt_secret')} />
          <SettingsField label={t('settings.jwt_expiration')} type="number" value={text('security', 'jwt_expiration_hours')}
            onChange={edit('security', 'jwt_expiration_hours', true)} />
        </div>
      </SectionCard>

      <div className="flex justify-end gap-2">
        <Button variant="outline" onClick={() => void reset()}>
          <RefreshCw />
          {t('settings.reset_settings')}
        </Button>
        <Button disabled={saving} onClick={() => void save()}>
          <Save />
          {saving ? t('common.saving') : t('settings.save_restart')}
        </Button>
      </div>
    </div>
  );
}
