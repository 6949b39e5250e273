import { getServerStatus, lastServerStatus } from '@/lib/desktop';
import { apiPort, setApiPort } from './client';

/**
 * `read` from the embedded server, or null while it is not running. When the server was last seen
 * running on the port requests go to, `read` starts beside the status call instead of after it: the
 * status comes from the desktop process, which may be busy drawing the window. A read that went to a
 * port the status no longer names is made again.
 */
export async function readRunning<T>(read: () => Promise<T>): Promise<T | null> {
  const port = apiPort();
  const seen = lastServerStatus();
  const early = port !== null && seen?.running === true && seen.api_port === port ? read() : null;
  // Not awaited when the status says otherwise; a failure that matters is awaited below.
  early?.catch(() => undefined);
  const status = await getServerStatus();
  if (!status.running) return null;
  setApiPort(status.api_port);
  if (early && status.api_port === port) return early;
  return read();
}
