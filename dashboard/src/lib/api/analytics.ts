import { apiClient, field, payloadOf } from './client';

export interface AnalyticsSummary {
  total_stations: number;
  stations_online: number;
  stations_offline: number;
  active_transactions: number;
  transactions_today: number;
  revenue_today: number;
  revenue_month: number;
  energy_today_wh: number;
  energy_month_wh: number;
  currency: string;
}
export interface RevenueBucket { period: string; revenue: number; transaction_count: number }
export interface EnergyBucket { period: string; energy_wh: number; transaction_count: number }
export interface PeakHourEntry { hour: number; transaction_count: number; energy_wh: number }
export interface StationUptimeEntry {
  charge_point_id: string;
  total_energy_wh?: number;
  total_transactions?: number;
  is_connected?: boolean;
  status?: string;
}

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
