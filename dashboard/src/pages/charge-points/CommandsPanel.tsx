import { useState } from 'react';
import { Play, Power, RefreshCw, RotateCw, Terminal } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { Button } from '@/components/ui/button';
import { Label } from '@/components/ui/label';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '@/components/ui/select';
import type { ConnectorDto, IdTagDto } from '@/lib/api/types';
import {
  TRIGGER_MESSAGES_16, TRIGGER_MESSAGES_201, postBaseReport, postClearCache, postRemoteStart, postReset, postTriggerMessage,
} from '@/lib/api/commands';
import { IdTagSelect } from './IdTagSelect';
import { useStationCommand } from './stationCommand';

export interface StationPanelProps {
  stationId: string;
  online: boolean;
  connectors: ConnectorDto[];
  ocpp201: boolean;
  idTags: IdTagDto[];
  /** Reads the station again after a command, whatever its answer. */
  onDone?: () => void;
}

const AUTO = 'auto';

export function CommandsPanel({ stationId, online, connectors, ocpp201, idTags, onDone }: StationPanelProps) {
  const { t } = useTranslation();
  const { busy, run } = useStationCommand({ labelled: true, onDone });
  const [tag, setTag] = useState('');
  const [connector, setConnector] = useState(AUTO);
  const off = !online || busy;

  const triggers = ocpp201 ? TRIGGER_MESSAGES_201 : TRIGGER_MESSAGES_16;

  return (
    <div className="space-y-4">
      <Card>
        <CardHeader>
          <CardTitle className="text-base">{t('charge_points.remote_start')}</CardTitle>
        </CardHeader>
        <CardContent className="grid grid-cols-1 items-end gap-4 sm:grid-cols-3">
          <div className="grid gap-2">
            <Label>ID Tag (RFID)</Label>
            <IdTagSelect tags={idTags} value={tag} onChange={setTag} />
          </div>
          <div className="grid gap-2">
            <Label>{t('charge_points.connector_select')}</Label>
            <Select value={connector} onValueChange={setConnector}>
              <SelectTrigger className="w-full"><SelectValue /></SelectTrigger>
              <SelectContent>
                <SelectItem value={AUTO}>{t('charge_points.auto')}</SelectItem>
                {connectors.map((c) => (
                  <SelectItem key={c.connector_id} value={String(c.connector_id)}>
                    #{c.connector_id} — {c.status}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </div>
          <Button
            className="w-full"
            disabled={off || !tag}
            onClick={() =>
              void run(t('charge_points.remote_start'), () =>
                postRemoteStart(stationId, tag, connector === AUTO ? undefined : Number(connector)))
            }
          >
            <Play />
            {t('charge_points.start')}
          </Button>
        </CardContent>
      </Card>

      <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
        <Card>
          <CardHeader>
            <CardTitle className="text-base">{t('charge_points.clear_cache')}</CardTitle>
          </CardHeader>
          <CardContent>
            <Button variant="outline" className="w-full" disabled={off}
              onClick={() => void run(t('charge_points.clear_cache'), () => postClearCache(stationId))}>
              <RefreshCw />
              {t('charge_points.clear_cache')}
            </Button>
          </CardContent>
        </Card>
        <Card>
          <CardHeader>
            <CardTitle className="text-base">{t('charge_points.reset')}</CardTitle>
          </CardHeader>
          <CardContent className="flex flex-wrap gap-2">
            <Button variant="outline" className="flex-auto" disabled={off}
              onClick={() => void run(t('charge_points.soft_reset'), () => postReset(stationId, 'Soft'))}>
              <RotateCw />
              {t('charge_points.soft_reset')}
            </Button>
            <Button variant="destructive" className="flex-auto" disabled={off}
              onClick={() => void run(t('charge_points.hard_reset'), () => postReset(stationId, 'Hard'))}>
              <Power />
              {t('charge_points.hard_reset')}
            </Button>
          </CardContent>
        </Card>
      </div>

      <Card>
        <CardHeader>
          <CardTitle className="text-base">{t('charge_points.trigger_message')}</CardTitle>
        </CardHeader>
        <CardContent className="flex flex-wrap gap-2">
          {triggers.map((name) => (
            <Button key={name} size="sm" variant="outline" disabled={off}
              onClick={() => void run(name, () => postTriggerMessage(stationId, name))}>
              {name}
            </Button>
          ))}
        </CardContent>
      </Card>

      {ocpp201 && (
        <Card>
          <CardHeader>
            <CardTitle className="text-base">OCPP 2.0.1</CardTitle>
          </CardHeader>
          <CardContent>
            <Button variant="outline" disabled={off}
              onClick={() => void run('BaseReport', () => postBaseReport(stationId, 'FullInventory'))}>
              <Terminal />
              {t('charge_points.base_report')}
            </Button>
          </CardContent>
        </Card>
      )}
    </div>
  );
}
