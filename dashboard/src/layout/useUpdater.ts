import { useCallback, useState } from 'react';
import { bridge, restartApp, type UpdateInfo } from '@/lib/desktop';
import { RESTART_DELAY_MS } from '@/lib/updater';

export type UpdaterState =
  | 'idle' | 'checking' | 'available' | 'not-available' | 'downloading' | 'installing' | 'completed' | 'error';

const messageOf = (e: unknown, fallback: string) => (e instanceof Error ? e.message : fallback);

export function useUpdater() {
  const [state, setState] = useState<UpdaterState>('idle');
  const [updateInfo, setUpdateInfo] = useState<UpdateInfo | null>(null);

  const checkForUpdates = useCallback(async () => {
    setState('checking');
    try {
      const update = await bridge().checkUpdate();
      if (update) {
        setUpdateInfo(update);
        setState('available');
      } else {
        setState('not-available');
      }
    } catch (e) {
      console.warn('[Updater] Check failed:', messageOf(e, 'Failed to check for updates'));
      setState('error');
    }
  }, []);

  const downloadAndInstall = useCallback(async () => {
    try {
      const update = await bridge().checkUpdate();
      if (!update) throw new Error('No update available');
      setState('downloading');
      await bridge().downloadAndInstall((downloaded, total) => {
        if (total !== null && downloaded >= total) setState('installing');
      });
    } catch (e) {
      console.warn('[Updater] Install failed:', messageOf(e, 'Failed to install update'));
      setState('error');
      return;
    }
    setState('completed');
    setTimeout(() => {
      restartApp().catch((e) => {
        console.error('Failed to restart application:', e);
        setState('error');
      });
    }, RESTART_DELAY_MS);
  }, []);

  return { state, updateInfo, checkForUpdates, downloadAndInstall };
}
