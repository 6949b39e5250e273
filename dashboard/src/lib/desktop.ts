// Page-side wrappers of the desktop commands. The desktop window injects `window.velkoraDesktop`
// at document start; in a plain browser it is absent and every command fails.

export interface ServerStatus {
  running: boolean;
  api_port: number;
  ws_port: number;
  config_path: string;
  /** Why the last start failed (the controller's text, with the file's path when it did not load); null once one succeeded. */
  start_error?: string | null;
}

export interface UpdateInfo {
  version: string;
  body?: string;
  date?: string;
}

export interface DesktopBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  checkUpdate(): Promise<UpdateInfo | null>;
  downloadAndInstall(onProgress?: (downloaded: number, total: number | null) => void): Promise<void>;
  relaunch(): Promise<void>;
}

declare global {
  interface Window {
    velkoraDesktop?: DesktopBridge;
  }
}

export const NO_DESKTOP = 'Desktop bridge is not available';

export function bridge(): DesktopBridge {
  const b = window.velkoraDesktop;
  if (!b) throw new Error(NO_DESKTOP);
  return b;
}

async function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return (await bridge().invoke(command, args)) as T;
  } catch (e) {
    // The bridge rejects with the command's plain error text; keep it as the message.
    throw e instanceof Error ? e : new Error(String(e));
  }
}

let lastStatus: ServerStatus | null = null;

export async function getServerStatus(): Promise<ServerStatus> {
  lastStatus = await invoke<ServerStatus>('server_status');
  return lastStatus;
}

/** The last status the desktop answered (any page's poll), for a page's first draw; null before any. */
export const lastServerStatus = (): ServerStatus | null => lastStatus;
export const startServer = () => invoke<void>('server_start');
export const stopServer = () => invoke<void>('server_stop');
export const restartServer = () => invoke<void>('server_restart');
export const getConfig = () => invoke<Record<string, unknown>>('get_config');
/** `lang` is the page's language, for the desktop's refusals and start-failure texts. */
export const saveAndRestart = (config: Record<string, unknown>, lang?: string) =>
  invoke<void>('save_and_restart', lang ? { config, lang } : { config });
export const getConfigPath = () => invoke<string>('get_config_path');

export function restartApp(): Promise<void> {
  return Promise.resolve().then(() => bridge().relaunch());
}

/** Subscribes to a window event; a no-op outside the desktop window. */
export function listenDesktop(event: string, handler: (payload: unknown) => void): () => void {
  const b = window.velkoraDesktop;
  return b ? b.listen(event, handler) : () => {};
}
