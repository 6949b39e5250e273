import { useCallback, useEffect, useState } from 'react';
import { Play, RefreshCw, Square } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { getServerStatus, restartServer, startServer, stopServer, type ServerStatus } from '@/lib/desktop';
import { unlessSame } from '@/lib/utils';

export const SERVER_BAR_POLL_MS = 3000;

export function ServerBar() {
  const { t } = useTranslation();
  const [status, setStatus] = useState<ServerStatus | null>(null);

  const refresh = useCallback(async () => {
    try {
      const next = await getServerStatus();
      setStatus(unlessSame<ServerStatus | null>(next));
    } catch {
      setStatus(null);
    }
  }, []);

  useEffect(() => {
    void refresh();
    const timer = setInterval(() => void refresh(), SERVER_BAR_POLL_MS);
    return () => clearInterval(timer);
  }, [refresh]);

  const run = (command: () => Promise<void>) => async () => {
    try {
      await command();
      await refresh();
    } catch (e) {
      // The command's own text (e.g. "Сервер уже запущен") is shown as it came.
      toast.error(t('common.error'), { description: e instanceof Error ? e.message : String(e) });
    }
  };

  const running = status?.running === true;
  return (
    <header className="flex items-center justify-between border-b bg-card px-6 py-2.5">
      <div className="flex items-center gap-3">
        <Badge variant={running ? 'success' : 'destructive'} data-testid="server-badge">
          <span className="size-1.5 rounded-full bg-current" />
          {running ? t('server_bar.running') : t('server_bar.stopped')}
        </Badge>
        {running && status && (
          <span className="text-xs text-muted-foreground">
            API :{status.api_port} • WS :{status.ws_port}
          </span>
        )}
      </div>
      <div className="flex items-center gap-1">
        {running ? (
          <>
            <Button variant="ghost" size="sm" onClick={run(restartServer)}>
              <RefreshCw />
              {t('server_bar.restart')}
            </Button>
            <Button variant="ghost" size="sm" onClick={run(stopServer)}>
              <Square />
              {t('server_bar.stop')}
            </Button>
          </>
        ) : (
          <Button variant="ghost" size="sm" onClick={run(startServer)}>
            <Play />
            {t('server_bar.start')}
          </Button>
        )}
      </div>
    </header>
  );
}
