import { apiClient, payloadOf } from './client';
import type { ConnectionStats, HeartbeatStatus } from './types';

export type { ConnectionStats, HeartbeatStatus };

export async function fetchConnectionStats(): Promise<ConnectionStats | null> {
  return payloadOf<ConnectionStats | null>((await apiClient.get('/api/v1/monitoring/stats')).data) ?? null;
}

export async function fetchHeartbeats(): Promise<HeartbeatStatus[]> {
  const p = payloadOf<unknown>((await apiClient.get('/api/v1/monitoring/heartbeats')).data);
  return Array.isArray(p) ? (p as HeartbeatStatus[]) : [];
}
