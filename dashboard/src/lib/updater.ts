import { bridge } from './desktop';
import { restartApp } from './desktop';

export const AUTO_CHECK_DELAY_MS = 5000;
export const RESTART_DELAY_MS = 1500;

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** The silent start-up check: an offered update installs itself and the application restarts. */
export async function autoCheckForUpdates(): Promise<void> {
  console.log('[Updater] Auto-checking for updates…');
  try {
    const update = await bridge().checkUpdate();
    if (!update) {
      console.log('[Updater] App is up to date');
      return;
    }
    console.log(`[Updater] Update available: v${update.version}`);
    let started = false;
    await bridge().downloadAndInstall((downloaded, total) => {
      if (!started) {
        started = true;
        console.log('[Updater] Downloading…');
      }
      if (total !== null && downloaded >= total) console.log('[Updater] Download complete, installing…');
    });
  } catch (e) {
    console.warn('[Updater] Auto-check failed:', e);
    return;
  }
  await sleep(RESTART_DELAY_MS);
  try {
    await restartApp();
  } catch (e) {
    console.error('Failed to restart application:', e);
  }
}
