import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { readRunning } from '@/lib/api/running';
import { followConnectorStatus, type ConnectorStatusEvent } from '@/lib/api/liveEvents';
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

/** Connector statuses announced live, each with the number of the event that brought it. */
type Announced = Map<string, { event: ConnectorStatusEvent; seq: number }>;

const announcedKey = (station: string, connector: number) => `${connector}\u0000${station}`;

/** The station with the statuses announced after `since` laid over what was read. */
export function withAnnounced(station: ChargePointDto, announced: Announced, since: number): ChargePointDto {
  let changed = false;
  const connectors = station.connectors.map((c) => {
    const a = announced.get(announcedKey(station.id, c.connector_id));
    if (!a || a.seq <= since) return c;
    changed = true;
    return { ...c, status: a.event.status, error_code: a.event.error_code, error_info: a.event.info };
  });
  return changed ? { ...station, connectors } : station;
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
  const [countKnown, setCounted] = useState(false);  // a count came: before it there is none to show
  const [shownPage, setShownPage] = useState(1);
  const [loading, setLoading] = useState(true);
  const [picked, setPicked] = useState<ChargePointDto | null>(null);
  const wanted = useRef({ searching, page });
  const shown = useRef<string[]>([]);
  const counted = useRef<number | null>(null);
  const ticks = useRef(0);
  const latest = useRef(0);  // an older answer that comes late is not drawn
  // A read answers as of when it was asked: a status announced since then is newer than its answer.
  const seq = useRef(0);
  const announced = useRef<Announced>(new Map());
  const current = useCallback((list: ChargePointDto[], since: number) =>
    list.map((s) => withAnnounced(s, announced.current, since)), []);

  const reload = useCallback(async () => {
    const call = ++latest.current;
    const since = seq.current;
    try {
      const { searching, page } = wanted.current;
      if (searching) {
        const list = await readRunning(fetchChargePoints);
        if (!list || call !== latest.current) return;
        counted.current = list.length;
        setCount(list.length);
        setCounted(true);
        setList({ whole: true, stations: current(list, since) });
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
      setCounted(true);
      setList({ whole: false, stations: current(shown, since) });
      setShownPage(Math.min(page, last));
    } catch (e) {
      console.error('Failed to load charge points:', e);
    } finally {
      if (call === latest.current) setLoading(false);
    }
  }, [current]);

  const refresh = useCallback(async (ids: string[]) => {
    const since = seq.current;
    const fresh = new Map<string, ChargePointDto | null>();
    await Promise.all(ids.map(async (id) => {
      const s = await fetchChargePoint(id);
      fresh.set(id, s && withAnnounced(s, announced.current, since));
    }));
    if (fresh.size > 0) setList((l) => ({ ...l, stations: mergeStations(l.stations, fresh) }));
  }, []);

  // A connector's announced status is drawn at once, on its card and in the detail view.
  useEffect(() => followConnectorStatus((e) => {
    const n = ++seq.current;
    announced.current.set(announcedKey(e.charge_point_id, e.connector_id), { event: e, seq: n });
    const apply = (s: ChargePointDto) =>
      (s.id === e.charge_point_id ? withAnnounced(s, announced.current, n - 1) : s);
    setList((l) => (l.stations.some((s) => s.id === e.charge_point_id)
      ? { ...l, stations: l.stations.map(apply) } : l));
    setPicked((p) => (p ? apply(p) : p));
  }), []);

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

  /**
   * The station the detail view shows, read again with its refresh (null: it was removed); its card
   * in the list takes the same answer, so the list is as current when the operator comes back.
   */
  const refreshStation = useCallback((id: string) => {
    const since = seq.current;
    fetchChargePoint(id).then((read) => {
      const s = read && withAnnounced(read, announced.current, since);
      setPicked((p) => (p?.id === id ? s : p));
      setList((l) => ({ ...l, stations: mergeStations(l.stations, new Map([[id, s]])) }));
    }, (e) => console.error('Failed to load charge points:', e));
  }, []);
  // Opening a station reads it afresh; coming back to the list reads the list afresh.
  const pick = useCallback((station: ChargePointDto | null) => {
    setPicked(station);
    if (station) refreshStation(station.id);
    else void reload();
  }, [refreshStation, reload]);

  /** Names the stations on screen, which the next poll reads. */
  const showing = useCallback((ids: string[]) => {
    shown.current = ids;
  }, []);

  return { stations: list.stations, whole: list.whole, count, counted: countKnown, page: shownPage, loading, reload, picked, pick,
    refreshStation, showing };
}
