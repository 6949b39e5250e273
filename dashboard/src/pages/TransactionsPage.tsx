import { useCallback, useEffect, useRef, useState } from 'react';
import { Activity, CircleCheckBig, CircleStop, Receipt, Zap } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Card, CardContent } from '@/components/ui/card';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '@/components/ui/select';
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from '@/components/ui/table';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { EmptyState, FigureCard, FigurePending, LoadingLine, PageHeading, PagerButtons, SearchInput } from '@/components/states';
import { getServerStatus } from '@/lib/desktop';
import { errorText, setApiPort } from '@/lib/api/client';
import { fetchChargePoints } from '@/lib/api/chargePoints';
import { fetchStationTransactions, fetchTransactions, forceStopTransaction, type Query } from '@/lib/api/transactions';
import type { ChargePointDto, Paged, TransactionDto } from '@/lib/api/types';
import { formatDateTime, formatKwh, formatTxDuration, pageCount } from '@/lib/format';

export const TRANSACTIONS_PER_PAGE = 25;
export const TRANSACTIONS_POLL_MS = 15000;
const ALL = 'all';

// The status choice's values and the stored status each one stands for.
export const STATUS_CHOICES = [
  { value: 'Active', stored: 'Active', key: 'transactions.active' },
  { value: 'Completed', stored: 'Completed', key: 'transactions.completed' },
  { value: 'Faulted', stored: 'Failed', key: 'transactions.faulted' },
] as const;

export function storedStatus(choice: string): string | undefined {
  return STATUS_CHOICES.find((c) => c.value === choice)?.stored;
}

/** Rows of the page that match the search: station id, id tag or number. */
export function searchTransactions(rows: TransactionDto[], search: string): TransactionDto[] {
  const q = search.toLowerCase();
  if (!q) return rows;
  return rows.filter(
    (r) => r.charge_point_id.toLowerCase().includes(q) || r.id_tag.toLowerCase().includes(q) || String(r.id).includes(q),
  );
}

/** One page as the choices narrow it: a chosen station goes to its own list, which filters by
 *  status on the server; the all-stations list pages everything, so its rows are narrowed here. */
export async function loadTransactionPage(page: number, status: string, station: string): Promise<Paged<TransactionDto>> {
  const query: Query = { page, limit: TRANSACTIONS_PER_PAGE };
  const stored = status === ALL ? undefined : storedStatus(status);
  if (stored) query.status = stored;
  if (station !== ALL) {
    query.charge_point_id = station;
    return fetchStationTransactions(station, query);
  }
  const reply = await fetchTransactions(query);
  return stored ? { ...reply, items: reply.items.filter((r) => r.status === stored) } : reply;
}

const statusVariant = (s: string) => (s === 'Active' ? 'default' : s === 'Completed' ? 'secondary' : 'outline');

export function TransactionsPage() {
  const { t, i18n } = useTranslation();
  const [rows, setRows] = useState<TransactionDto[]>([]);
  const [total, setTotal] = useState(0);
  const [loading, setLoading] = useState(true);
  const [answered, setAnswered] = useState(false);
  const [page, setPage] = useState(1);
  const [search, setSearch] = useState('');
  const [status, setStatus] = useState(ALL);
  const [station, setStation] = useState(ALL);
  const [stations, setStations] = useState<ChargePointDto[]>([]);
  // Read by the timer's load without restarting the timer when the list fills.
  const stationsRef = useRef<ChargePointDto[]>([]);
  const [chosen, setChosen] = useState<TransactionDto | null>(null);
  const [stopping, setStopping] = useState(false);

  const load = useCallback(async () => {
    try {
      const s = await getServerStatus();
      if (!s.running) return;
      setApiPort(s.api_port);
      const needStations = stationsRef.current.length === 0;
      const [reply, fetched] = await Promise.all([
        loadTransactionPage(page, status, station),
        needStations ? fetchChargePoints() : Promise.resolve(stationsRef.current),
      ]);
      setRows(reply.items);
      setTotal(reply.total);
      setAnswered(true);
      if (needStations) {
        stationsRef.current = fetched;
        setStations(fetched);
      }
    } catch (e) {
      console.error('Failed to load transactions:', e);
    } finally {
      setLoading(false);
    }
  }, [page, status, station]);

  useEffect(() => {
    void load();
    const timer = setInterval(() => void load(), TRANSACTIONS_POLL_MS);
    return () => clearInterval(timer);
  }, [load]);

  const forceStop = async () => {
    if (!chosen) return;
    setStopping(true);
    try {
      await forceStopTransaction(chosen.id);
      toast.success(t('transactions.force_stopped'));
      setChosen(null);
      await load();
    } catch (e) {
      toast.error(errorText(e, t('common.error')));
    } finally {
      setStopping(false);
    }
  };

  const pages = pageCount(total, TRANSACTIONS_PER_PAGE);
  const active = rows.filter((r) => r.status === 'Active').length;
  const completed = rows.filter((r) => r.status === 'Completed').length;
  const energy = rows.reduce((sum, r) => sum + (r.energy_consumed_wh ?? 0), 0);
  const visible = searchTransactions(rows, search);

  return (
    <div className="space-y-6">
      <PageHeading title={t('transactions.title')} description={t('transactions.description')} />
      <div className="grid grid-cols-1 gap-4 sm:grid-cols-4">
        <FigureCard icon={Receipt} label={t('transactions.total')} value={answered ? total : <FigurePending />} />
        <FigureCard icon={Activity} label={t('transactions.active')} value={answered ? active : <FigurePending />} />
        <FigureCard icon={CircleCheckBig} label={t('transactions.completed')} value={answered ? completed : <FigurePending />} />
        <FigureCard icon={Zap} label={t('transactions.total_energy')} value={answered ? formatKwh(energy) : <FigurePending />} />
      </div>

      <div className="flex flex-wrap items-center gap-3">
        <SearchInput value={search} onChange={setSearch} placeholder={t('transactions.search_placeholder')} />
        <div className="flex gap-3">
          <Select value={status} onValueChange={(v) => { setStatus(v); setPage(1); }}>
            <SelectTrigger className="w-40"><SelectValue /></SelectTrigger>
            <SelectContent>
              <SelectItem value={ALL}>{t('transactions.all_statuses')}</SelectItem>
              {STATUS_CHOICES.map((c) => <SelectItem key={c.value} value={c.value}>{t(c.key)}</SelectItem>)}
            </SelectContent>
          </Select>
          <Select value={station} onValueChange={(v) => { setStation(v); setPage(1); }}>
            <SelectTrigger className="w-52"><SelectValue /></SelectTrigger>
            <SelectContent>
              <SelectItem value={ALL}>{t('transactions.all_stations')}</SelectItem>
              {stations.map((s) => <SelectItem key={s.id} value={s.id}>{s.id}</SelectItem>)}
            </SelectContent>
          </Select>
        </div>
      </div>

      {loading ? (
        <LoadingLine />
      ) : visible.length === 0 ? (
        <EmptyState icon={Receipt} title={t('transactions.no_transactions')} />
      ) : (
        <Card className="gap-0 py-0">
          <Table className="[&_td:not(:first-child):not(:last-child)]:px-1.5 [&_th:not(:first-child):not(:last-child)]:px-1.5">
            {/* Headers and dates wrap, and ids at their hyphens, so the row actions fit beside them on a 1024-px screen. */}
            <TableHeader className="[&_th]:whitespace-normal">
              <TableRow>
                <TableHead className="pl-4">#</TableHead>
                <TableHead>{t('transactions.station')}</TableHead>
                <TableHead>{t('transactions.connector')}</TableHead>
                <TableHead>ID Tag</TableHead>
                <TableHead>{t('transactions.status_label')}</TableHead>
                <TableHead className="text-right">kWh</TableHead>
                <TableHead>{t('transactions.started')}</TableHead>
                <TableHead>{t('transactions.duration')}</TableHead>
                <TableHead className="pr-4 text-right">{t('transactions.actions')}</TableHead>
              </TableRow>
            </TableHeader>
            <TableBody>
              {visible.map((r) => (
                <TableRow key={r.id}>
                  <TableCell className="pl-4 font-mono text-xs">{r.id}</TableCell>
                  <TableCell className="whitespace-normal break-words font-mono text-xs">{r.charge_point_id}</TableCell>
                  <TableCell>{r.connector_id}</TableCell>
                  <TableCell className="whitespace-normal break-words font-mono text-xs">{r.id_tag}</TableCell>
                  <TableCell><Badge variant={statusVariant(r.status)}>{r.status}</Badge></TableCell>
                  <TableCell className="whitespace-normal text-right font-mono text-xs">{formatKwh(r.energy_consumed_wh)}</TableCell>
                  <TableCell className="whitespace-normal text-xs">{formatDateTime(r.started_at, i18n.language)}</TableCell>
                  <TableCell className="text-xs">{formatTxDuration(r.started_at, r.stopped_at)}</TableCell>
                  <TableCell className="pr-4 text-right">
                    {r.status === 'Active' && (
                      <Button variant="ghost" size="icon" className="size-7 text-destructive hover:text-destructive"
                        title={t('transactions.force_stop')} onClick={() => setChosen(r)}>
                        <CircleStop className="size-3.5" />
                      </Button>
                    )}
                  </TableCell>
                </TableRow>
              ))}
            </TableBody>
          </Table>
          <CardContent className="flex items-center justify-between border-t px-4 py-4">
            <span className="text-xs text-muted-foreground">{t('transactions.page_info', { page, pages })}</span>
            <PagerButtons page={page} pages={pages} onPage={setPage} />
          </CardContent>
        </Card>
      )}

      <Dialog open={chosen !== null} onOpenChange={(open) => !open && setChosen(null)}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{t('transactions.force_stop')}</DialogTitle>
            <DialogDescription>{t('transactions.force_stop_confirm', { id: chosen?.id })}</DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" onClick={() => setChosen(null)}>{t('common.cancel')}</Button>
            <Button variant="destructive" disabled={stopping} onClick={() => void forceStop()}>
              {stopping ? t('common.loading') : t('transactions.force_stop')}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  );
}
