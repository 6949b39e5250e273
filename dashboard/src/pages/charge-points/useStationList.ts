import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { readRunning } from '@/lib/api/running';
import { fetchChargePoint, fetchChargePointPage, fetchChargePointStats, fetchChargePoints } from '@/lib/api/chargePoints';
import type { ChargePointDto } from '@/lib/api/types';
import { pageCount } from '@/lib/format';
import { CHARGE_POINTS_PER_PAGE, LIST_POLL_MS } from './shared';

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
 * The station list of the charge points page. Without a search it holds the page on screen,
 * read alone with the station count: at thousands of stations the whole list is over a megabyte
 * that takes the page's thread a second to read. A search filters the whole list, which is read
 * when a search begins. The poll reads the count, the list again only when the count differs
 * from the loaded one, and every other time the cards on screen (`showing`): the page in one
 * request, or, while searching, one card a request.
 */
export function useStationList(searching: boolean, page: number) {
  // `whole`: the whole list (a search's, or until a page replaces it), else the page on screen.
  const [list, setList] = useState<{ whole: boolean; stations: ChargePointDto[] }>({ whole: false, stations: [] });
  const [count, setCount] = useState(0);
  const [shownPage, setShownPage] = useState(1);
  const [loading, setLoading] = useState(true);
  const [picked, setPicked] = useState<ChargePointDto | null>(null);
  const wanted = useRef({ searching, page });
  const shown = useRef<string[]>([]);
  const counted = useRef<number | null>(null);
  const ticks = useRef(0);
  const latest = useRef(0);  // an older answer that comes late is not drawn

  const reload = useCallback(async () => {
    const call = ++latest.current;
    try {
      const { searching, page } = wanted.current;
      if (searching) {
        const list = await readRunning(fetchChargePoints);
        if (!list || call !== latest.current) return;
        counted.current = list.length;
        setCount(list.length);
        setList({ whole: true, stations: list });
        setShownPage(page);
        return;
      }
      const read = await readRunning(() => Promise.all([fetchChargePointStats(), fetchChargePointPage(page, CHARGE_POINTS_PER_PAGE)]));
      if (!read) return;
      const [stats, cards] = read;
      // The list shrank under the page: its last page instead.
      const last = pageCount(stats.total, CHARGE_POINTS_PER_PAGE);
      const shown = page > last ? await fetchChargePointPage(last, CHARGE_POINTS_PER_PAGE) : cards;
      if (call !== latest.current) return;
      counted.current = stats.total;
      setCount(stats.total);
      setList({ whole: false, stations: shown });
      setShownPage(Math.min(page, last));
    } catch (e) {
      console.error('Failed to load charge points:', e);
    } finally {
      if (call === latest.current) setLoading(false);
    }
  }, []);

  const refresh = useCallback(async (ids: string[]) => {
    const fresh = new Map<string, ChargePointDto | null>();
    await Promise.all(ids.map(async (id) => fresh.set(id, await fetchChargePoint(id))));
    if (fresh.size > 0) setList((l) => ({ ...l, stations: mergeStations(l.stations, fresh) }));
  }, []);

  const poll = useCallback(async () => {
    try {
      const stats = await readRunning(fetchChargePointStats);
      if (!stats) return;
      if (counted.current === null || stats.total !== counted.current) return void (await reload());
      ticks.current += 1;
      if (ticks.current % SHOWN_EVERY !== 0 || shown.current.length === 0) return;
      if (wanted.current.searching) await refresh(shown.current);
      else await reload();
    } catch (e) {
      console.error('Failed to load charge points:', e);
    }
  }, [reload, refresh]);

  // A new page or the start or end of a search reads the list again; a page of a search is drawn from it.
  // Before the first paint, not after: a navigation's paint takes longer than the answers.
  const loadedWhole = useRef(false);
  useLayoutEffect(() => {
    wanted.current = { searching, page };
    if (searching && loadedWhole.current) setShownPage(page);
    else void reload();
    loadedWhole.current = searching;
  }, [searching, page, reload]);

  useEffect(() => {
    const timer = setInterval(() => void poll(), LIST_POLL_MS);
    return () => clearInterval(timer);
  }, [poll]);

  /** The station the detail view shows, read again with its refresh (null: it was removed). */
  const pick = useCallback((station: ChargePointDto | null) => setPicked(station), []);
  const refreshStation = useCallback((id: string) => {
    fetchChargePoint(id).then((s) => setPicked((p) => (p?.id === id ? s : p)),
      (e) => console.error('Failed to load charge points:', e));
  }, []);

  /** Names the stations on screen, which the next poll reads. */
  const showing = useCallback((ids: string[]) => {
    shown.current = ids;
  }, []);

  return { stations: list.stations, whole: list.whole, count, page: shownPage, loading, reload, picked, pick,
    refreshStation, showing };
}
