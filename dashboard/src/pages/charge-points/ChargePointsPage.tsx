import { useCallback, useState } from 'react';
import { LoaderCircle, Plug, Plus } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { EmptyState, FigurePending, PageHeading, PagerButtons, SearchInput } from '@/components/states';
import { errorText, isRefusal } from '@/lib/api/client';
import { createChargePoint, deleteChargePoint, type CreateChargePointRequest } from '@/lib/api/chargePoints';
import { pageCount } from '@/lib/format';
import { AddStationDialog, EMPTY_STATION_FORM } from './AddStationDialog';
import { ChargePointCard } from './ChargePointCard';
import { ChargePointDetail } from './ChargePointDetail';
import { CHARGE_POINTS_PER_PAGE, filterStations } from './shared';
import { useStationList } from './useStationList';

export function ChargePointsPage() {
  const { t } = useTranslation();
  const [search, setSearch] = useState('');
  const [page, setPage] = useState(1);
  const searching = search !== '';
  const { stations, whole, count, counted, page: current, loading, reload: load, picked, pick, refreshStation, showing } =
    useStationList(searching, page);
  const [addOpen, setAddOpen] = useState(false);
  const [pendingDelete, setPendingDelete] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [form, setForm] = useState<CreateChargePointRequest>(EMPTY_STATION_FORM);

  const save = async () => {
    if (form.id.trim() === '') return;
    setBusy(true);
    try {
      await createChargePoint(form);
      toast.success(t('charge_points.created'));
      setAddOpen(false);
      setForm(EMPTY_STATION_FORM);
      void load();
    } catch (e) {
      toast.error(errorText(e, t('common.error')));
    } finally {
      setBusy(false);
    }
  };

  const confirmDelete = async () => {
    if (!pendingDelete) return;
    setBusy(true);
    try {
      await deleteChargePoint(pendingDelete);
      toast.success(t('charge_points.deleted'));
      if (picked?.id === pendingDelete) pick(null);
      setPendingDelete(null);
      void load();
    } catch (e) {
      // A station with a session in progress is kept: a warning with the server's reason.
      if (isRefusal(e)) toast.warning(errorText(e, t('common.error')));
      else toast.error(errorText(e, t('common.error')));
    } finally {
      setBusy(false);
    }
  };

  // The whole list (a search's) is filtered and paged here; else `stations` is the page on screen.
  const filtered = whole ? filterStations(stations, search) : stations;
  const listed = whole ? filtered.length : count;
  const pages = pageCount(listed, CHARGE_POINTS_PER_PAGE);
  const shown = whole ? filtered.slice((current - 1) * CHARGE_POINTS_PER_PAGE, current * CHARGE_POINTS_PER_PAGE) : stations;
  const detail = picked ?? undefined;
  // The poll reads the cards on screen; the detail view reads its own station.
  showing(detail ? [] : shown.map((s) => s.id));
  const selected = picked?.id;
  const reloadDetail = useCallback(() => {
    if (selected) refreshStation(selected);
  }, [selected, refreshStation]);

  const deleteDialog = (
    <Dialog open={pendingDelete !== null} onOpenChange={(open) => !open && setPendingDelete(null)}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{t('charge_points.delete_station')}</DialogTitle>
          <DialogDescription>{t('charge_points.delete_station_confirm', { id: pendingDelete })}</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline" onClick={() => setPendingDelete(null)}>{t('common.cancel')}</Button>
          <Button variant="destructive" disabled={busy} onClick={() => void confirmDelete()}>
            {busy ? t('common.loading') : t('common.delete')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );

  if (detail) {
    return (
      <>
        <ChargePointDetail station={detail} onBack={() => pick(null)}
          onDelete={() => setPendingDelete(detail.id)} reloadList={reloadDetail} />
        {deleteDialog}
      </>
    );
  }

  return (
    <div className="space-y-6">
      <PageHeading title={t('charge_points.title')} description={t('charge_points.description')}>
        {/* No count before the first answer: a zero would read as "no stations". */}
        <Badge variant="outline" data-testid="stations-count">
          {counted ? t('charge_points.stations_count', { count }) : <FigurePending />}
        </Badge>
        <Button size="sm" onClick={() => setAddOpen(true)}>
          <Plus />
          {t('charge_points.add_station')}
        </Button>
      </PageHeading>

      <SearchInput value={search} placeholder={t('charge_points.search_placeholder')}
        onChange={(v) => { setSearch(v); setPage(1); }} />

      {loading ? (
        <div className="flex justify-center py-12"><LoaderCircle className="size-6 animate-spin text-primary" /></div>
      ) : shown.length === 0 ? (
        <EmptyState icon={Plug} title={t('charge_points.no_stations')} hint={t('charge_points.no_stations_hint')} />
      ) : (
        <div className="grid grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-3">
          {shown.map((s) => (
            <ChargePointCard key={s.id} station={s} onSelect={() => pick(s)} onDelete={() => setPendingDelete(s.id)} />
          ))}
        </div>
      )}

      {!loading && pages > 1 && (
        <div className="flex items-center justify-between">
          <span className="text-sm text-muted-foreground">{t('common.total_items', { count: listed })}</span>
          <PagerButtons page={current} pages={pages} onPage={setPage} label={t('common.page_info', { page: current, pages })} />
        </div>
      )}

      <AddStationDialog open={addOpen} onOpenChange={setAddOpen} form={form} onChange={setForm} busy={busy} onSave={() => void save()} />
      {deleteDialog}
    </div>
  );
}
