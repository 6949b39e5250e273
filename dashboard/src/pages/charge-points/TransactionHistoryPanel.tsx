import { useCallback, useEffect, useState } from 'react';
import { RefreshCw } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { Button } from '@/components/ui/button';
import { Badge } from '@/components/ui/badge';
import { Card, CardContent } from '@/components/ui/card';
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from '@/components/ui/table';
import { Spinner } from '@/components/states';
import { errorText } from '@/lib/api/client';
import { fetchStationTransactions } from '@/lib/api/transactions';
import type { TransactionDto } from '@/lib/api/types';
import { formatDateTime, formatElapsed, formatEnergy, formatSpan, pageCount } from '@/lib/format';

export const HISTORY_PER_PAGE = 15;

/** Reported energy, else the meter delta of a finished session. */
export function historyEnergy(tx: Pick<TransactionDto, 'energy_consumed_wh' | 'meter_start' | 'meter_stop'>): number | null {
  if (tx.energy_consumed_wh != null) return tx.energy_consumed_wh;
  if (tx.meter_stop != null && tx.meter_start != null) return tx.meter_stop - tx.meter_start;
  return null;
}

const statusVariant = (s: string) => (s === 'Active' ? 'default' : s === 'Completed' ? 'secondary' : 'outline');

export function TransactionHistoryPanel({ stationId }: { stationId: string }) {
  const { t, i18n } = useTranslation();
  const [items, setItems] = useState<TransactionDto[]>([]);
  const [total, setTotal] = useState(0);
  const [page, setPage] = useState(1);
  const [loading, setLoading] = useState(false);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const reply = await fetchStationTransactions(stationId, { page, limit: HISTORY_PER_PAGE });
      setItems(reply.items);
      setTotal(reply.total);
    } catch (e) {
      toast.error(errorText(e, t('common.error')));
    } finally {
      setLoading(false);
    }
  }, [stationId, page, t]);

  useEffect(() => {
    void load();
  }, [load]);

  const pages = pageCount(total, HISTORY_PER_PAGE);
  return (
    <div className="space-y-4">
      <div className="flex items-center justify-between gap-4">
        <p className="text-sm text-muted-foreground">{t('charge_points.history_desc')}</p>
        <Button size="sm" variant="outline" disabled={loading} onClick={() => void load()}>
          <RefreshCw />
          {t('common.refresh')}
        </Button>
      </div>
      {loading ? (
        <div className="flex justify-center py-8"><Spinner /></div>
      ) : items.length === 0 ? (
        <p className="py-8 text-center text-sm text-muted-foreground">{t('charge_points.no_transactions')}</p>
      ) : (
        <Card className="py-0">
          <CardContent className="px-0">
            <Table>
              <TableHeader>
                <TableRow>
                  <TableHead className="pl-4">ID</TableHead>
                  <TableHead>{t('charge_points.connector_label')}</TableHead>
                  <TableHead>ID Tag</TableHead>
                  <TableHead>{t('charge_points.tx_status')}</TableHead>
                  <TableHead>{t('charge_points.energy')}</TableHead>
                  <TableHead>{t('charge_points.started_at')}</TableHead>
                  <TableHead>{t('charge_points.duration')}</TableHead>
                </TableRow>
              </TableHeader>
              <TableBody>
                {items.map((tx) => (
                  <TableRow key={tx.id}>
                    <TableCell className="pl-4 font-mono text-xs">#{tx.id}</TableCell>
                    <TableCell>#{tx.connector_id}</TableCell>
                    <TableCell className="font-mono text-xs">{tx.id_tag}</TableCell>
                    <TableCell><Badge variant={statusVariant(tx.status)}>{tx.status}</Badge></TableCell>
                    <TableCell className="font-mono text-xs">{formatEnergy(historyEnergy(tx))}</TableCell>
                    <TableCell className="text-xs">{formatDateTime(tx.started_at, i18n.language)}</TableCell>
                    <TableCell className="text-xs">
                      {tx.stopped_at ? formatSpan(tx.started_at, tx.stopped_at) : formatElapsed(tx.started_at)}
                    </TableCell>
                  </TableRow>
                ))}
              </TableBody>
            </Table>
          </CardContent>
        </Card>
      )}
      {pages > 1 && (
        <div className="flex items-center justify-center gap-3">
          <Button size="sm" variant="outline" disabled={page <= 1} onClick={() => setPage(page - 1)}>←</Button>
          <span className="text-sm">{t('charge_points.page_info', { page, pages })}</span>
          <Button size="sm" variant="outline" disabled={page >= pages} onClick={() => setPage(page + 1)}>→</Button>
        </div>
      )}
    </div>
  );
}
