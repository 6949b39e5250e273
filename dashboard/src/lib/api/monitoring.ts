import { apiClient, payloadOf } from './client';
import type { ConnectionStats, HeartbeatStatus } from './types';

export type { ConnectionStats, HeartbeatStatus };

export async function fetchConnectionStats(): Promise<ConnectionStats | null> {
  return payloadOf<ConnectionStats | null>((await apiClient.get('/api/v1/monitoring/stats')).data) ?? null;
}

/** One page of the heartbeat list, in the whole list's order (the server reads that page alone). */
export async function fetchHeartbeatPage(page: number, limit: number): Promise<HeartbeatStatus[]> {
  const p = payloadOf<unknown>((await apiClient.get(`/api/v1/monitoring/heartbeats?page=${page}&limit=${limit}`)).data);
  return Array.isArray(p) ? (p as HeartbeatStatus[]) : [];
}
