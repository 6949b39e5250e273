import { useCallback, useEffect, useState } from 'react';
import { CreditCard, Pencil, Plus, ShieldBan, ShieldCheck, Trash2 } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Card } from '@/components/ui/card';
import { Input } from '@/components/ui/input';
import { Label } from '@/components/ui/label';
import { Separator } from '@/components/ui/separator';
import { Switch } from '@/components/ui/switch';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '@/components/ui/select';
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from '@/components/ui/table';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { EmptyState, FigurePending, LoadingLine, PageHeading, PagerButtons, SearchInput } from '@/components/states';
import { getServerStatus } from '@/lib/desktop';
import { errorText, setApiPort } from '@/lib/api/client';
import {
  EMPTY_ID_TAG_FORM, ID_TAGS_PER_PAGE, ID_TAG_STATUSES, blockIdTag, createIdTag, createIdTagBody, deleteIdTag, fetchIdTags,
  formFromTag, unblockIdTag, updateIdTag, updateIdTagBody, type IdTagForm,
} from '@/lib/api/idTags';
import type { IdTagDto } from '@/lib/api/types';
import { dateFieldText, formatDate, parseDateField } from '@/lib/format';
import { cn } from '@/lib/utils';

const ALL = 'all';

export function searchIdTags(rows: IdTagDto[], search: string): IdTagDto[] {
  const q = search.toLowerCase();
  if (!q) return rows;
  return rows.filter((r) => [r.id_tag, r.name ?? '', r.user_id ?? ''].some((v) => v.toLowerCase().includes(q)));
}

const statusVariant = (s: string) =>
  s === 'Accepted' ? 'default' : s === 'Blocked' ? 'destructive' : s === 'Expired' ? 'secondary' : 'outline';

export function IdTagsPage() {
  const { t, i18n } = useTranslation();
  const [rows, setRows] = useState<IdTagDto[]>([]);
  const [total, setTotal] = useState(0);
  const [pages, setPages] = useState(1);
  const [loading, setLoading] = useState(true);
  const [answered, setAnswered] = useState(false);
  const [search, setSearch] = useState('');
  const [page, setPage] = useState(1);
  const [filter, setFilter] = useState(ALL);
  const [formOpen, setFormOpen] = useState(false);
  const [editing, setEditing] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [form, setForm] = useState<IdTagForm>({ ...EMPTY_ID_TAG_FORM });
  // The expiry as typed, in the interface language's date form; read into the form's ISO date on save.
  const [expiryText, setExpiryText] = useState('');
  const [expiryError, setExpiryError] = useState<string | null>(null);

  const load = useCallback(async () => {
    try {
      const s = await getServerStatus();
      if (!s.running) return;
      setApiPort(s.api_port);
      const query: Record<string, string | number> = { page, page_size: ID_TAGS_PER_PAGE };
      if (filter !== ALL) query.status = filter;
      const reply = await fetchIdTags(query);
      setRows(reply.items);
      setTotal(reply.total);
      setPages(Math.max(1, reply.total_pages));
      setAnswered(true);
    } catch (e) {
      console.error('Failed to load ID tags:', e);
    } finally {
      setLoading(false);
    }
  }, [page, filter]);

  useEffect(() => {
    void load();
  }, [load]);

  const fail = (e: unknown) => toast.error(errorText(e, t('common.error')));
  const set = (patch: Partial<IdTagForm>) => setForm((f) => ({ ...f, ...patch }));

  const openCreate = () => {
    setEditing(null);
    setForm({ ...EMPTY_ID_TAG_FORM });
    setExpiryText('');
    setExpiryError(null);
    setFormOpen(true);
  };
  const openEdit = (tag: IdTagDto) => {
    setEditing(tag.id_tag);
    const filled = formFromTag(tag);
    setForm(filled);
    setExpiryText(dateFieldText(filled.expiry_date, i18n.language));
    setExpiryError(null);
    setFormOpen(true);
  };

  const save = async () => {
    const expiry = parseDateField(expiryText, i18n.language);
    if (!expiry.ok) {
      setExpiryError(t('id_tags.expiry_invalid', { example: dateFieldText('2030-12-31', i18n.language) }));
      return;
    }
    const sent = { ...form, expiry_date: expiry.iso };
    setBusy(true);
    try {
      if (editing !== null) {
        await updateIdTag(editing, updateIdTagBody(sent));
        toast.success(t('id_tags.updated'));
      } else {
        if (sent.id_tag.trim() === '') return;
        await createIdTag(createIdTagBody(sent));
        toast.success(t('id_tags.created'));
      }
      setFormOpen(false);
      await load();
    } catch (e) {
      fail(e);
    } finally {
      setBusy(false);
    }
  };

  const confirmDelete = async () => {
    if (!deleting) return;
    setBusy(true);
    try {
      await deleteIdTag(deleting);
      toast.success(t('id_tags.deleted'));
      setDeleting(null);
      await load();
    } catch (e) {
      fail(e);
    } finally {
      setBusy(false);
    }
  };

  const toggleBlock = async (tag: IdTagDto) => {
    try {
      if (tag.status === 'Blocked') {
        await unblockIdTag(tag.id_tag);
        toast.success(t('id_tags.unblocked'));
      } else {
        await blockIdTag(tag.id_tag);
        toast.success(t('id_tags.blocked'));
      }
      await load();
    } catch (e) {
      fail(e);
    }
  };

  const visible = searchIdTags(rows, search);

  return (
    <div className="space-y-6">
      <PageHeading title={t('id_tags.title')} description={t('id_tags.description')}>
        <Badge variant="outline">{answered ? t('common.total_items', { count: total }) : <FigurePending />}</Badge>
        <Button size="sm" onClick={openCreate}>
          <Plus />
          {t('id_tags.add_tag')}
        </Button>
      </PageHeading>

      <div className="flex flex-wrap items-center gap-3">
        <SearchInput value={search} onChange={setSearch} placeholder={t('id_tags.search_placeholder')} />
        <Select value={filter} onValueChange={(v) => { setFilter(v); setPage(1); }}>
          <SelectTrigger className="w-40"><SelectValue /></SelectTrigger>
          <SelectContent>
            <SelectItem value={ALL}>{t('id_tags.all_statuses')}</SelectItem>
            {ID_TAG_STATUSES.map((s) => <SelectItem key={s} value={s}>{t(`id_tags.status_${s.toLowerCase()}`)}</SelectItem>)}
          </SelectContent>
        </Select>
      </div>

      {loading ? (
        <LoadingLine />
      ) : visible.length === 0 ? (
        <EmptyState icon={CreditCard} title={t('id_tags.no_tags')} hint={t('id_tags.no_tags_hint')} />
      ) : (
        <Card className="py-0">
          <Table className="[&_td:not(:first-child):not(:last-child)]:px-1.5 [&_th:not(:first-child):not(:last-child)]:px-1.5">
            {/* Headers wrap, and ids at their hyphens, so the row actions fit beside them on a 1024-px screen. */}
            <TableHeader className="[&_th]:whitespace-normal">
              <TableRow>
                <TableHead className="pl-4">ID Tag</TableHead>
                <TableHead>{t('id_tags.name')}</TableHead>
                <TableHead>{t('id_tags.status')}</TableHead>
                <TableHead>{t('id_tags.user_id')}</TableHead>
                <TableHead>{t('id_tags.parent_tag')}</TableHead>
                <TableHead>{t('id_tags.expiry')}</TableHead>
                <TableHead className="text-center">{t('id_tags.max_tx')}</TableHead>
                <TableHead className="pr-4 text-right">{t('id_tags.actions')}</TableHead>
              </TableRow>
            </TableHeader>
            <TableBody>
              {visible.map((tag) => (
                <TableRow key={tag.id_tag}>
                  <TableCell className="whitespace-normal break-words pl-4 font-mono text-sm">{tag.id_tag}</TableCell>
                  <TableCell className="whitespace-normal">{tag.name || '—'}</TableCell>
                  <TableCell>
                    <div className="flex items-center gap-1">
                      <Badge variant={statusVariant(tag.status)}>{t(`id_tags.status_${tag.status.toLowerCase()}`)}</Badge>
                      {tag.is_active === false && (
                        <Badge variant="outline" className="text-[10px]">{t('id_tags.tag_inactive')}</Badge>
                      )}
                    </div>
                  </TableCell>
                  <TableCell className="text-xs">{tag.user_id || '—'}</TableCell>
                  <TableCell className={cn('whitespace-normal break-words text-xs', tag.parent_id_tag && 'font-mono')}>{tag.parent_id_tag || '—'}</TableCell>
                  <TableCell className="text-xs">{formatDate(tag.expiry_date, i18n.language)}</TableCell>
                  <TableCell className="text-center text-xs">{tag.max_active_transactions ?? '—'}</TableCell>
                  <TableCell className="pr-4">
                    <div className="flex justify-end gap-1">
                      <Button variant="ghost" size="icon" className="size-7"
                        title={tag.status === 'Blocked' ? t('id_tags.unblock') : t('id_tags.block')}
                        onClick={() => void toggleBlock(tag)}>
                        {tag.status === 'Blocked' ? <ShieldCheck className="size-3.5" /> : <ShieldBan className="size-3.5" />}
                      </Button>
                      <Button variant="ghost" size="icon" className="size-7" aria-label="edit" onClick={() => openEdit(tag)}>
                        <Pencil className="size-3.5" />
                      </Button>
                      <Button variant="ghost" size="icon" className="size-7 text-destructive hover:text-destructive"
                        aria-label="delete" onClick={() => setDeleting(tag.id_tag)}>
                        <Trash2 className="size-3.5" />
                      </Button>
                    </div>
                  </TableCell>
                </TableRow>
              ))}
            </TableBody>
          </Table>
        </Card>
      )}

      {!loading && (
        <div className="flex items-center justify-between">
          <span className="text-sm text-muted-foreground">{t('common.total_items', { count: total })}</span>
          <PagerButtons page={page} pages={pages} onPage={setPage} label={t('common.page_info', { page, pages })} />
        </div>
      )}

      <Dialog open={formOpen} onOpenChange={setFormOpen}>
        <DialogContent className="sm:max-w-md">
          <DialogHeader>
            <DialogTitle>{editing !== null ? t('id_tags.edit_tag') : t('id_tags.add_tag')}</DialogTitle>
            <DialogDescription>{t('id_tags.form_desc')}</DialogDescription>
          </DialogHeader>
          <div className="flex flex-col gap-4 py-4">
            <div className="grid gap-2">
              <Label htmlFor="tag-id">ID Tag *</Label>
              <Input id="tag-id" placeholder="TAG001" maxLength={20} disabled={editing !== null} autoFocus={editing === null}
                value={form.id_tag} onChange={(e) => set({ id_tag: e.target.value })} />
              {editing === null && <p className="text-[11px] text-muted-foreground">{t('id_tags.id_hint')}</p>}
            </div>
            <div className="grid grid-cols-2 gap-4">
              <div className="grid gap-2">
                <Label htmlFor="tag-name">{t('id_tags.name')}</Label>
                <Input id="tag-name" placeholder={t('id_tags.name_placeholder')} value={form.name}
                  onChange={(e) => set({ name: e.target.value })} />
              </div>
              <div className="grid gap-2">
                <Label htmlFor="tag-user">{t('id_tags.user_id')}</Label>
                <Input id="tag-user" placeholder="user@example.com" value={form.user_id}
                  onChange={(e) => set({ user_id: e.target.value })} />
              </div>
            </div>
            <Separator />
            <div className="grid grid-cols-2 gap-4">
              <div className="grid gap-2">
                <Label>{t('id_tags.status')}</Label>
                <Select value={form.status} onValueChange={(v) => set({ status: v })}>
                  <SelectTrigger className="w-full"><SelectValue /></SelectTrigger>
                  <SelectContent>
                    {ID_TAG_STATUSES.map((s) => <SelectItem key={s} value={s}>{t(`id_tags.status_${s.toLowerCase()}`)}</SelectItem>)}
                  </SelectContent>
                </Select>
              </div>
              <div className="grid gap-2">
                <Label htmlFor="tag-expiry">{t('id_tags.expiry')}</Label>
                {/* A text field, not the web view's date input: that one writes dates in the system's
                    locale, whatever the interface language. */}
                <Input id="tag-expiry" autoComplete="off" placeholder={t('id_tags.expiry_pattern')} value={expiryText}
                  aria-invalid={expiryError !== null} aria-describedby={expiryError ? 'tag-expiry-error' : undefined}
                  onChange={(e) => { setExpiryText(e.target.value); setExpiryError(null); }} />
                {expiryError && <p id="tag-expiry-error" role="alert" className="text-xs text-destructive">{expiryError}</p>}
              </div>
            </div>
            <div className="grid grid-cols-2 gap-4">
              <div className="grid gap-2">
                <Label htmlFor="tag-parent">{t('id_tags.parent_tag')}</Label>
                <Input id="tag-parent" placeholder={t('id_tags.parent_tag_placeholder')} value={form.parent_id_tag}
                  onChange={(e) => set({ parent_id_tag: e.target.value })} />
              </div>
              <div className="grid gap-2">
                <Label htmlFor="tag-max">{t('id_tags.max_tx')}</Label>
                <Input id="tag-max" type="number" min={1} max={100} placeholder="—"
                  value={form.max_active_transactions ?? ''}
                  onChange={(e) => set({ max_active_transactions: e.target.value === '' ? null : Number(e.target.value) })} />
              </div>
            </div>
            {editing !== null && (
              <div className="flex items-center justify-between rounded-md border p-3">
                <div>
                  <div className="text-sm">{t('id_tags.is_active')}</div>
                  <div className="text-[11px] text-muted-foreground">{t('id_tags.is_active_hint')}</div>
                </div>
                <Switch checked={form.is_active} onCheckedChange={(v) => set({ is_active: v })} />
              </div>
            )}
          </div>
          <DialogFooter>
            <Button variant="outline" onClick={() => setFormOpen(false)}>{t('common.cancel')}</Button>
            <Button disabled={busy || (editing === null && form.id_tag.trim() === '')} onClick={() => void save()}>
              {busy ? t('common.saving') : t('common.save')}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>

      <Dialog open={deleting !== null} onOpenChange={(open) => !open && setDeleting(null)}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{t('id_tags.delete_tag')}</DialogTitle>
            <DialogDescription>{t('id_tags.delete_tag_confirm', { id: deleting })}</DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" onClick={() => setDeleting(null)}>{t('common.cancel')}</Button>
            <Button variant="destructive" disabled={busy} onClick={() => void confirmDelete()}>
              {busy ? t('common.loading') : t('common.delete')}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  );
}
