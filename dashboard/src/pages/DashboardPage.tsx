import { useLayoutEffect, useState } from 'react';
import { LoaderCircle, Plug, PlugZap, Server, Wifi, WifiOff, type LucideIcon } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { PageHeading } from '@/components/states';
import { getServerStatus, lastServerStatus, type ServerStatus } from '@/lib/desktop';
import { apiPort, setApiPort } from '@/lib/api/client';
import { fetchChargePointStats } from '@/lib/api/chargePoints';
import type { ChargePointStats } from '@/lib/api/types';
import { cn, unlessSame } from '@/lib/utils';

export const DASHBOARD_POLL_MS = 10000;
const LOOPBACK_NAME = 'localhost';
export const STATUS_PULSES = 3;

type Variant = 'default' | 'success' | 'warning';

function StatCard({ title, value, description, icon: Icon, variant = 'default' }: {
  title: string; value: number | null; description: string; icon: LucideIcon; variant?: Variant;
}) {
  const { t } = useTranslation();
  const tint = {
    success: 'bg-emerald-500/10 text-emerald-500',
    warning: 'bg-amber-500/10 text-amber-500',
    default: 'bg-primary/10 text-primary',
  }[variant];
  return (
    <Card data-testid="stat-card" className="py-0">
      {/* The description runs under the icon too: on a narrow card it keeps its words whole. */}
      <CardContent className="space-y-1 p-4 xl:p-6">
        <div className="flex items-start justify-between gap-2">
          <div className="min-w-0 space-y-1">
            <p className="text-sm font-medium text-muted-foreground">{title}</p>
            {/* Until the first answer a spinner, not a zero that reads as "no stations". */}
            {value === null ? (
              <p className="flex h-9 items-center" data-testid="stat-loading" aria-label={t('common.loading')}>
                <LoaderCircle className="size-6 animate-spin text-muted-foreground" />
              </p>
            ) : (
              <p className="text-3xl font-bold">{value}</p>
            )}
          </div>
          <div className={cn('flex size-10 shrink-0 items-center justify-center rounded-lg xl:size-12', tint)}>
            <Icon className="size-6" />
          </div>
        </div>
        <p className="text-xs text-muted-foreground">{description}</p>
      </CardContent>
    </Card>
  );
}

function InfoCell({ label, value, title }: { label: React.ReactNode; value: string; title?: string }) {
  return (
    <div className="min-w-0 space-y-1">
      <div className="text-sm font-medium">{label}</div>
      <div className="truncate text-sm text-muted-foreground" title={title}>{value}</div>
    </div>
  );
}

export function DashboardPage() {
  const { t } = useTranslation();
  // Drawn at once with the last known status; the page's own poll corrects it.
  const [status, setStatus] = useState<ServerStatus | null>(lastServerStatus);
  const [stats, setStats] = useState<ChargePointStats | null>(null);
  const [error, setError] = useState<string | null>(null);

  // Before the first paint, not after: a navigation's paint takes longer than the answers.
  useLayoutEffect(() => {
    let alive = true;
    const refresh = async () => {
      // With the port known, the counts are asked for beside the status, not after it, and drawn
      // when they come while the server was last seen running: the status comes from the desktop
      // process, which may be busy drawing the window.
      const port = apiPort();
      const early = port === null ? null : fetchChargePointStats().catch(() => null);
      const seen = lastServerStatus();
      if (early && seen?.running && seen.api_port === port)
        void early.then((s) => {
          if (alive && s) setStats(unlessSame<ChargePointStats | null>(s));
        });
      let reply: ServerStatus;
      try {
        reply = await getServerStatus();
      } catch {
        if (alive) setError(t('dashboard.server_connection_error'));
        return;
      }
      if (!alive) return;
      setStatus(unlessSame<ServerStatus | null>(reply));
      if (!reply.running) return;
      setApiPort(reply.api_port);
      try {
        const s = (early && port === reply.api_port ? await early : null) ?? await fetchChargePointStats();
        if (!alive) return;
        setStats(unlessSame<ChargePointStats | null>(s));
        setError(null);
      } catch {
        if (alive) setError(t('dashboard.stats_load_error'));
      }
    };
    void refresh();
    const timer = setInterval(() => void refresh(), DASHBOARD_POLL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [t]);

  const running = status?.running === true;
  // Null until the first answer: shown as loading, and no tint that a zero would give.
  const total = stats?.total ?? null;
  const online = stats?.online ?? null;
  const offline = stats?.offline ?? null;
  const charging = stats?.charging ?? null;

  return (
    <div className="space-y-6">
      <PageHeading title={t('dashboard.title')} description={t('dashboard.description')} />

      <Card>
        <CardHeader>
          <CardTitle className="flex items-center gap-2 text-base">
            <Server className="size-4" />
            {t('dashboard.server')}
          </CardTitle>
        </CardHeader>
        <CardContent className="grid grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-4">
          <div className="flex items-start gap-3">
            {/* A few pulses when the server is seen running, then still: a pulse that never
                ends repaints the window sixty times a second and keeps both processes busy. */}
            <span
              data-testid="status-dot"
              className={cn('mt-1 size-3 shrink-0 rounded-full', running ? 'animate-pulse bg-emerald-500' : 'bg-red-500')}
              style={running ? { animationIterationCount: STATUS_PULSES } : undefined}
            />
            <InfoCell label={t('dashboard.status')} value={running ? t('dashboard.running') : t('dashboard.stopped')} />
          </div>
          <InfoCell label="REST API" value={running && status ? `http://${LOOPBACK_NAME}:${status.api_port}` : '—'} />
          <InfoCell label="WebSocket" value={running && status ? `ws://${LOOPBACK_NAME}:${status.ws_port}` : '—'} />
          <InfoCell
            label={t('dashboard.configuration')}
            value={status ? status.config_path : '—'}
            title={status?.config_path}
          />
        </CardContent>
      </Card>

      {running ? (
        <div className="grid grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-4">
          <StatCard title={t('dashboard.charge_points')} value={total} description={t('dashboard.registered')} icon={Plug} />
          <StatCard
            title={t('dashboard.online')}
            value={online}
            description={total === null ? t('common.loading') : t('dashboard.of_stations', { count: total })}
            icon={online !== null && online > 0 ? Wifi : WifiOff}
            variant={online === null ? 'default' : online > 0 ? 'success' : 'warning'}
          />
          <StatCard
            title={t('dashboard.offline')}
            value={offline}
            description={t('dashboard.no_connection')}
            icon={WifiOff}
            variant={offline !== null && offline > 0 ? 'warning' : 'default'}
          />
          <StatCard
            title={t('dashboard.charging')}
            value={charging}
            description={t('dashboard.active_sessions')}
            icon={PlugZap}
            variant={charging !== null && charging > 0 ? 'success' : 'default'}
          />
        </div>
      ) : (
        <Card>
          <CardContent className="flex flex-col items-center gap-2 py-12 text-center">
            <WifiOff className="size-12 text-muted-foreground/50" />
            <h3 className="text-lg font-semibold">{t('dashboard.server_stopped')}</h3>
            <p className="text-sm text-muted-foreground">{t('dashboard.start_server_hint')}</p>
          </CardContent>
        </Card>
      )}

      {error && (
        <Card className="border-destructive/50">
          <CardContent>
            <p className="text-sm text-destructive">{error}</p>
          </CardContent>
        </Card>
      )}
    </div>
  );
}
