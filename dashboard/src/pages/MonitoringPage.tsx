import { useCallback, useEffect, useState } from 'react';
import { Activity, Plug, PlugZap, RefreshCw, TriangleAlert } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from '@/components/ui/table';
import { FigureCard, LoadingLine, PageHeading } from '@/components/states';
import { getServerStatus } from '@/lib/desktop';
import { setApiPort } from '@/lib/api/client';
import { fetchConnectionStats, fetchHeartbeats, type ConnectionStats, type HeartbeatStatus } from '@/lib/api/monitoring';
import { formatAgo, formatDateTime } from '@/lib/format';

export const MONITORING_POLL_MS = 15000;

export function MonitoringPage() {
  const { t } = useTranslation();
  const [loading, setLoading] = useState(true);
  const [stats, setStats] = useState<ConnectionStats | null>(null);
  const [beats, setBeats] = useState<HeartbeatStatus[]>([]);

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
                    {beats.map((b) => (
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
            </CardContent>
          </Card>
        </>
      )}
    </div>
  );
}
