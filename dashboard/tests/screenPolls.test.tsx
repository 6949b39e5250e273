// What the pages that show every station ask the server for, and how much of it they draw, with
// thousands of stations: the requests of each poll and the rows on screen.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { AxiosError, AxiosHeaders } from 'axios';
import i18n from '@/i18n';
import { apiClient, setApiPort } from '@/lib/api/client';
import { getServerStatus, lastServerStatus, type ServerStatus } from '@/lib/desktop';
import type { ChargePointDto } from '@/lib/api/types';
import { ChargePointsPage } from '@/pages/charge-points/ChargePointsPage';
import { mergeStations } from '@/pages/charge-points/useStationList';
import { HEARTBEATS_PER_PAGE, MonitoringPage } from '@/pages/MonitoringPage';
import { DashboardPage, STATUS_PULSES } from '@/pages/DashboardPage';
import { unlessSame } from '@/lib/utils';

vi.mock('@/lib/desktop', async (original) => ({
  ...(await original<typeof import('@/lib/desktop')>()),
  getServerStatus: vi.fn(async () => ({ running: true, api_port: 8080, ws_port: 9000, config_path: '/c.toml' })),
  lastServerStatus: vi.fn(() => null),
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const station = (id: string, online = true): ChargePointDto => ({
  id, identity: id, vendor: 'V', model: 'M', status: 'Online', is_online: online, connectors: [],
  registered_at: '2025-01-01T00:00:00+00:00',
} as unknown as ChargePointDto);
const ids = (n: number) => Array.from({ length: n }, (_, i) => `CP-${String(i).padStart(4, '0')}`);
const ok = (data: unknown) => ({ data: { success: true, data } });
const notFound = () => new AxiosError('404', 'ERR_BAD_REQUEST', undefined, undefined,
  { status: 404, statusText: '', headers: {}, config: { headers: new AxiosHeaders() }, data: { success: false, error: 'gone' } });

describe('mergeStations', () => {
  it('replaces the fresh ones in place, drops the removed ones and keeps the rest', () => {
    const list = ['A', 'B', 'C'].map((id) => station(id));
    const fresh = new Map([['B', station('B', false)], ['C', null]]);
    expect(mergeStations(list, fresh).map((s) => [s.id, s.is_online])).toEqual([['A', true], ['B', false]]);
    expect(mergeStations(list, new Map())).toBe(list);
  });
});

describe('unlessSame', () => {
  const prev = { running: true, api_port: 8080 };
  it.each([
    [{ running: true, api_port: 8080 }, prev],
    [{ running: false, api_port: 8080 }, 'next'],
    [{ running: true }, 'next'],
    [{ running: true, api_port: 8080, ws_port: 9000 }, 'next'],
    [null, 'next'],
  ])('%j after the previous one', (next, expected) => {
    expect(unlessSame<object | null>(next)(prev)).toBe(expected === 'next' ? next : prev);
  });
  it('takes the first value', () => {
    const next = { a: 1 };
    expect(unlessSame<object | null>(next)(null)).toBe(next);
  });
});

describe('pages at thousands of stations', () => {
  let container: HTMLDivElement;
  let root: Root;
  let requests: string[];
  let stations: ChargePointDto[];
  let beats: number;  // stations on the monitoring page

  beforeAll(async () => {
    await i18n.changeLanguage('en');
  });
  beforeEach(() => {
    vi.useFakeTimers();
    container = document.createElement('div');
    document.body.append(container);
    root = createRoot(container);
    requests = [];
    stations = ids(3000).map((id) => station(id));
    beats = 120;
    vi.spyOn(apiClient, 'get').mockImplementation(async (url: string) => {
      requests.push(url);
      if (url === '/api/v1/charge-points') return ok(stations);
      const cardPage = /^\/api\/v1\/charge-points\?page=(\d+)&limit=(\d+)$/.exec(url);
      if (cardPage) {
        const [page, limit] = [Number(cardPage[1]), Number(cardPage[2])];
        return ok(stations.slice((page - 1) * limit, page * limit));
      }
      if (url === '/api/v1/charge-points/stats') return ok({ total: stations.length, online: 1, offline: 0, charging: 0 });
      const one = /^\/api\/v1\/charge-points\/([^/]+)$/.exec(url);
      if (one) {
        const found = stations.find((s) => s.id === decodeURIComponent(one[1]));
        if (!found) throw notFound();
        return ok(found);
      }
      if (url === '/api/v1/monitoring/stats') return ok({ total: beats, online: 1, offline: beats - 1, stale: 0 });
      if (url === '/api/v1/monitoring/heartbeats')
        return ok(ids(beats).map((id) => ({ charge_point_id: id, is_connected: true, last_heartbeat: null })));
      const beatPage = /^\/api\/v1\/monitoring\/heartbeats\?page=(\d+)&limit=(\d+)$/.exec(url);
      if (beatPage) {
        const [page, limit] = [Number(beatPage[1]), Number(beatPage[2])];
        return ok(ids(beats).slice((page - 1) * limit, page * limit)
          .map((id) => ({ charge_point_id: id, is_connected: true, last_heartbeat: null })));
      }
      return ok([]);
    });
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  const settle = async (ms = 0) => {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
  };
  const taken = () => requests.splice(0);
  const click = async (el: Element | null | undefined) => {
    expect(el).toBeTruthy();
    await act(async () => {
      el!.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    });
  };

  const cards = () => [...container.querySelectorAll('[data-testid^="station-card-"]')]
    .map((c) => c.getAttribute('data-testid')!.replace('station-card-', ''));
  const cardPage = (n: number) => `/api/v1/charge-points?page=${n}&limit=12`;
  const type = async (text: string) => {
    const input = container.querySelector('input')!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
  };

  it('the station list reads the count and the page on screen, again every other poll and when the count moved', async () => {
    await act(async () => root.render(<ChargePointsPage />));
    await settle();
    expect(taken()).toEqual(['/api/v1/charge-points/stats', cardPage(1)]);
    expect(cards()).toEqual(ids(12));
    expect(container.textContent).toContain('Total: 3000');
    expect(container.textContent).toContain('Page 1 of 250');

    await settle(10000);
    expect(taken()).toEqual(['/api/v1/charge-points/stats']);
    stations[1] = station(stations[1].id, false);
    await settle(10000);
    expect(taken()).toEqual(['/api/v1/charge-points/stats', '/api/v1/charge-points/stats', cardPage(1)]);
    expect(container.querySelector('[data-testid="station-card-CP-0001"]')?.textContent).toContain('Offline');

    await click(container.querySelector('[aria-label="next page"]'));
    await settle();
    expect(taken()).toEqual(['/api/v1/charge-points/stats', cardPage(2)]);
    expect(cards()).toEqual(ids(24).slice(12));
    // The count moved: the page on screen is read again at once.
    stations.splice(0, 1);
    await settle(10000);
    expect(taken()).toEqual(['/api/v1/charge-points/stats', '/api/v1/charge-points/stats', cardPage(2)]);
    expect(cards()).toEqual(ids(25).slice(13));
    expect(container.textContent).toContain('Total: 2999');
    // The whole list was never read.
  });

  it('a search reads the whole list once and filters it, polling the cards it shows', async () => {
    await act(async () => root.render(<ChargePointsPage />));
    await settle();
    taken();
    await type('CP-000');
    await settle();
    expect(taken()).toEqual(['/api/v1/charge-points']);
    expect(cards()).toEqual(ids(10));
    await type('CP-0001');
    await settle();
    expect(taken()).toEqual([]);
    expect(cards()).toEqual(['CP-0001']);
    await settle(20000);
    expect(taken()).toEqual(['/api/v1/charge-points/stats', '/api/v1/charge-points/stats', '/api/v1/charge-points/CP-0001']);
    await type('');
    await settle();
    expect(taken()).toEqual(['/api/v1/charge-points/stats', cardPage(1)]);
    expect(cards()).toEqual(ids(12));
  });

  it('a station\'s page reads that station, never the whole list again', async () => {
    await act(async () => root.render(<ChargePointsPage />));
    await settle();
    await click(container.querySelector('[data-testid="station-card-CP-0003"]'));
    taken();
    await settle(10000);
    const got = taken();
    expect(got.filter((u) => u === '/api/v1/charge-points' || u.startsWith('/api/v1/charge-points?'))).toEqual([]);
    expect(got.filter((u) => u === '/api/v1/charge-points/CP-0003')).toHaveLength(2);
    expect(got.filter((u) => /^\/api\/v1\/charge-points\/CP-(?!0003)/.test(u))).toEqual([]);
    expect(container.querySelector('h1')?.textContent).toBe('CP-0003');
  });

  it('the home page\'s status dot pulses a few times, then stays still', async () => {
    await act(async () => root.render(<DashboardPage />));
    await settle();
    const dot = container.querySelector<HTMLElement>('[data-testid="status-dot"]');
    expect(dot?.className).toContain('bg-emerald-500');
    expect(dot?.style.animationIterationCount).toBe(String(STATUS_PULSES));
  });

  it('the home page asks for the counts beside the desktop status once the port is known', async () => {
    setApiPort(8080);
    const running = { running: true, api_port: 8080, ws_port: 9000, config_path: '/c.toml' };
    vi.mocked(lastServerStatus).mockReturnValue(running);
    let answer!: (s: ServerStatus) => void;
    vi.mocked(getServerStatus).mockImplementationOnce(() => new Promise((r) => { answer = r; }));
    await act(async () => root.render(<DashboardPage />));
    await settle();
    expect(taken()).toEqual(['/api/v1/charge-points/stats']);
    // Drawn with the last known status before the desktop answers.
    expect(container.querySelector('[data-testid="stat-card"] .text-3xl')?.textContent).toBe('3000');
    await act(async () => answer(running));
    await settle();
    expect(taken()).toEqual([]);
    expect(container.querySelector('[data-testid="stat-card"] .text-3xl')?.textContent).toBe('3000');
    // Another port: the early answer is not used.
    vi.mocked(getServerStatus).mockImplementationOnce(async () => ({ running: true, api_port: 8081, ws_port: 9000, config_path: '/c.toml' }));
    await settle(10000);
    expect(taken()).toEqual(['/api/v1/charge-points/stats', '/api/v1/charge-points/stats']);
    vi.mocked(lastServerStatus).mockReturnValue(null);
  });

  it('the monitoring table and the station list ask for their page beside the desktop status once the port is known', async () => {
    const page = `/api/v1/monitoring/heartbeats?page=1&limit=${HEARTBEATS_PER_PAGE}`;
    setApiPort(8080);
    const running = { running: true, api_port: 8080, ws_port: 9000, config_path: '/c.toml' };
    vi.mocked(lastServerStatus).mockReturnValue(running);
    let answer!: (s: ServerStatus) => void;
    vi.mocked(getServerStatus).mockImplementationOnce(() => new Promise((r) => { answer = r; }));
    await act(async () => root.render(<MonitoringPage />));
    await settle();
    expect(taken()).toEqual(['/api/v1/monitoring/stats', page]);
    expect(container.querySelectorAll('tbody tr')).toHaveLength(0);  // drawn once the desktop agrees
    await act(async () => answer(running));
    await settle();
    expect(taken()).toEqual([]);
    expect(container.querySelectorAll('tbody tr')).toHaveLength(HEARTBEATS_PER_PAGE);
    // Another port: what went to the old one is read again.
    vi.mocked(getServerStatus).mockImplementationOnce(async () => ({ running: true, api_port: 8081, ws_port: 9000, config_path: '/c.toml' }));
    await settle(15000);
    expect(taken()).toEqual(['/api/v1/monitoring/stats', page, '/api/v1/monitoring/stats', page]);
    act(() => root.unmount());
    root = createRoot(container);

    setApiPort(8080);
    vi.mocked(getServerStatus).mockImplementationOnce(() => new Promise((r) => { answer = r; }));
    await act(async () => root.render(<ChargePointsPage />));
    await settle();
    expect(taken()).toEqual(['/api/v1/charge-points/stats', cardPage(1)]);
    // Stopped meanwhile: nothing is drawn from the early answers.
    await act(async () => answer({ ...running, running: false }));
    await settle();
    expect(cards()).toEqual([]);
    vi.mocked(lastServerStatus).mockReturnValue(null);
  });

  it('the monitoring table reads and draws one page of rows at a time', async () => {
    const page = (n: number) => `/api/v1/monitoring/heartbeats?page=${n}&limit=${HEARTBEATS_PER_PAGE}`;
    await act(async () => root.render(<MonitoringPage />));
    await settle();
    expect(taken()).toEqual(['/api/v1/monitoring/stats', page(1)]);
    const rows = () => [...container.querySelectorAll('tbody tr')].map((r) => r.querySelector('td')?.textContent);
    expect(rows()).toEqual(ids(HEARTBEATS_PER_PAGE));
    expect(container.textContent).toContain('Total: 120');
    expect(container.textContent).toContain('Page 1 of 3');
    await click(container.querySelector('[aria-label="next page"]'));
    await settle();
    await click(container.querySelector('[aria-label="next page"]'));
    await settle();
    expect(taken()).toEqual(['/api/v1/monitoring/stats', page(2), '/api/v1/monitoring/stats', page(3)]);
    expect(rows()).toEqual(ids(120).slice(2 * HEARTBEATS_PER_PAGE));
    // A refresh keeps the page the operator is on and reads only it.
    await settle(15000);
    expect(taken()).toEqual(['/api/v1/monitoring/stats', page(3)]);
    expect(container.textContent).toContain('Page 3 of 3');
    // The list shrank under the page: its last page is shown.
    beats = 60;
    await settle(15000);
    expect(taken()).toEqual(['/api/v1/monitoring/stats', page(3), page(2)]);
    expect(rows()).toEqual(ids(60).slice(HEARTBEATS_PER_PAGE));
    expect(container.textContent).toContain('Page 2 of 2');
    expect(container.textContent).toContain('Total: 60');
  });
});
