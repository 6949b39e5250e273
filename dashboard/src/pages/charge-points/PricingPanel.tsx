import { useState } from 'react';
import { DollarSign, RotateCcw } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import { Label } from '@/components/ui/label';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { errorText } from '@/lib/api/client';
import { postResetAllShifts, postResetShift, putConnectorPricing, storedAsSent } from '@/lib/api/chargePoints';
import type { ChargePointDto } from '@/lib/api/types';
import { formatDateTime, formatDecimal } from '@/lib/format';
import { moneyFieldText, parseMoney } from '@/lib/money';

function Figure({ label, value }: { label: string; value: string | number }) {
  return (
    <div data-slot="tile" className="rounded-md border bg-muted/30 p-2">
      <div className="text-[11px] text-muted-foreground">{label}</div>
      <div className="font-mono text-sm font-medium">{value}</div>
    </div>
  );
}

export function PricingPanel({ station, onReload }: { station: ChargePointDto; onReload: () => void }) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const money = (minor: number) => formatDecimal((minor ?? 0) / 100, lang);
  const energy = (wh: number) => formatDecimal((wh ?? 0) / 1000, lang);
  const [busy, setBusy] = useState(false);
  const [editing, setEditing] = useState<number | null>(null);
  const [form, setForm] = useState({ price: '', currency: 'UZS' });
  const [priceError, setPriceError] = useState<string | null>(null);
  const connectors = station.connectors.filter((c) => c.connector_id > 0);

  // `call` answers whether the server holds what was asked; only then is it a success.
  const run = async (call: () => Promise<unknown>, success: string, after?: () => void) => {
    setBusy(true);
    try {
      if ((await call()) === false) return;
      toast.success(success);
      after?.();
      onReload();
    } catch (e) {
      toast.error(errorText(e, t('common.error')));
    } finally {
      setBusy(false);
    }
  };

  const save = () => {
    if (editing === null) return;
    const price = parseMoney(form.price, lang);
    if (!price.ok) {
      setPriceError(price.reason === 'empty'
        ? t('charge_points.price_required')
        : price.reason === 'precision'
          ? t('charge_points.price_precision')
          : t('charge_points.price_invalid', { example: moneyFieldText(150050, lang) }));
      return;
    }
    void run(async () => {
      const sent = { price_per_kwh: price.minor, currency: form.currency };
      const stored = await putConnectorPricing(station.id, editing, sent);
      if (storedAsSent(sent, stored)) return true;
      toast.error(t('charge_points.pricing_not_stored', {
        value: `${money(Number(stored.price_per_kwh))} ${String(stored.currency ?? '')}`,
      }));
      onReload();
      return false;
    }, t('charge_points.pricing_updated'), () => setEditing(null));
  };

  return (
    <div className="space-y-4">
      <div className="flex items-center justify-between gap-4">
        <p className="text-sm text-muted-foreground">{t('charge_points.pricing_desc')}</p>
        <Button size="sm" variant="outline" disabled={busy}
          onClick={() => void run(postResetAllShifts, t('charge_points.all_shifts_reset'))}>
          <RotateCcw />
          {t('charge_points.reset_all_shifts')}
        </Button>
      </div>
      {/* Two cards side by side only where their figures keep an operator's totals whole (not on a 1024-px screen). */}
      <div className="grid grid-cols-1 gap-4 xl:grid-cols-2">
        {connectors.map((c) => (
          <Card key={c.connector_id} className="gap-4">
            <CardHeader className="flex flex-row items-center justify-between">
              <CardTitle className="text-sm">{t('charge_points.connector_label')} #{c.connector_id}</CardTitle>
              <Button size="sm" variant="ghost"
                onClick={() => {
                  setForm({ price: moneyFieldText(c.price_per_kwh, lang), currency: c.currency });
                  setPriceError(null);
                  setEditing(c.connector_id);
                }}>
                <DollarSign />
                {t('charge_points.edit_pricing')}
              </Button>
            </CardHeader>
            <CardContent className="space-y-4">
              <div className="rounded-lg border bg-primary/5 p-3">
                <div className="text-xs text-muted-foreground">{t('charge_points.price_per_kwh')}</div>
                <div className="font-mono text-2xl font-semibold">{money(c.price_per_kwh)}</div>
                <div className="text-xs text-muted-foreground">{c.currency} / {t('charge_points.kwh')}</div>
              </div>
              <div className="space-y-2">
                <div className="text-xs font-medium text-muted-foreground">{t('charge_points.lifetime_totals')}</div>
                <div className="grid grid-cols-3 gap-2">
                  <Figure label={t('charge_points.energy')} value={`${energy(c.total_energy_wh)} ${t('charge_points.kwh')}`} />
                  <Figure label={t('charge_points.total_amount')} value={money(c.total_amount)} />
                  <Figure label={t('charge_points.tx_count')} value={c.total_transaction_count} />
                </div>
              </div>
              <div className="space-y-2">
                <div className="flex items-center justify-between">
                  <span className="text-xs font-medium text-muted-foreground">{t('charge_points.shift_counters')}</span>
                  <Button size="sm" variant="ghost" className="h-7" disabled={busy}
                    onClick={() => void run(() => postResetShift(station.id, c.connector_id), t('charge_points.shift_reset'))}>
                    <RotateCcw />
                    {t('common.reset')}
                  </Button>
                </div>
                <div className="grid grid-cols-3 gap-2">
                  <Figure label={t('charge_points.energy')} value={`${energy(c.shift_energy_wh)} ${t('charge_points.kwh')}`} />
                  <Figure label={t('charge_points.total_amount')} value={money(c.shift_amount)} />
                  <Figure label={t('charge_points.tx_count')} value={c.shift_transaction_count} />
                </div>
                {c.last_shift_reset && (
                  <p className="text-right text-[11px] text-muted-foreground">
                    {t('charge_points.last_reset')}: {formatDateTime(c.last_shift_reset, lang)}
                  </p>
                )}
              </div>
            </CardContent>
          </Card>
        ))}
      </div>

      <Dialog open={editing !== null} onOpenChange={(open) => !open && setEditing(null)}>
        <DialogContent className="sm:max-w-md">
          <DialogHeader>
            <DialogTitle>{t('charge_points.edit_pricing')}</DialogTitle>
            <DialogDescription>{t('charge_points.edit_pricing_desc')}</DialogDescription>
          </DialogHeader>
          <div className="grid gap-4">
            <div className="grid gap-2">
              <Label htmlFor="price">{t('charge_points.price_per_kwh')}</Label>
              <Input id="price" inputMode="decimal" autoComplete="off" value={form.price}
                aria-invalid={priceError !== null} aria-describedby={priceError ? 'price-error' : undefined}
                onChange={(e) => { setForm({ ...form, price: e.target.value }); setPriceError(null); }} />
              {priceError
                ? <p id="price-error" role="alert" className="text-xs text-destructive">{priceError}</p>
                : <p className="text-xs text-muted-foreground">{t('charge_points.price_units_hint')}</p>}
            </div>
            <div className="grid gap-2">
              <Label htmlFor="currency">{t('charge_points.currency')}</Label>
              <Input id="currency" value={form.currency} onChange={(e) => setForm({ ...form, currency: e.target.value })} />
            </div>
          </div>
          <DialogFooter>
            <Button variant="outline" onClick={() => setEditing(null)}>{t('common.cancel')}</Button>
            <Button disabled={busy} onClick={save}>
              {busy ? t('common.saving') : t('common.save')}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  );
}
