import { useCallback, useEffect, useState } from 'react';
import { LoaderCircle, RotateCw, TriangleAlert } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Button } from '@/components/ui/button';
import { getServerStatus, startServer, type ServerStatus } from '@/lib/desktop';
import { unlessSame } from '@/lib/utils';

export const SERVER_STATUS_POLL_MS = 3000;

/** The desktop's server status, refreshed on mount and every 3 s; null while it cannot be read. */
export function useServerStatus() {
  const [status, setStatus] = useState<ServerStatus | null>(null);
  const refresh = useCallback(async () => {
    try {
      const next = await getServerStatus();
      // Unchanged answers keep the same object, so the polls redraw nothing while nothing happens.
      setStatus(unlessSame<ServerStatus | null>(next));
    } catch {
      setStatus(null);
    }
  }, []);
  useEffect(() => {
    void refresh();
    const timer = setInterval(() => void refresh(), SERVER_STATUS_POLL_MS);
    return () => clearInterval(timer);
  }, [refresh]);
  return { status, refresh };
}

/**
 * Why the server is not running, as the desktop reported it (a port that could not be bound, a
 * configuration file that did not load with its path and every problem). With `onRetry` it offers
 * a start; the reason shown afterwards is that of the new attempt.
 */
export function StartFailure({ status, onRetry }: { status: ServerStatus | null; onRetry?: () => Promise<void> }) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  if (!status || status.running || !status.start_error) return null;

  const retry = async () => {
    setBusy(true);
    try {
      await onRetry?.();
    } finally {
      setBusy(false);
    }
  };
  return (
    <div role="alert" data-testid="start-failure" className="border-b border-destructive/40 bg-destructive/10 px-6 py-3 text-sm">
      <div className="flex items-start gap-3">
        <TriangleAlert className="mt-0.5 size-4 shrink-0 text-destructive" />
        <div className="min-w-0 flex-1">
          <p className="font-semibold text-destructive">{t('server_bar.start_failed')}</p>
          <p className="mt-1 whitespace-pre-wrap break-words" data-testid="start-failure-text">{status.start_error}</p>
          <p className="mt-1 text-muted-foreground">{t('server_bar.start_failed_hint')}</p>
        </div>
        {onRetry && (
          <Button variant="outline" size="sm" onClick={retry} disabled={busy} data-testid="start-failure-retry">
            {busy ? <LoaderCircle className="animate-spin" /> : <RotateCw />}
            {t('server_bar.retry')}
          </Button>
        )}
      </div>
    </div>
  );
}

/** The start failure with a retry, for the frame that has no server bar (the sign-in page). */
export function StartFailureWithRetry() {
  const { status, refresh } = useServerStatus();
  const retry = async () => {
    try {
      await startServer();
    } catch {
      // The reason of this attempt comes with the status.
    }
    await refresh();
  };
  return <StartFailure status={status} onRetry={retry} />;
}
