import { useCallback, useEffect, useState } from 'react';
import { Activity, Plug, PlugZap, RefreshCw, TriangleAlert } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from '@/components/ui/table';
import { FigureCard, LoadingLine, PageHeading, PagerButtons } from '@/components/states';
import { getServerStatus } from '@/lib/desktop';
import { setApiPort } from '@/lib/api/client';
import { fetchConnectionStats, fetchHeartbeats, type ConnectionStats, type HeartbeatStatus } from '@/lib/api/monitoring';
import { formatAgo, formatDateTime, pageCount } from '@/lib/format';

export const MONITORING_POLL_MS = 15000;
// Rows drawn at once: thousands of table rows take seconds to lay out and freeze every refresh.
export const HEARTBEATS_PER_PAGE = 50;

export function MonitoringPage() {
  const { t } = useTranslation();
  const [loading, setLoading] = useState(true);
  const [stats, setStats] = useState<ConnectionStats | null>(null);
  const [beats, setBeats] = useState<HeartbeatStatus[]>([]);
  const [page, setPage] = useState(1);

  const load = useCallback(async () => {
    try {
      const s = await getServerStatus();
      if (s.running) {
        setApiPort(s.api_port);
        const [st, hb] = await Promise.all([fetchConnectionStats(), fetchHeartbeats()]);
        setStats(st);
        setBeats(hb);
      }
    } catch (e) {
      console.error('Failed to load monitoring:', e);
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load();
    const timer = setInterval(() => void load(), MONITORING_POLL_MS);
    return () => clearInterval(timer);
  }, [load]);

  const pages = pageCount(beats.length, HEARTBEATS_PER_PAGE);
  const current = Math.min(page, pages);  // the list may have shrunk under the page
  const rows = beats.slice((current - 1) * HEARTBEATS_PER_PAGE, current * HEARTBEATS_PER_PAGE);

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
              {beats.length === 0 ? (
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
                        <TableCell className="text-xs">{formatDateTime(b.last_heartbeat)}</TableCell>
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
                  <span className="text-sm text-muted-foreground">{t('common.total_items', { count: beats.length })}</span>
                  <PagerButtons page={current} pages={pages} onPage={setPage}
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
