import { ChevronRight, PlugZap, Trash2, Zap } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import type { ChargePointDto } from '@/lib/api/types';
import { connectorStatusClasses } from '@/lib/format';
import { cn } from '@/lib/utils';

export function ChargePointCard({ station, onSelect, onDelete }: {
  station: ChargePointDto; onSelect: () => void; onDelete: () => void;
}) {
  const { t } = useTranslation();
  const connectors = station.connectors.filter((c) => c.connector_id > 0);
  const charging = connectors.filter((c) => c.status === 'Charging' || c.status === 'SuspendedEV').length;
  const line = [station.vendor, station.model].filter((p) => p).join(' · ');
  return (
    <Card
      className="group cursor-pointer gap-4 transition-shadow hover:shadow-md"
      onClick={onSelect}
      data-testid={`station-card-${station.id}`}
    >
      <CardHeader className="flex flex-row items-start justify-between gap-2">
        {/* The id has the header's width to itself and wraps at its hyphens rather than ending in an ellipsis. */}
        <div className="min-w-0 flex-1 space-y-1.5">
          <CardTitle className="break-words font-mono text-base leading-snug">{station.id}</CardTitle>
          <div className="flex flex-wrap items-center gap-1.5">
            <Badge variant={station.is_online ? 'default' : 'destructive'}>{station.is_online ? 'Online' : 'Offline'}</Badge>
            {station.ocpp_version && <Badge variant="outline">{station.ocpp_version}</Badge>}
          </div>
        </div>
        <Button
          variant="ghost"
          size="icon"
          className="size-7 shrink-0 opacity-0 transition-opacity group-hover:opacity-100"
          onClick={(e) => {
            e.stopPropagation();
            onDelete();
          }}
          aria-label="delete"
        >
          <Trash2 className="size-3.5" />
        </Button>
      </CardHeader>
      <CardContent className="space-y-3">
        {line && <p className="truncate text-sm text-muted-foreground">{line}</p>}
        {connectors.length > 0 && (
          <div className="flex flex-wrap gap-1.5">
            {connectors.map((c) => (
              <span
                key={c.connector_id}
                className={cn('inline-flex items-center gap-1 rounded-md border px-2 py-0.5 text-xs', connectorStatusClasses(c.status))}
              >
                <PlugZap className="size-3" />#{c.connector_id} {c.status}
              </span>
            ))}
          </div>
        )}
        <div className="flex items-center justify-between text-xs text-muted-foreground">
          <span>{t('charge_points.connectors', { count: connectors.length })}</span>
          <span className="flex items-center gap-1">
            {charging > 0 && (
              <span className="flex items-center gap-0.5 font-medium text-blue-500">
                <Zap className="size-3" />
                {charging}
              </span>
            )}
            <ChevronRight className="size-4 opacity-0 transition-opacity group-hover:opacity-100" />
          </span>
        </div>
      </CardContent>
    </Card>
  );
}
