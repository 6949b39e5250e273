import { useTranslation } from 'react-i18next';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import { Label } from '@/components/ui/label';
import { Separator } from '@/components/ui/separator';
import type { CreateChargePointRequest } from '@/lib/api/chargePoints';

export const EMPTY_STATION_FORM: CreateChargePointRequest = { id: '', vendor: '', model: '', serial_number: '', num_connectors: 1 };

export function AddStationDialog({ open, onOpenChange, form, onChange, busy, onSave }: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  form: CreateChargePointRequest;
  onChange: (form: CreateChargePointRequest) => void;
  busy: boolean;
  onSave: () => void;
}) {
  const { t } = useTranslation();
  const set = (patch: Partial<CreateChargePointRequest>) => onChange({ ...form, ...patch });
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{t('charge_points.add_station')}</DialogTitle>
          <DialogDescription>{t('charge_points.add_station_desc')}</DialogDescription>
        </DialogHeader>
        <div className="grid gap-4 py-2">
          <div className="grid gap-2">
            <Label htmlFor="cp-id">{t('charge_points.identity')} *</Label>
            <Input id="cp-id" placeholder="CP_001" maxLength={64} autoFocus value={form.id} onChange={(e) => set({ id: e.target.value })} />
            <p className="text-xs text-muted-foreground">{t('charge_points.identity_hint')}</p>
          </div>
          <Separator />
          <div className="grid grid-cols-2 gap-4">
            <div className="grid gap-2">
              <Label htmlFor="cp-vendor">{t('charge_points.vendor')}</Label>
              <Input id="cp-vendor" placeholder="ABB" value={form.vendor} onChange={(e) => set({ vendor: e.target.value })} />
            </div>
            <div className="grid gap-2">
              <Label htmlFor="cp-model">{t('charge_points.model')}</Label>
              <Input id="cp-model" placeholder="Terra AC" value={form.model} onChange={(e) => set({ model: e.target.value })} />
            </div>
          </div>
          <div className="grid grid-cols-2 gap-4">
            <div className="grid gap-2">
              <Label htmlFor="cp-serial">{t('charge_points.serial_number')}</Label>
              <Input id="cp-serial" placeholder="SN-12345" value={form.serial_number} onChange={(e) => set({ serial_number: e.target.value })} />
            </div>
            <div className="grid gap-2">
              <Label htmlFor="cp-connectors">{t('charge_points.num_connectors')}</Label>
              <Input
                id="cp-connectors"
                type="number"
                min={0}
                max={32}
                value={form.num_connectors}
                onChange={(e) => set({ num_connectors: Number(e.target.value) || 0 })}
              />
            </div>
          </div>
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            {t('common.cancel')}
          </Button>
          <Button onClick={onSave} disabled={busy || form.id.trim() === ''}>
            {busy ? t('common.saving') : t('common.save')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
