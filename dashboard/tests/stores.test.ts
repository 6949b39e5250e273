import { beforeEach, describe, expect, it, vi } from 'vitest';
import { AxiosError, AxiosHeaders, type InternalAxiosRequestConfig } from 'axios';
import { useSettingsStore } from '@/stores/settings';
import { useAuthStore } from '@/stores/auth';
import { apiClient, errorText, setApiPort, storedToken, unwrapData } from '@/lib/api/client';
import { decodePaged } from '@/lib/api/transactions';
import { createChargePointBody } from '@/lib/api/chargePoints';
import { createIdTagBody, decodeIdTagPage, EMPTY_ID_TAG_FORM, formFromTag, updateIdTagBody } from '@/lib/api/idTags';
import { API_KEY_SCOPES, createApiKeyBody, scopeAreas, toggleScope } from '@/lib/api/apiKeys';
import { en } from '@/i18n/en';
import { ru } from '@/i18n/ru';
import { uz } from '@/i18n/uz';
import { groupConfiguration, isOcpp201 } from '@/lib/api/commands';
import { restoreSignIn } from '@/App';
import { filterStations, usableIdTags } from '@/pages/charge-points/shared';
import { activeByConnector } from '@/pages/charge-points/ChargePointDetail';
import { searchTransactions, loadTransactionPage } from '@/pages/TransactionsPage';
import { applyTheme } from '@/components/ThemeProvider';

const user = { id: 'u1', username: 'admin', email: 'admin@localhost', role: 'admin' };

beforeEach(() => {
  localStorage.clear();
  useAuthStore.setState({ token: null, user: null, isAuthenticated: false });
  useSettingsStore.setState({ lang: 'ru', theme: 'system' });
  delete (window as { velkoraDesktop?: unknown }).velkoraDesktop;
  vi.restoreAllMocks();
});

describe('stores', () => {
  it('mirror their fields into local storage as {state, version 0}', () => {
    useSettingsStore.getState().setLang('en');
    useSettingsStore.getState().setTheme('dark');
    expect(JSON.parse(localStorage.getItem('csms-settings')!)).toEqual({ state: { lang: 'en', theme: 'dark' }, version: 0 });

    useAuthStore.getState().setAuth('tok', user);
    expect(JSON.parse(localStorage.getItem('csms-auth')!)).toEqual({
      state: { token: 'tok', user, isAuthenticated: true }, version: 0,
    });
    useAuthStore.getState().clearAuth();
    expect(JSON.parse(localStorage.getItem('csms-auth')!).state).toEqual({ token: null, user: null, isAuthenticated: false });
  });

  it('default to ru, system and signed out', () => {
    expect(useSettingsStore.getInitialState()).toMatchObject({ lang: 'ru', theme: 'system' });
    expect(useAuthStore.getInitialState()).toMatchObject({ token: null, user: null, isAuthenticated: false });
  });
});

describe('API client', () => {
  const runRequestHook = async () => {
    const hook = (apiClient.interceptors.request as unknown as { handlers: Array<{ fulfilled: (c: unknown) => unknown }> })
      .handlers[0].fulfilled;
    return (await hook({ headers: new AxiosHeaders() })) as InternalAxiosRequestConfig;
  };

  it('reads the token from storage on every request', async () => {
    expect((await runRequestHook()).headers.Authorization).toBeUndefined();
    localStorage.setItem('csms-auth', JSON.stringify({ state: { token: 'abc' }, version: 0 }));
    expect((await runRequestHook()).headers.Authorization).toBe('Bearer abc');
    localStorage.setItem('csms-auth', 'garbage');
    expect(storedToken()).toBeNull();
    localStorage.setItem('csms-auth', JSON.stringify({ state: { token: '' } }));
    expect(storedToken()).toBeNull();
  });

  it('re-bases on the reported port', () => {
    expect(apiClient.defaults.baseURL).toBe('http://127.0.0.1:3000');
    setApiPort(8080);
    expect(apiClient.defaults.baseURL).toBe('http://127.0.0.1:8080');
    expect(apiClient.defaults.timeout).toBe(15000);
  });

  it('drops the stored sign-in and reloads on a 401 to a request that carried the token', async () => {
    const reload = vi.fn();
    vi.stubGlobal('location', { ...window.location, reload });
    const hook = (apiClient.interceptors.response as unknown as { handlers: Array<{ rejected: (e: unknown) => Promise<unknown> }> })
      .handlers[0].rejected;
    const failure = (status: number, auth: boolean) => {
      const headers = new AxiosHeaders();
      if (auth) headers.set('Authorization', 'Bearer x');
      const config = { headers } as InternalAxiosRequestConfig;
      return new AxiosError('fail', 'ERR', config, null, { status, data: {}, headers: {}, statusText: '', config });
    };
    localStorage.setItem('csms-auth', '{"state":{"token":"x"}}');
    await expect(hook(failure(401, false))).rejects.toBeInstanceOf(AxiosError);
    expect(reload).not.toHaveBeenCalled();
    await expect(hook(failure(500, true))).rejects.toBeInstanceOf(AxiosError);
    expect(localStorage.getItem('csms-auth')).not.toBeNull();
    await expect(hook(failure(401, true))).rejects.toBeInstanceOf(AxiosError);
    expect(reload).toHaveBeenCalledOnce();
    expect(localStorage.getItem('csms-auth')).toBeNull();
    vi.unstubAllGlobals();
  });

  it('unwraps envelopes and reads error texts', () => {
    expect(unwrapData({ success: true, data: [1] })).toEqual([1]);
    expect(unwrapData({ success: true, data: null })).toEqual({ success: true, data: null });
    const err = new AxiosError('x', 'E', undefined, null, { status: 404, data: { error: 'IdTag not found' } } as never);
    expect(errorText(err, 'Ошибка')).toBe('IdTag not found');
    expect(errorText(new AxiosError('timeout'), 'Ошибка')).toBe('Ошибка');
    expect(errorText(new Error('x'), 'Ошибка')).toBe('Ошибка');
  });

  it('decodes paged replies in each of their shapes', () => {
    expect(decodePaged({ data: { items: [1], total: 9 } })).toEqual({ items: [1], total: 9 });
    expect(decodePaged({ items: [2], total: 3 })).toEqual({ items: [2], total: 3 });
    expect(decodePaged({ data: [3] })).toEqual({ items: [3], total: 0 });
    expect(decodePaged({})).toEqual({ items: [], total: 0 });
    expect(decodeIdTagPage({ data: { items: [], total: 45, page: 3, total_pages: 3 } })).toEqual({ items: [], total: 45, page: 3, total_pages: 3 });
    expect(decodeIdTagPage({ data: [{ id_tag: 'A' }] })).toMatchObject({ total: 1, page: 1, total_pages: 1 });
  });
});

describe('request bodies', () => {
  it('leave empty station texts out and send the id as typed', () => {
    expect(createChargePointBody({ id: ' CP 1 ', vendor: '', model: 'M', serial_number: '', num_connectors: 40 }))
      .toEqual({ id: ' CP 1 ', model: 'M', num_connectors: 40 });
  });

  it('send empty id-tag texts as null and a chosen date as a UTC instant of that date', () => {
    const form = { ...EMPTY_ID_TAG_FORM, id_tag: 'TAG', expiry_date: '2030-12-31', max_active_transactions: 2 };
    const created = createIdTagBody(form);
    expect(created).toMatchObject({ id_tag: 'TAG', name: null, user_id: null, parent_id_tag: null, status: 'Accepted', max_active_transactions: 2 });
    expect(new Date(created.expiry_date as string).toISOString().slice(0, 10)).toBe('2030-12-31');
    expect(updateIdTagBody(form)).not.toHaveProperty('id_tag');
    expect(updateIdTagBody({ ...form, expiry_date: '' }).expiry_date).toBeNull();
    const back = formFromTag({ id_tag: 'TAG', name: null, status: 'Blocked', is_active: false, user_id: null, parent_id_tag: null,
      expiry_date: created.expiry_date as string, max_active_transactions: null, created_at: '', updated_at: '' });
    expect(back).toMatchObject({ expiry_date: '2030-12-31', name: '', is_active: false, status: 'Blocked' });
  });

  it('leave out an emptied key lifetime and keep scopes in ticking order', () => {
    expect(createApiKeyBody({ name: ' ', scopes: [], expires_in_days: null })).toEqual({ name: ' ', scopes: [] });
    expect(createApiKeyBody({ name: 'k', scopes: ['a'], expires_in_days: 90 })).toEqual({ name: 'k', scopes: ['a'], expires_in_days: 90 });
    let scopes = toggleScope([], 'b');
    scopes = toggleScope(scopes, 'a');
    expect(scopes).toEqual(['b', 'a']);
    expect(toggleScope(scopes, 'b')).toEqual(['a']);
  });
});

describe('page logic', () => {
  it('groups the key scopes by area, each area explained in every language', () => {
    expect(scopeAreas(['a:read', 'b:read', 'a:write'])).toEqual([{ area: 'a', scopes: ['a:read', 'a:write'] }, { area: 'b', scopes: ['b:read'] }]);
    const areas = scopeAreas();
    expect(areas.flatMap((a) => a.scopes).sort()).toEqual([...API_KEY_SCOPES].sort());
    expect(areas.map((a) => a.area)).toEqual(['charge_points', 'transactions', 'id_tags', 'analytics', 'monitoring', 'configuration', 'api_keys']);
    for (const dict of [ru, en, uz]) {
      for (const { area } of areas) expect((dict.api_keys as Record<string, string>)[`scope_${area}`], area).toBeTruthy();
    }
  });

  it('groups configuration keys by first appearance', () => {
    const e = (key: string) => ({ key, value: null, readonly: false });
    const groups = groupConfiguration(['HeartbeatInterval', 'Foo', 'WebSocketPingInterval', 'NumberOfConnectors'].map(e));
    expect(groups.map((g) => [g.category, g.entries.map((x) => x.key)])).toEqual([
      ['Core', ['HeartbeatInterval', 'NumberOfConnectors']], ['Other', ['Foo']], ['Connectivity', ['WebSocketPingInterval']],
    ]);
  });

  it.each([['2.0.1', true], ['2.1', true], ['1.6', false], [null, false]])('version %s is 2.0.1 mode: %s', (v, yes) =>
    expect(isOcpp201(v)).toBe(yes));

  it('filters stations, tags, transactions and active sessions', () => {
    const st = [{ id: 'CP-1', vendor: 'ABB', model: null }, { id: 'X', vendor: null, model: 'Terra' }];
    expect(filterStations(st, 'terra').map((s) => s.id)).toEqual(['X']);
    expect(filterStations(st, '').length).toBe(2);
    const tag = (id_tag: string, status: string, is_active: boolean) =>
      ({ id_tag, status, is_active, name: null, user_id: null, parent_id_tag: null, expiry_date: null, max_active_transactions: null,
        created_at: '', updated_at: '' });
    expect(usableIdTags([tag('A', 'Accepted', true), tag('B', 'Blocked', true), tag('C', 'Accepted', false)]).map((t) => t.id_tag))
      .toEqual(['A']);
    const tx = (id: number, connector_id: number, charge_point_id = 'CP', id_tag = 'T') =>
      ({ id, connector_id, charge_point_id, id_tag }) as never;
    expect(searchTransactions([tx(12, 1), tx(112, 1), tx(120, 1), tx(7, 1), tx(8, 1, 'CP12'), tx(9, 1, 'CP', 'x12')], '12')
      .map((r: { id: number }) => r.id)).toEqual([12, 112, 120, 8, 9]);
    expect(activeByConnector([tx(1, 1), tx(2, 1), tx(3, 2)]).get(1)).toMatchObject({ id: 2 });
  });

  it('narrows the all-stations list to the chosen status and sends a station choice to its own list', async () => {
    const get = vi.spyOn(apiClient, 'get').mockResolvedValue({
      data: { data: { items: [{ id: 1, status: 'Active' }, { id: 2, status: 'Failed' }], total: 2 } },
    });
    expect((await loadTransactionPage(1, 'Faulted', 'all')).items.map((r) => r.id)).toEqual([2]);
    expect(get).toHaveBeenLastCalledWith('/api/v1/transactions', { params: { page: 1, limit: 25, status: 'Failed' } });
    await loadTransactionPage(2, 'all', 'CP/1');
    expect(get).toHaveBeenLastCalledWith('/api/v1/charge-points/CP%2F1/transactions',
      { params: { page: 2, limit: 25, charge_point_id: 'CP/1' } });
  });

  it('sets the dark class by theme', () => {
    applyTheme('dark', false);
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    applyTheme('system', false);
    expect(document.documentElement.classList.contains('dark')).toBe(false);
    applyTheme('system', true);
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    applyTheme('light', true);
    expect(document.documentElement.classList.contains('dark')).toBe(false);
  });
});

describe('sign-in restore', () => {
  const desktop = (status: object | Error) => {
    window.velkoraDesktop = {
      invoke: vi.fn(async () => {
        if (status instanceof Error) throw status;
        return status;
      }),
      listen: () => () => {},
      checkUpdate: async () => null,
      downloadAndInstall: async () => {},
      relaunch: async () => {},
    };
  };

  it('clears a state without token that claims to be signed in', async () => {
    useAuthStore.setState({ token: null, user, isAuthenticated: true });
    await restoreSignIn();
    expect(useAuthStore.getState().isAuthenticated).toBe(false);
  });

  it('keeps the stored sign-in while the server is stopped, without a request', async () => {
    useAuthStore.setState({ token: 't', user, isAuthenticated: true });
    desktop({ running: false, api_port: 1, ws_port: 2, config_path: '' });
    const get = vi.spyOn(apiClient, 'get');
    await restoreSignIn();
    expect(get).not.toHaveBeenCalled();
    expect(useAuthStore.getState()).toMatchObject({ token: 't', isAuthenticated: true });
  });

  it('takes the user from the server, and signs out when that fails', async () => {
    useAuthStore.setState({ token: 't', user: null, isAuthenticated: false });
    desktop({ running: true, api_port: 4321, ws_port: 2, config_path: '' });
    vi.spyOn(apiClient, 'get').mockResolvedValueOnce({ data: { success: true, data: { ...user, username: 'root' } } });
    await restoreSignIn();
    expect(apiClient.defaults.baseURL).toBe('http://127.0.0.1:4321');
    expect(useAuthStore.getState()).toMatchObject({ token: 't', isAuthenticated: true, user: { username: 'root' } });

    vi.spyOn(apiClient, 'get').mockRejectedValueOnce(new AxiosError('404'));
    await restoreSignIn();
    expect(useAuthStore.getState()).toMatchObject({ token: null, isAuthenticated: false });

    useAuthStore.setState({ token: 't', user, isAuthenticated: true });
    desktop(new Error('bridge down'));
    await restoreSignIn();
    expect(useAuthStore.getState().isAuthenticated).toBe(false);
  });
});

describe('navigation', () => {
  it.each([
    ['/', '/', true], ['/', '/charge-points', false], ['/charge-points', '/charge-points', true],
    ['/charge-points', '/Charge-Points/x', true], ['/charge-points', '/charge-pointsx', false], ['/transactions', '/', false],
  ])('entry %s is active on %s: %s', async (to, path, active) => {
    const { isNavActive } = await import('@/layout/Sidebar');
    expect(isNavActive(to, path)).toBe(active);
  });
});

describe('command requests', () => {
  it('send the bodies the command endpoints read', async () => {
    const cmd = await import('@/lib/api/commands');
    const post = vi.spyOn(apiClient, 'post').mockResolvedValue({ data: { success: true, data: { status: 'Accepted' } } });
    await cmd.postRemoteStart('CP 1', 'TAG');
    expect(post).toHaveBeenLastCalledWith('/api/v1/charge-points/CP%201/remote-start', { id_tag: 'TAG' });
    await cmd.postRemoteStart('CP', 'TAG', 2);
    expect(post).toHaveBeenLastCalledWith('/api/v1/charge-points/CP/remote-start', { id_tag: 'TAG', connector_id: 2 });
    await cmd.postRemoteStop('CP', 7);
    expect(post).toHaveBeenLastCalledWith('/api/v1/charge-points/CP/remote-stop', { transaction_id: 7 });
    await cmd.postChangeAvailability('CP', 1, 'Operative');
    expect(post).toHaveBeenLastCalledWith('/api/v1/charge-points/CP/change-availability', { connector_id: 1, type: 'Operative' });
    await cmd.postClearCache('CP');
    expect(post).toHaveBeenLastCalledWith('/api/v1/charge-points/CP/clear-cache', undefined);
    await cmd.postReset('CP', 'Hard');
    expect(post).toHaveBeenLastCalledWith('/api/v1/charge-points/CP/reset', { type: 'Hard' });
    await cmd.postTriggerMessage('CP', 'Heartbeat');
    expect(post).toHaveBeenLastCalledWith('/api/v1/charge-points/CP/trigger-message', { message: 'Heartbeat' });
    await cmd.postBaseReport('CP', 'FullInventory');
    expect(post).toHaveBeenLastCalledWith('/api/v1/charge-points/CP/report', { report_base: 'FullInventory' });
    await cmd.postGetVariables('CP', ' EVSE ', 'Power');
    expect(post).toHaveBeenLastCalledWith('/api/v1/charge-points/CP/variables/get',
      { variables: [{ component: ' EVSE ', variable: 'Power' }] });
  });

  it('reads configuration entries with their defaults', async () => {
    const cmd = await import('@/lib/api/commands');
    vi.spyOn(apiClient, 'get').mockResolvedValue({
      data: { success: true, data: { configuration: [{ key: 'A', value: '1', readonly: true }, { key: 'B' }], unknown_keys: [] } },
    });
    expect(await cmd.fetchConfiguration('CP')).toEqual([
      { key: 'A', value: '1', readonly: true }, { key: 'B', value: null, readonly: false },
    ]);
    vi.spyOn(apiClient, 'get').mockResolvedValue({ data: { success: true, data: { configuration: 'x' } } });
    expect(await cmd.fetchConfiguration('CP')).toEqual([]);
  });
});

describe('API key lifetime field', () => {
  it.each([['', null], ['90', 90], ['0', 0], ['99999', 10000]])('%j gives %s', async (text, days) => {
    const { lifetimeDays } = await import('@/pages/ApiKeysPage');
    expect(lifetimeDays(text)).toBe(days);
  });
});
