import { useState } from 'react';
import {
  Activity, Battery, BatteryCharging, CircleStop, Lock, LockOpen, Play, PlugZap, Power, Square, Timer, TriangleAlert, Zap,
} from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Label } from '@/components/ui/label';
import { Progress } from '@/components/ui/progress';
import { Tooltip, TooltipContent, TooltipTrigger } from '@/components/ui/tooltip';
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import type { ConnectorDto, IdTagDto, TransactionDto } from '@/lib/api/types';
import { forceStopTransaction } from '@/lib/api/transactions';
import { UNLOCKED, postChangeAvailability, postRemoteStart, postRemoteStop, postUnlockConnector } from '@/lib/api/commands';
import { connectorBadgeVariant, connectorStatusClasses, formatElapsed, formatEnergy, formatPower } from '@/lib/format';
import { cn } from '@/lib/utils';
import { isCharging, isReady } from './shared';
import { IdTagSelect } from './IdTagSelect';
import { useStationCommand } from './stationCommand';

/** Energy of a running session: the reported figure, else the meter delta. */
export function sessionEnergy(tx: Pick<TransactionDto, 'energy_consumed_wh' | 'last_meter_value' | 'meter_start'>): number | null {
  if (tx.energy_consumed_wh != null) return tx.energy_consumed_wh;
  if (tx.last_meter_value != null && tx.meter_start != null) return tx.last_meter_value - tx.meter_start;
  return null;
}

export function ConnectorCard({ connector, stationId, online, transaction, idTags, onRefresh }: {
  connector: ConnectorDto;
  stationId: string;
  online: boolean;
  transaction: TransactionDto | undefined;
  idTags: IdTagDto[];
  onRefresh: () => void;
}) {
  const { t } = useTranslation();
  const { busy, run } = useStationCommand({ labelled: false, onDone: onRefresh });
  const [startOpen, setStartOpen] = useState(false);
  const [chosenTag, setChosenTag] = useState('');

  const status = connector.status;
  const charging = isCharging(status);
  const ready = isReady(status);
  const faulted = status === 'Faulted';
  const id = connector.connector_id;
  const commandsOff = !online || busy;

  const startNow = async () => {
    await run(t('charge_points.remote_start'), () => postRemoteStart(stationId, chosenTag, id));
    setStartOpen(false);
    setChosenTag('');
  };

  const iconBox = charging
    ? 'bg-blue-500/15 text-blue-500'
    : ready
      ? 'bg-green-500/15 text-green-500'
      : faulted
        ? 'bg-red-500/15 text-red-500'
        : 'bg-muted text-muted-foreground';
  const HeaderIcon = charging ? BatteryCharging : faulted ? TriangleAlert : PlugZap;

  return (
    <Card className={cn('gap-4 border-2', connectorStatusClasses(status))} data-testid={`connector-${id}`}>
      <CardHeader className="flex flex-row items-center justify-between gap-2">
        <div className="flex items-center gap-3">
          <div className={cn('flex size-9 items-center justify-center rounded-full', iconBox)}>
            <HeaderIcon className="size-4" />
          </div>
          <div className="space-y-1">
            <CardTitle className="text-sm">
              {t('charge_points.connector_label')} #{id}
            </CardTitle>
            <Badge variant={connectorBadgeVariant(status)}>{status}</Badge>
          </div>
        </div>
        <div className="flex items-center gap-1">
          {charging && transaction && (
            <Tooltip>
              <TooltipTrigger asChild>
                <Button size="icon" variant="destructive" className="size-8" disabled={commandsOff}
                  onClick={() => void run(t('charge_points.remote_stop'), () => postRemoteStop(stationId, transaction.id))} aria-label={t('charge_points.remote_stop')}>
                  <Square className="size-3.5" />
                </Button>
              </TooltipTrigger>
              <TooltipContent>{t('charge_points.remote_stop')}</TooltipContent>
            </Tooltip>
          )}
          {ready && (
            <Tooltip>
              <TooltipTrigger asChild>
                <Button size="icon" className="size-8" disabled={commandsOff} onClick={() => setStartOpen(true)}
                  aria-label={t('charge_points.remote_start')}>
                  <Play className="size-3.5" />
                </Button>
              </TooltipTrigger>
              <TooltipContent>{t('charge_points.remote_start')}</TooltipContent>
            </Tooltip>
          )}
        </div>
      </CardHeader>
      <CardContent className="space-y-3">
        {connector.error_code && connector.error_code !== 'NoError' && (
          <p className="flex items-center gap-1.5 text-xs text-red-500">
            <TriangleAlert className="size-3.5" />
            {connector.error_code}
            {connector.error_info && ` — ${connector.error_info}`}
          </p>
        )}

        {transaction && charging && (
          <div className="space-y-3 rounded-lg border bg-background/60 p-3">
            <div className="flex items-center justify-between text-sm">
              <span className="font-medium">TX #{transaction.id}</span>
              <Badge variant="outline" className="font-mono">{transaction.id_tag}</Badge>
            </div>
            <div className="grid grid-cols-3 gap-2">
              {[
                { icon: Timer, label: t('charge_points.duration'), value: formatElapsed(transaction.started_at) },
                { icon: Zap, label: t('charge_points.energy'), value: formatEnergy(sessionEnergy(transaction)) },
                { icon: Activity, label: t('charge_points.power'), value: formatPower(transaction.current_power_w) },
              ].map(({ icon: Icon, label, value }) => (
                <div key={label} data-slot="tile" className="space-y-0.5">
                  <div className="flex items-center gap-1 text-[11px] text-muted-foreground">
                    <Icon className="size-3" />
                    {label}
                  </div>
                  <div className="font-mono text-sm">{value}</div>
                </div>
              ))}
            </div>
            {(transaction.current_soc ?? 0) > 0 && (
              <div className="space-y-1">
                <div className="flex items-center justify-between text-xs">
                  <span className="flex items-center gap-1"><Battery className="size-3" /> SoC</span>
                  <span className="font-mono">{transaction.current_soc}%</span>
                </div>
                <Progress value={transaction.current_soc ?? 0} />
              </div>
            )}
          </div>
        )}

        {transaction && !charging && (
          <div className="space-y-2 rounded-lg border border-orange-500/40 bg-orange-500/10 p-3">
            <div className="flex items-center justify-between gap-2 text-sm font-medium text-orange-600 dark:text-orange-400">
              <span>{t('charge_points.stuck_tx')} #{transaction.id}</span>
              <Badge variant="outline" className="font-mono">{transaction.id_tag}</Badge>
            </div>
            <p className="text-xs text-muted-foreground">{t('charge_points.stuck_tx_hint')}</p>
            <Button size="sm" variant="destructive" className="w-full" disabled={busy}
              onClick={() => void run(t('charge_points.force_stop'), () => forceStopTransaction(transaction.id), null)}>
              <CircleStop />
              {t('charge_points.force_stop')}
            </Button>
          </div>
        )}

        <div className="flex flex-wrap gap-2">
          <Button size="sm" variant="outline" disabled={commandsOff} onClick={() => void run(t('charge_points.unlock'), () => postUnlockConnector(stationId, id), UNLOCKED)}>
            <LockOpen />
            {t('charge_points.unlock')}
          </Button>
          {status === 'Unavailable' ? (
            <Button size="sm" variant="outline" disabled={commandsOff}
              onClick={() => void run(t('charge_points.enable'), () => postChangeAvailability(stationId, id, 'Operative'))}>
              <Power />
              {t('charge_points.enable')}
            </Button>
          ) : (
            <Button size="sm" variant="outline" disabled={commandsOff}
              onClick={() => void run(t('charge_points.disable'), () => postChangeAvailability(stationId, id, 'Inoperative'))}>
              <Lock />
              {t('charge_points.disable')}
            </Button>
          )}
        </div>
      </CardContent>

      <Dialog open={startOpen} onOpenChange={(open) => { setStartOpen(open); if (!open) setChosenTag(''); }}>
        <DialogContent className="sm:max-w-sm">
          <DialogHeader>
            <DialogTitle>{t('charge_points.remote_start')} — #{id}</DialogTitle>
          </DialogHeader>
          <div className="grid gap-2">
            <Label>ID Tag (RFID)</Label>
            <IdTagSelect tags={idTags} value={chosenTag} onChange={setChosenTag} />
          </div>
          <DialogFooter>
            <Button variant="outline" onClick={() => setStartOpen(false)}>{t('common.cancel')}</Button>
            <Button disabled={busy || !chosenTag} onClick={() => void startNow()}>
              <Play />
              {t('charge_points.start')}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </Card>
  );
}
