import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import { Activity, Plug, PlugZap, RefreshCw, TriangleAlert } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from '@/components/ui/table';
import { FigureCard, LoadingLine, PageHeading, PagerButtons } from '@/components/states';
import { readRunning } from '@/lib/api/running';
import { fetchConnectionStats, fetchHeartbeatPage, type ConnectionStats, type HeartbeatStatus } from '@/lib/api/monitoring';
import { formatAgo, formatDateTime, pageCount } from '@/lib/format';
import { unlessSame } from '@/lib/utils';

export const MONITORING_POLL_MS = 15000;
// Rows read and drawn at once: thousands of table rows take seconds to lay out and freeze every refresh.
export const HEARTBEATS_PER_PAGE = 50;

/** The rows on screen and the page they are. */
interface Shown { page: number; rows: HeartbeatStatus[] }

export function MonitoringPage() {
  const { t, i18n } = useTranslation();
  const [loading, setLoading] = useState(true);
  const [stats, setStats] = useState<ConnectionStats | null>(null);
  const [shown, setShown] = useState<Shown>({ page: 1, rows: [] });
  const wanted = useRef(1);  // the page the operator asked for
  const latest = useRef(0);  // an older answer that comes late is not drawn

  // The counts and the page on screen: at thousands of stations the whole list is hundreds of
  // kilobytes that take the page's thread seconds to read, the page fifty rows.
  const load = useCallback(async () => {
    const call = ++latest.current;
    try {
      const page = wanted.current;
      const read = await readRunning(() => Promise.all([fetchConnectionStats(), fetchHeartbeatPage(page, HEARTBEATS_PER_PAGE)]));
      if (read) {
        const [st, hb] = read;
        // The list shrank under the page: its last page instead.
        const last = st ? pageCount(st.total, HEARTBEATS_PER_PAGE) : page;
        const rows = page > last ? await fetchHeartbeatPage(last, HEARTBEATS_PER_PAGE) : hb;
        if (call !== latest.current) return;
        if (page > last) wanted.current = last;
        setStats(unlessSame<ConnectionStats | null>(st));
        setShown({ page: Math.min(page, last), rows });
      }
    } catch (e) {
      console.error('Failed to load monitoring:', e);
    } finally {
      if (call === latest.current) setLoading(false);
    }
  }, []);

  // Before the first paint, not after: a navigation's paint takes longer than the answers.
  useLayoutEffect(() => {
    void load();
    const timer = setInterval(() => void load(), MONITORING_POLL_MS);
    return () => clearInterval(timer);
  }, [load]);

  const turn = (page: number) => {
    wanted.current = page;
    void load();
  };
  const total = stats?.total ?? shown.rows.length;
  const pages = pageCount(total, HEARTBEATS_PER_PAGE);
  const current = shown.page;
  const rows = shown.rows;

  return (
    <div className="space-y-6">
      <PageHeading title={t('monitoring.title')} description={t('monitoring.description')}>
        <Button size="sm" variant="outline" onClick={() => void load()}>
          <RefreshCw />
          {t('common.refresh')}
        </Button>
      </PageHeading>
      {loading ? (
        <LoadingLine />
      ) : (
        <>
          {stats && (
            <div className="grid grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-4">
              <FigureCard icon={Plug} label={t('monitoring.total')} value={stats.total} />
              <FigureCard icon={PlugZap} label={t('monitoring.online')} value={stats.online} colour="text-green-600" />
              <FigureCard icon={Activity} label={t('monitoring.offline')} value={stats.offline} colour="text-destructive" />
              <FigureCard icon={TriangleAlert} label={t('monitoring.stale')} value={stats.stale} colour="text-yellow-600" />
            </div>
          )}
          <Card>
            <CardHeader>
              <CardTitle className="text-base">{t('monitoring.heartbeats')}</CardTitle>
            </CardHeader>
            <CardContent>
              {rows.length === 0 ? (
                <p className="py-8 text-center text-sm text-muted-foreground">{t('monitoring.no_heartbeats')}</p>
              ) : (
                <Table>
                  <TableHeader>
                    <TableRow>
                      <TableHead>{t('monitoring.station')}</TableHead>
                      <TableHead>{t('monitoring.connection')}</TableHead>
                      <TableHead>{t('monitoring.last_heartbeat')}</TableHead>
                      <TableHead>{t('monitoring.time_since')}</TableHead>
                    </TableRow>
                  </TableHeader>
                  <TableBody>
                    {rows.map((b) => (
                      <TableRow key={b.charge_point_id}>
                        <TableCell className="font-mono text-xs">{b.charge_point_id}</TableCell>
                        <TableCell>
                          <Badge variant={b.is_connected ? 'default' : 'destructive'}>
                            {b.is_connected ? t('monitoring.connected') : t('monitoring.disconnected')}
                          </Badge>
                        </TableCell>
                        <TableCell className="text-xs">{formatDateTime(b.last_heartbeat, i18n.language)}</TableCell>
                        <TableCell className="text-xs text-muted-foreground">
                          {b.last_heartbeat ? formatAgo(b.last_heartbeat) : '—'}
                        </TableCell>
                      </TableRow>
                    ))}
                  </TableBody>
                </Table>
              )}
              {pages > 1 && (
                <div className="flex items-center justify-between pt-4">
                  <span className="text-sm text-muted-foreground">{t('common.total_items', { count: total })}</span>
                  <PagerButtons page={current} pages={pages} onPage={turn}
                    label={t('common.page_info', { page: current, pages })} />
                </div>
              )}
            </CardContent>
          </Card>
        </>
      )}
    </div>
  );
}
