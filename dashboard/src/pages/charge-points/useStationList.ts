import { useCallback, useEffect, useRef, useState } from 'react';
import { getServerStatus } from '@/lib/desktop';
import { setApiPort } from '@/lib/api/client';
import { fetchChargePoint, fetchChargePointStats, fetchChargePoints } from '@/lib/api/chargePoints';
import type { ChargePointDto } from '@/lib/api/types';
import { LIST_POLL_MS } from './shared';

const SHOWN_EVERY = 2;  // polls

/** The list with each given station replaced by its fresh copy (null: removed), order kept. */
export function mergeStations(list: ChargePointDto[], fresh: Map<string, ChargePointDto | null>): ChargePointDto[] {
  if (fresh.size === 0) return list;
  const out: ChargePointDto[] = [];
  for (const s of list) {
    if (!fresh.has(s.id)) out.push(s);
    else {
      const now = fresh.get(s.id);
      if (now) out.push(now);
    }
  }
  return out;
}

/**
 * The station list of the charge points page. The whole list is loaded on mount and on `reload`;
 * the poll then reads the station count, the whole list again only when the count differs from
 * the loaded one, and the stations on screen (`showing`) every other time: at thousands of
 * stations the whole list is hundreds of kilobytes, the cards on screen a dozen. One card a
 * request, so every other poll keeps the page well inside the API's per-address request rate.
 */
export function useStationList() {
  const [stations, setStations] = useState<ChargePointDto[]>([]);
  const [loading, setLoading] = useState(true);
  const shown = useRef<string[]>([]);
  const count = useRef<number | null>(null);
  const ticks = useRef(0);

  const running = useCallback(async () => {
    const status = await getServerStatus();
    if (status.running) setApiPort(status.api_port);
    return status.running;
  }, []);

  const reload = useCallback(async () => {
    try {
      if (!(await running())) return;
      const list = await fetchChargePoints();
      count.current = list.length;
      setStations(list);
    } catch (e) {
      console.error('Failed to load charge points:', e);
    } finally {
      setLoading(false);
    }
  }, [running]);

  const refresh = useCallback(async (ids: string[]) => {
    const fresh = new Map<string, ChargePointDto | null>();
    await Promise.all(ids.map(async (id) => fresh.set(id, await fetchChargePoint(id))));
    if (fresh.size > 0) setStations((list) => mergeStations(list, fresh));
  }, []);

  const poll = useCallback(async () => {
    try {
      if (!(await running())) return;
      const stats = await fetchChargePointStats();
      if (count.current === null || stats.total !== count.current) return void (await reload());
      ticks.current += 1;
      if (ticks.current % SHOWN_EVERY === 0) await refresh(shown.current);
    } catch (e) {
      console.error('Failed to load charge points:', e);
    }
  }, [running, reload, refresh]);

  useEffect(() => {
    void reload();
    const timer = setInterval(() => void poll(), LIST_POLL_MS);
    return () => clearInterval(timer);
  }, [reload, poll]);

  /** Reads one station again (the detail view's refresh). */
  const refreshStation = useCallback((id: string) => {
    refresh([id]).catch((e) => console.error('Failed to load charge points:', e));
  }, [refresh]);

  /** Names the stations on screen, which the next poll reads. */
  const showing = useCallback((ids: string[]) => {
    shown.current = ids;
  }, []);

  return { stations, loading, reload, refreshStation, showing };
}
