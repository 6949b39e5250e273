// A connector status announced on the live-events socket, and its place against a read asked for before it.
import { describe, expect, it } from 'vitest';
import { connectorStatusEvent } from '@/lib/api/liveEvents';
import { withAnnounced } from '@/pages/charge-points/useStationList';
import type { ChargePointDto } from '@/lib/api/types';

const frame = (type: string, data: Record<string, unknown>) =>
  JSON.stringify({ id: 'x', timestamp: '2025-01-01T00:00:00Z', type, data });

const station = (status: string): ChargePointDto => ({
  id: 'CP-1', is_online: true,
  connectors: [
    { connector_id: 1, status, error_code: 'NoError', error_info: null },
    { connector_id: 2, status: 'Available', error_code: 'NoError', error_info: null },
  ],
} as unknown as ChargePointDto);

describe('live connector statuses', () => {
  it('reads a connector status frame and nothing else', () => {
    expect(connectorStatusEvent(frame('ConnectorStatusChanged', {
      charge_point_id: 'CP-1', connector_id: 1, status: 'Charging', error_code: null, info: null, timestamp: 'x',
    }))).toEqual({ charge_point_id: 'CP-1', connector_id: 1, status: 'Charging', error_code: null, info: null });
    expect(connectorStatusEvent(frame('HeartbeatReceived', { charge_point_id: 'CP-1' }))).toBeNull();
    expect(connectorStatusEvent(frame('ConnectorStatusChanged', { charge_point_id: 'CP-1', status: 'Charging' }))).toBeNull();
    expect(connectorStatusEvent('{"welcome"')).toBeNull();
    expect(connectorStatusEvent(new ArrayBuffer(2))).toBeNull();
  });

  it('a status announced after a read was asked for wins over its answer; an earlier one does not', () => {
    const event = { charge_point_id: 'CP-1', connector_id: 1, status: 'Charging', error_code: 'NoError', info: null };
    const announced = new Map([['1\u0000CP-1', { event, seq: 5 }]]);
    const read = station('Available');
    const laid = withAnnounced(read, announced, 4);
    expect(laid.connectors.map((c) => c.status)).toEqual(['Charging', 'Available']);
    expect(withAnnounced(read, announced, 5)).toBe(read);
    expect(withAnnounced({ ...read, id: 'CP-2' }, announced, 0).connectors[0].status).toBe('Available');
  });
});
