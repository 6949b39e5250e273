import { useCallback, useEffect, useMemo, useReducer, useState } from 'react';
import { ArrowLeft, Clock, DollarSign, PlugZap, RefreshCw, Settings2, Terminal, Trash2 } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Card, CardContent } from '@/components/ui/card';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import type { ChargePointDto, IdTagDto, TransactionDto } from '@/lib/api/types';
import { fetchActiveTransactions } from '@/lib/api/transactions';
import { fetchAllIdTags } from '@/lib/api/idTags';
import { isOcpp201 } from '@/lib/api/commands';
import { ConnectorCard } from './ConnectorCard';
import { CommandsPanel } from './CommandsPanel';
import { ConfigurationPanel } from './ConfigurationPanel';
import { VariablesPanel } from './VariablesPanel';
import { TransactionHistoryPanel } from './TransactionHistoryPanel';
import { PricingPanel } from './PricingPanel';
import { DETAIL_REFRESH_MS, TICK_MS, usableIdTags } from './shared';

/** Active transaction per connector; a later one in the reply wins. */
export function activeByConnector(list: TransactionDto[]): Map<number, TransactionDto> {
  const map = new Map<number, TransactionDto>();
  for (const tx of list) map.set(tx.connector_id, tx);
  return map;
}

export function ChargePointDetail({ station, onBack, onDelete, reloadList }: {
  station: ChargePointDto;
  onBack: () => void;
  onDelete: () => void;
  reloadList: () => void;
}) {
  const { t } = useTranslation();
  const [active, setActive] = useState<TransactionDto[]>([]);
  const [tags, setTags] = useState<IdTagDto[]>([]);
  const [, tick] = useReducer((n: number) => n + 1, 0);
  const id = station.id;

  const loadSide = useCallback(() => {
    void fetchActiveTransactions(id).then(setActive, () => setActive([]));
    void fetchAllIdTags().then(setTags, () => setTags([]));
  }, [id]);

  const refresh = useCallback(() => {
    reloadList();
    loadSide();
  }, [reloadList, loadSide]);

  // On open and whenever a connector's status moves (a session began or ended): its panel with it.
  const statuses = station.connectors.map((c) => `${c.connector_id}:${c.status}`).join(' ');
  useEffect(() => {
    loadSide();
  }, [loadSide, statuses]);
  useEffect(() => {
    const timer = setInterval(refresh, DETAIL_REFRESH_MS);
    return () => clearInterval(timer);
  }, [refresh]);
  // The clock redraws the page only while a session's duration is on screen.
  const timing = active.length > 0;
  useEffect(() => {
    if (!timing) return;
    const ticker = setInterval(tick, TICK_MS);
    return () => clearInterval(ticker);
  }, [timing]);

  const online = station.is_online;
  const ocpp201 = isOcpp201(station.ocpp_version);
  const connectors = station.connectors.filter((c) => c.connector_id > 0);
  const byConnector = useMemo(() => activeByConnector(active), [active]);
  const usable = useMemo(() => usableIdTags(tags), [tags]);
  const details = [
    station.vendor,
    station.model,
    station.serial_number && `S/N: ${station.serial_number}`,
    station.firmware_version && `FW: ${station.firmware_version}`,
  ].filter(Boolean).join(' · ');
  const panelProps = { stationId: id, online, connectors, ocpp201, idTags: usable };

  return (
    <div className="space-y-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div className="flex min-w-0 items-start gap-3">
          <Button variant="ghost" size="icon" onClick={onBack} aria-label="back">
            <ArrowLeft />
          </Button>
          <div className="min-w-0 space-y-1">
            <div className="flex flex-wrap items-center gap-2">
              <h1 className="min-w-0 break-words font-mono text-2xl font-bold tracking-tight">{id}</h1>
              <Badge variant={online ? 'default' : 'destructive'}>{online ? 'Online' : 'Offline'}</Badge>
              {station.ocpp_version && <Badge variant="outline">OCPP {station.ocpp_version}</Badge>}
            </div>
            {details && <p className="text-sm text-muted-foreground">{details}</p>}
          </div>
        </div>
        <div className="flex items-center gap-2">
          <Button variant="outline" size="sm" onClick={refresh}>
            <RefreshCw />
            {t('common.refresh')}
          </Button>
          <Button variant="ghost" size="icon" onClick={onDelete} aria-label="delete">
            <Trash2 />
          </Button>
        </div>
      </div>

      <Tabs defaultValue="connectors">
        <TabsList className="h-auto flex-wrap">
          <TabsTrigger value="connectors"><PlugZap />{t('charge_points.connectors_title')} ({connectors.length})</TabsTrigger>
          <TabsTrigger value="commands"><Terminal />{t('charge_points.tab_commands')}</TabsTrigger>
          <TabsTrigger value="config">
            <Settings2 />
            {ocpp201 ? t('charge_points.tab_variables') : t('charge_points.tab_configuration')}
          </TabsTrigger>
          <TabsTrigger value="history"><Clock />{t('charge_points.tab_history')}</TabsTrigger>
          <TabsTrigger value="pricing"><DollarSign />{t('charge_points.tab_pricing')}</TabsTrigger>
        </TabsList>
        <TabsContent value="connectors" className="pt-2">
          {connectors.length === 0 ? (
            <Card><CardContent className="py-8 text-center text-sm text-muted-foreground">{t('charge_points.no_connectors')}</CardContent></Card>
          ) : (
            <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
              {connectors.map((c) => (
                <ConnectorCard key={c.connector_id} connector={c} stationId={id} online={online}
                  transaction={byConnector.get(c.connector_id)} idTags={usable} onRefresh={refresh} />
              ))}
            </div>
          )}
        </TabsContent>
        <TabsContent value="commands" className="pt-2"><CommandsPanel {...panelProps} onDone={refresh} /></TabsContent>
        <TabsContent value="config" className="pt-2">
          {ocpp201 ? <VariablesPanel stationId={id} online={online} /> : <ConfigurationPanel stationId={id} online={online} />}
        </TabsContent>
        <TabsContent value="history" className="pt-2"><TransactionHistoryPanel stationId={id} /></TabsContent>
        <TabsContent value="pricing" className="pt-2"><PricingPanel station={station} onReload={reloadList} /></TabsContent>
      </Tabs>
    </div>
  );
}
