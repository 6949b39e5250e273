import { useEffect, useState } from 'react';
import { Activity, Clock, DollarSign, Plug, TrendingUp, Zap, type LucideIcon } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from '@/components/ui/table';
import { FigureCard, LoadingLine, PageHeading } from '@/components/states';
import { getServerStatus } from '@/lib/desktop';
import { setApiPort } from '@/lib/api/client';
import {
  fetchAnalyticsSummary, fetchEnergy, fetchPeakHours, fetchRevenue, fetchStationUptime,
  type AnalyticsSummary, type EnergyBucket, type PeakHourEntry, type RevenueBucket, type StationUptimeEntry,
} from '@/lib/api/analytics';
import { formatKwh, formatMoney } from '@/lib/format';

// Each button names its bucket size; the server's periods are day, week and month buckets.
export const ANALYTICS_PERIODS = [
  { value: 'day', days: 1, granularity: 'hour', serverPeriod: 'day' },
  { value: 'week', days: 7, granularity: 'day', serverPeriod: 'week' },
  { value: 'month', days: 30, granularity: 'day', serverPeriod: 'month' },
  { value: 'year', days: 365, granularity: 'month', serverPeriod: 'month' },
] as const;
type Period = (typeof ANALYTICS_PERIODS)[number];

export function periodQuery(p: Period) {
  return { period: p.serverPeriod, days: p.days, granularity: p.granularity };
}

/** A live connection right now counts as up; the endpoint keeps no uptime history. */
export function uptimePercent(entry: StationUptimeEntry): number {
  return entry.is_connected ? 100 : 0;
}

function TitledCard({ icon: Icon, title, children }: { icon: LucideIcon; title: string; children: React.ReactNode }) {
  return (
    <Card>
      <CardHeader>
        <CardTitle className="flex items-center gap-2 text-base">
          <Icon className="size-4" />
          {title}
        </CardTitle>
      </CardHeader>
      <CardContent>{children}</CardContent>
    </Card>
  );
}

export function AnalyticsPage() {
  const { t, i18n } = useTranslation();
  const [period, setPeriod] = useState<Period>(ANALYTICS_PERIODS[2]);
  const [loading, setLoading] = useState(true);
  const [summary, setSummary] = useState<AnalyticsSummary | null>(null);
  const [revenue, setRevenue] = useState<RevenueBucket[]>([]);
  const [energy, setEnergy] = useState<EnergyBucket[]>([]);
  const [hours, setHours] = useState<PeakHourEntry[]>([]);
  const [stations, setStations] = useState<StationUptimeEntry[]>([]);

  useEffect(() => {
    let alive = true;
    const load = async () => {
      setLoading(true);
      try {
        const s = await getServerStatus();
        if (!s.running) return;
        setApiPort(s.api_port);
        const q = periodQuery(period);
        const [sum, rev, en, peak, up] = await Promise.all([
          fetchAnalyticsSummary(), fetchRevenue(q), fetchEnergy(q), fetchPeakHours({ days: period.days }), fetchStationUptime(),
        ]);
        if (!alive) return;
        setSummary(sum);
        setRevenue(rev);
        setEnergy(en);
        setHours(peak);
        setStations(up);
      } catch (e) {
        console.error('Failed to load analytics:', e);
      } finally {
        if (alive) setLoading(false);
      }
    };
    void load();
    return () => {
      alive = false;
    };
  }, [period]);

  const currency = summary?.currency || 'UZS';
  const money = (minor: number) => formatMoney(minor, currency, i18n.language);

  return (
    <div className="space-y-6">
      <PageHeading title={t('analytics.title')} description={t('analytics.description')}>
        <div className="flex gap-1">
          {ANALYTICS_PERIODS.map((p) => (
            <Button key={p.value} size="sm" variant={p.value === period.value ? 'default' : 'outline'}
              onClick={() => p.value !== period.value && setPeriod(p)}>
              {t(`analytics.period_${p.value}`)}
            </Button>
          ))}
        </div>
      </PageHeading>

      {loading ? (
        <LoadingLine />
      ) : (
        <>
          {summary && (
            <div className="grid grid-cols-1 gap-4 sm:grid-cols-2 xl:grid-cols-4">
              <FigureCard icon={Plug} label={t('analytics.total_stations')}
                value={`${summary.stations_online}/${summary.total_stations}`} sub={t('analytics.online_offline')} />
              <FigureCard icon={Activity} label={t('analytics.active_tx')} value={summary.active_transactions}
                sub={t('analytics.today_count', { count: summary.transactions_today })} />
              <FigureCard icon={DollarSign} label={t('analytics.revenue_today')} value={money(summary.revenue_today)}
                sub={t('analytics.month_total', { value: money(summary.revenue_month) })} />
              <FigureCard icon={Zap} label={t('analytics.energy_today')} value={formatKwh(summary.energy_today_wh ?? 0)}
                sub={t('analytics.month_total', { value: formatKwh(summary.energy_month_wh ?? 0) })} />
            </div>
          )}
          {revenue.length > 0 && (
            <TitledCard icon={TrendingUp} title={t('analytics.revenue')}>
              <Table>
                <TableHeader>
                  <TableRow>
                    <TableHead>{t('analytics.period_col')}</TableHead>
                    <TableHead className="text-right">{t('analytics.revenue')}</TableHead>
                    <TableHead className="text-right">{t('analytics.tx_count')}</TableHead>
                  </TableRow>
                </TableHeader>
                <TableBody>
                  {revenue.map((b) => (
                    <TableRow key={b.period}>
                      <TableCell className="text-xs">{b.period}</TableCell>
                      <TableCell className="text-right font-mono">{money(b.revenue)}</TableCell>
                      <TableCell className="text-right">{b.transaction_count}</TableCell>
                    </TableRow>
                  ))}
                </TableBody>
              </Table>
            </TitledCard>
          )}
          {energy.length > 0 && (
            <TitledCard icon={Zap} title={t('analytics.energy_consumption')}>
              <Table>
                <TableHeader>
                  <TableRow>
                    <TableHead>{t('analytics.period_col')}</TableHead>
                    <TableHead className="text-right">{t('analytics.energy')}</TableHead>
                    <TableHead className="text-right">{t('analytics.tx_count')}</TableHead>
                  </TableRow>
                </TableHeader>
                <TableBody>
                  {energy.map((b) => (
                    <TableRow key={b.period}>
                      <TableCell className="text-xs">{b.period}</TableCell>
                      <TableCell className="text-right font-mono">{formatKwh(b.energy_wh)}</TableCell>
                      <TableCell className="text-right">{b.transaction_count}</TableCell>
                    </TableRow>
                  ))}
                </TableBody>
              </Table>
            </TitledCard>
          )}
          {hours.length > 0 && (
            <TitledCard icon={Clock} title={t('analytics.peak_hours')}>
              <div className="grid grid-cols-[repeat(auto-fill,minmax(5.5rem,1fr))] gap-2">
                {hours.map((h) => (
                  <div key={h.hour} data-slot="tile" className="rounded-md border p-2 text-center">
                    <div className="text-xs text-muted-foreground">{String(h.hour).padStart(2, '0')}:00</div>
                    <div className="text-sm font-bold">{h.transaction_count}</div>
                    <div className="text-[10px] text-muted-foreground">{formatKwh(h.energy_wh)}</div>
                  </div>
                ))}
              </div>
            </TitledCard>
          )}
          {stations.length > 0 && (
            <TitledCard icon={Plug} title={t('analytics.station_uptime')}>
              <Table>
                <TableHeader>
                  <TableRow>
                    <TableHead>{t('analytics.station')}</TableHead>
                    <TableHead className="text-right">{t('analytics.uptime')}</TableHead>
                    <TableHead className="text-right">{t('analytics.energy')}</TableHead>
                    <TableHead className="text-right">{t('analytics.tx_count')}</TableHead>
                  </TableRow>
                </TableHeader>
                <TableBody>
                  {stations.map((s) => (
                    <TableRow key={s.charge_point_id}>
                      <TableCell className="font-mono text-xs">{s.charge_point_id}</TableCell>
                      <TableCell className="text-right">{uptimePercent(s).toFixed(1)}%</TableCell>
                      <TableCell className="text-right font-mono">{formatKwh(s.total_energy_wh ?? 0)}</TableCell>
                      <TableCell className="text-right">{s.total_transactions ?? 0}</TableCell>
                    </TableRow>
                  ))}
                </TableBody>
              </Table>
            </TitledCard>
          )}
        </>
      )}
    </div>
  );
}
