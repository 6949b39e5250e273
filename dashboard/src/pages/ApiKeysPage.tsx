import { useCallback, useEffect, useState } from 'react';
import { Check, Copy, KeyRound, Plus, Trash2 } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Card, CardContent } from '@/components/ui/card';
import { Input } from '@/components/ui/input';
import { Label } from '@/components/ui/label';
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from '@/components/ui/table';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { EmptyState, LoadingLine, PageHeading, PagerButtons, SearchInput } from '@/components/states';
import { getServerStatus } from '@/lib/desktop';
import { setApiPort } from '@/lib/api/client';
import {
  API_KEYS_PER_PAGE, EMPTY_API_KEY_FORM, MAX_KEY_LIFETIME_DAYS, createApiKey, fetchApiKeys, revokeApiKey,
  scopeAreas, toggleScope, type ApiKeyForm, type CreatedApiKeyResponse,
} from '@/lib/api/apiKeys';
import type { ApiKeyResponse } from '@/lib/api/types';
import { formatDate, pageCount } from '@/lib/format';

export const COPIED_MS = 2000;

/** The display prefix with its ellipsis, added once (the server's prefix may carry it). */
export function shownPrefix(prefix: string): string {
  return prefix.endsWith('...') ? prefix : `${prefix}...`;
}

/** The typed lifetime: empty means no expiry; the upper bound keeps the expiry within the server's dates. */
export function lifetimeDays(text: string): number | null {
  if (text === '') return null;
  return Math.min(Number(text), MAX_KEY_LIFETIME_DAYS);
}

export function searchApiKeys(keys: ApiKeyResponse[], search: string): ApiKeyResponse[] {
  const q = search.toLowerCase();
  if (!q) return keys;
  return keys.filter((k) => k.name.toLowerCase().includes(q) || k.prefix.toLowerCase().includes(q));
}

export function ApiKeysPage() {
  const { t, i18n } = useTranslation();
  const [keys, setKeys] = useState<ApiKeyResponse[]>([]);
  const [loading, setLoading] = useState(true);
  const [search, setSearch] = useState('');
  const [page, setPage] = useState(1);
  const [createOpen, setCreateOpen] = useState(false);
  const [revokeOpen, setRevokeOpen] = useState(false);
  const [shownOpen, setShownOpen] = useState(false);
  const [chosen, setChosen] = useState<ApiKeyResponse | null>(null);
  const [created, setCreated] = useState<CreatedApiKeyResponse | null>(null);
  const [copied, setCopied] = useState(false);
  const [creating, setCreating] = useState(false);
  const [form, setForm] = useState<ApiKeyForm>(EMPTY_API_KEY_FORM);

  const load = useCallback(async () => {
    try {
      const s = await getServerStatus();
      if (!s.running) return;
      setApiPort(s.api_port);
      setKeys(await fetchApiKeys());
    } catch (e) {
      console.error('Failed to load API keys:', e);
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const create = async () => {
    if (!form.name) return;
    setCreating(true);
    try {
      const reply = await createApiKey(form);
      setCreated(reply);
      setCreateOpen(false);
      setShownOpen(true);
      setForm(EMPTY_API_KEY_FORM);
      void load();
    } catch (e) {
      console.error('Failed to create API key:', e);
    } finally {
      setCreating(false);
    }
  };

  const revoke = async () => {
    if (!chosen) return;
    try {
      await revokeApiKey(chosen.id);
      setRevokeOpen(false);
      void load();
    } catch (e) {
      console.error('Failed to revoke API key:', e);
    }
  };

  const copy = () => {
    if (!created?.key) return;
    void navigator.clipboard?.writeText(created.key).catch(() => {});
    setCopied(true);
    setTimeout(() => setCopied(false), COPIED_MS);
  };

  const filtered = searchApiKeys(keys, search);
  const pages = pageCount(filtered.length, API_KEYS_PER_PAGE);
  const rows = filtered.slice((page - 1) * API_KEYS_PER_PAGE, page * API_KEYS_PER_PAGE);

  return (
    <div className="space-y-6">
      <PageHeading title={t('api_keys.title')} description={t('api_keys.description')}>
        <Button size="sm" onClick={() => setCreateOpen(true)}>
          <Plus />
          {t('api_keys.create')}
        </Button>
      </PageHeading>

      <SearchInput value={search} placeholder={t('api_keys.search_placeholder')}
        onChange={(v) => { setSearch(v); setPage(1); }} />

      {loading ? (
        <LoadingLine />
      ) : rows.length === 0 ? (
        <EmptyState icon={KeyRound} title={t('api_keys.no_keys')} hint={t('api_keys.no_keys_hint')} />
      ) : (
        <Card className="py-0">
          <CardContent className="p-0">
            <Table>
              <TableHeader>
                <TableRow>
                  <TableHead className="pl-4">{t('api_keys.name')}</TableHead>
                  <TableHead>{t('api_keys.prefix_col')}</TableHead>
                  <TableHead>{t('api_keys.scopes')}</TableHead>
                  <TableHead>{t('api_keys.status')}</TableHead>
                  <TableHead>{t('api_keys.created')}</TableHead>
                  <TableHead>{t('api_keys.expires')}</TableHead>
                  <TableHead>{t('api_keys.last_used')}</TableHead>
                  <TableHead className="pr-4 text-right">{t('api_keys.actions')}</TableHead>
                </TableRow>
              </TableHeader>
              <TableBody>
                {rows.map((k) => (
                  <TableRow key={k.id}>
                    <TableCell className="pl-4 font-medium">{k.name}</TableCell>
                    <TableCell className="font-mono text-xs">{shownPrefix(k.prefix)}</TableCell>
                    <TableCell>
                      <div className="flex flex-wrap gap-1" data-testid={`scopes-${k.name}`}>
                        {k.scopes.length === 0 && (
                          <Badge variant="secondary" className="text-[10px]" title={t('api_keys.scopes_empty_hint')}>
                            {t('api_keys.full_access')}
                          </Badge>
                        )}
                        {k.scopes.slice(0, 3).map((s) => <Badge key={s} variant="outline" className="text-[10px]">{s}</Badge>)}
                        {k.scopes.length > 3 && <Badge variant="secondary" className="text-[10px]">+{k.scopes.length - 3}</Badge>}
                      </div>
                    </TableCell>
                    <TableCell>
                      <Badge variant={k.is_active ? 'default' : 'destructive'}>
                        {k.is_active ? t('api_keys.active') : t('api_keys.revoked')}
                      </Badge>
                    </TableCell>
                    <TableCell className="text-xs">{formatDate(k.created_at, i18n.language)}</TableCell>
                    <TableCell className="text-xs">{formatDate(k.expires_at, i18n.language)}</TableCell>
                    <TableCell className="text-xs">{formatDate(k.last_used_at, i18n.language)}</TableCell>
                    <TableCell className="pr-4 text-right">
                      {k.is_active && (
                        <Button variant="ghost" size="icon" className="size-8" aria-label={t('api_keys.revoke')}
                          onClick={() => { setChosen(k); setRevokeOpen(true); }}>
                          <Trash2 className="size-4 text-destructive" />
                        </Button>
                      )}
                    </TableCell>
                  </TableRow>
                ))}
              </TableBody>
            </Table>
          </CardContent>
        </Card>
      )}

      {!loading && pages > 1 && (
        <div className="flex items-center justify-between">
          <span className="text-sm text-muted-foreground">{t('common.total_items', { count: filtered.length })}</span>
          <PagerButtons page={page} pages={pages} onPage={setPage} label={t('common.page_info', { page, pages })} />
        </div>
      )}

      <Dialog open={createOpen} onOpenChange={setCreateOpen}>
        <DialogContent className="sm:max-w-lg">
          <DialogHeader>
            <DialogTitle>{t('api_keys.create')}</DialogTitle>
            <DialogDescription>{t('api_keys.create_desc')}</DialogDescription>
          </DialogHeader>
          <div className="flex max-h-[65vh] flex-col gap-4 overflow-y-auto py-2">
            <div className="grid gap-2">
              <Label htmlFor="key-name">{t('api_keys.name')}</Label>
              <Input id="key-name" placeholder={t('api_keys.name')} value={form.name}
                onChange={(e) => setForm({ ...form, name: e.target.value })} />
            </div>
            <div className="grid gap-2">
              <Label htmlFor="key-lifetime">{t('api_keys.expires_label')}</Label>
              <div className="flex items-center gap-2">
                <Input id="key-lifetime" type="number" min={1} max={MAX_KEY_LIFETIME_DAYS} step={1} className="w-32"
                  aria-describedby="key-lifetime-hint" value={form.expires_in_days ?? ''}
                  onChange={(e) => setForm({ ...form, expires_in_days: lifetimeDays(e.target.value) })} />
                <span className="text-sm text-muted-foreground">{t('api_keys.days_unit')}</span>
              </div>
              <p id="key-lifetime-hint" className="text-xs text-muted-foreground">{t('api_keys.expires_hint')}</p>
            </div>
            <div className="grid gap-2">
              <div className="text-sm font-medium">{t('api_keys.scopes')}</div>
              <p className="text-xs text-muted-foreground">{t('api_keys.scopes_help')}</p>
              <p className="text-xs text-muted-foreground" data-testid="scopes-empty-hint">{t('api_keys.scopes_empty_hint')}</p>
              <div className="divide-y rounded-md border">
                {scopeAreas().map(({ area, scopes }) => (
                  <div key={area} className="grid gap-1 p-2 sm:grid-cols-[1fr_auto] sm:items-center sm:gap-3">
                    <span className="text-xs text-muted-foreground">{t(`api_keys.scope_${area}`)}</span>
                    <div className="flex flex-wrap gap-x-3 gap-y-1">
                      {scopes.map((scope) => (
                        <label key={scope} className="flex cursor-pointer items-center gap-1.5 rounded p-1 text-xs hover:bg-muted">
                          <input type="checkbox" className="accent-primary" checked={form.scopes.includes(scope)}
                            onChange={() => setForm({ ...form, scopes: toggleScope(form.scopes, scope) })} />
                          <span className="font-mono">{scope}</span>
                        </label>
                      ))}
                    </div>
                  </div>
                ))}
              </div>
            </div>
          </div>
          <DialogFooter>
            <Button variant="outline" onClick={() => setCreateOpen(false)}>{t('common.cancel')}</Button>
            <Button disabled={creating || !form.name} onClick={() => void create()}>{t('common.save')}</Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>

      <Dialog open={shownOpen} onOpenChange={setShownOpen}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{t('api_keys.key_created')}</DialogTitle>
            <DialogDescription>{t('api_keys.key_created_desc')}</DialogDescription>
          </DialogHeader>
          <div className="flex items-center gap-2 rounded-md bg-muted p-3">
            <code className="flex-1 break-all text-xs" data-testid="created-key">{created?.key}</code>
            <Button variant="ghost" size="icon" onClick={copy} aria-label="copy">
              {copied ? <Check className="text-green-500" /> : <Copy />}
            </Button>
          </div>
          <DialogFooter>
            <Button onClick={() => setShownOpen(false)}>{t('common.close')}</Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>

      <Dialog open={revokeOpen} onOpenChange={setRevokeOpen}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{t('api_keys.revoke')}</DialogTitle>
            <DialogDescription>{t('api_keys.revoke_confirm', { name: chosen?.name })}</DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" onClick={() => setRevokeOpen(false)}>{t('common.cancel')}</Button>
            <Button variant="destructive" onClick={() => void revoke()}>{t('api_keys.revoke')}</Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  );
}
