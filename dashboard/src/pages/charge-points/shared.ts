import type { ChargePointDto, IdTagDto } from '@/lib/api/types';

export const CHARGE_POINTS_PER_PAGE = 12;
export const LIST_POLL_MS = 10000;
export const DETAIL_REFRESH_MS = 5000;
export const TICK_MS = 1000;

export const isCharging = (status: string) =>
  status === 'Charging' || status === 'SuspendedEV' || status === 'SuspendedEVSE';
export const isReady = (status: string) => status === 'Available' || status === 'Preparing';

/** Tags a remote start may use: accepted and not switched off. */
export function usableIdTags(tags: IdTagDto[]): IdTagDto[] {
  return tags.filter((t) => t.status === 'Accepted' && t.is_active !== false);
}

export type StationFilterable = Pick<ChargePointDto, 'id' | 'vendor' | 'model'>;

export function filterStations<T extends StationFilterable>(list: T[], search: string): T[] {
  const q = search.toLowerCase();
  if (!q) return list;
  return list.filter(
    (s) => s.id.toLowerCase().includes(q) || (s.vendor ?? '').toLowerCase().includes(q) || (s.model ?? '').toLowerCase().includes(q),
  );
}
