import { apiClient, field, payloadOf } from './client';
import type { AnalyticsSummary, EnergyBucket, PeakHourEntry, RevenueBucket, StationUptimeEntry } from './types';

export type { AnalyticsSummary, EnergyBucket, PeakHourEntry, RevenueBucket, StationUptimeEntry };

/** The named list member of the payload, else the payload itself; a non-list is empty. */
function listOf<T>(body: unknown, name: string): T[] {
  const p = payloadOf<unknown>(body);
  const member = field(p, name);
  const value = member !== undefined && member !== null ? member : p;
  return Array.isArray(value) ? (value as T[]) : [];
}

export type PeriodQuery = Record<string, string | number>;

export async function fetchAnalyticsSummary(): Promise<AnalyticsSummary | null> {
  const res = await apiClient.get('/api/v1/analytics/summary');
  return payloadOf<AnalyticsSummary | null>(res.data) ?? null;
}
export async function fetchRevenue(query: PeriodQuery): Promise<RevenueBucket[]> {
  return listOf<RevenueBucket>((await apiClient.get('/api/v1/analytics/revenue', { params: query })).data, 'buckets');
}
export async function fetchEnergy(query: PeriodQuery): Promise<EnergyBucket[]> {
  return listOf<EnergyBucket>((await apiClient.get('/api/v1/analytics/energy', { params: query })).data, 'buckets');
}
export async function fetchPeakHours(query: PeriodQuery): Promise<PeakHourEntry[]> {
  return listOf<PeakHourEntry>((await apiClient.get('/api/v1/analytics/peak-hours', { params: query })).data, 'hours');
}
export async function fetchStationUptime(): Promise<StationUptimeEntry[]> {
  return listOf<StationUptimeEntry>((await apiClient.get('/api/v1/analytics/station-uptime')).data, 'stations');
}
