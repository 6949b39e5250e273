import { getServerStatus } from '@/lib/desktop';
import { API_HOST, apiPort, storedToken } from './client';

export const LIVE_RETRY_MS = 5000;

/** A station's connector status as the live-events socket announced it. */
export interface ConnectorStatusEvent {
  charge_point_id: string;
  connector_id: number;
  status: string;
  error_code: string | null;
  info: string | null;
}

/** The connector status event a socket frame carries, else null. */
export function connectorStatusEvent(text: unknown): ConnectorStatusEvent | null {
  if (typeof text !== 'string') return null;
  let msg: unknown;
  try {
    msg = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof msg !== 'object' || msg === null) return null;
  const { type, data } = msg as { type?: unknown; data?: Record<string, unknown> };
  if (type !== 'ConnectorStatusChanged' || typeof data !== 'object' || data === null) return null;
  const { charge_point_id: cp, connector_id: connector, status } = data;
  if (typeof cp !== 'string' || typeof connector !== 'number' || typeof status !== 'string') return null;
  const text_ = (v: unknown) => (typeof v === 'string' ? v : null);
  return { charge_point_id: cp, connector_id: connector, status, error_code: text_(data.error_code), info: text_(data.info) };
}

/**
 * Follows the server's connector status events while the returned stop is not called. The socket
 * goes to the port requests go to; a closed or failed one is opened again after a pause, so a
 * restarted server (or one on a new port) is picked up.
 */
export function followConnectorStatus(onEvent: (e: ConnectorStatusEvent) => void): () => void {
  let socket: WebSocket | null = null;
  let retry: ReturnType<typeof setTimeout> | null = null;
  let stopped = false;

  const later = () => {
    if (!stopped && retry === null) retry = setTimeout(() => { retry = null; open(); }, LIVE_RETRY_MS);
  };
  const open = () => {
    const port = apiPort();
    if (stopped) return;
    // Before any page read named the port, the desktop's status does.
    if (port === null) {
      getServerStatus().then((s) => (s.running ? connect(s.api_port) : later()), later);
      return;
    }
    connect(port);
  };
  const connect = (port: number) => {
    const token = storedToken();
    if (stopped) return;
    if (!token || typeof WebSocket === 'undefined') return later();
    const query = new URLSearchParams({ event_types: 'connector_status_changed', token });
    try {
      socket = new WebSocket(`ws://${API_HOST}:${port}/api/v1/notifications/ws?${query}`);
    } catch {
      return later();
    }
    socket.onmessage = (m) => {
      const e = connectorStatusEvent(m.data);
      if (e) onEvent(e);
    };
    socket.onclose = () => {
      socket = null;
      later();
    };
  };

  open();
  return () => {
    stopped = true;
    if (retry !== null) clearTimeout(retry);
    if (socket) {
      socket.onclose = null;
      socket.close();
    }
  };
}
