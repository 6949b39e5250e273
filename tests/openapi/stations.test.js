// Answers of the station, connector, id-tag, monitoring, transaction, analytics and reservation
// routes validate against their documented schemas, with a strict OCPP 1.6 station that has
// booted and charged so that the records hold real values. Each group runs once its routes are
// mounted on the server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { RPCClient } from 'ocpp-rpc';
import { startServer } from '../e2e/lib/server.js';
import { answerChecker, fetchDocument, routed } from './lib/document.js';

const ADMIN = { email: 'admin@velkora-csms.local', password: 'docs-check-admin-1' };
const CP = 'CP-DOC-16';
const cp = (suffix = '') => `/api/v1/charge-points/${CP}${suffix}`;
const T = '/api/v1/charge-points/{charge_point_id}';

test('station-side answers match their schemas', { timeout: 120000 }, async (t) => {
  const server = await startServer({
    extraToml: ['[admin]', `password = "${ADMIN.password}"`, '', '[rate_limit]', 'api_requests_per_minute = 1000',
      'login_attempts_per_minute = 100'].join('\n'),
  });
  const station = new RPCClient({ endpoint: server.wsUrl, identity: CP, protocols: ['ocpp1.6'], strictMode: true });
  try {
    const doc = JSON.parse((await fetchDocument(server.apiUrl)).text);
    const { call, checked } = answerChecker(server.apiUrl, doc);
    const login = await call('POST', '/api/v1/auth/login', {
      body: { username: ADMIN.email, password: ADMIN.password }, status: 200,
    });
    const auth = `Bearer ${login.data.token}`;
    const mounted = async (path) => routed(server.apiUrl, path, auth);

    // A station that booted, charges on connector 1 and sent meter values.
    await station.connect();
    await station.call('BootNotification', { chargePointVendor: 'Volt', chargePointModel: 'Docs',
      chargePointSerialNumber: 'SN-1', firmwareVersion: '1.2.3' });
    await station.call('Heartbeat', {});
    await station.call('StatusNotification', { connectorId: 1, errorCode: 'NoError', status: 'Available' });
    await station.call('StatusNotification', { connectorId: 2, errorCode: 'NoError', status: 'Available' });
    const started = await station.call('StartTransaction', { connectorId: 1, idTag: 'DOC-TAG', meterStart: 1000,
      timestamp: new Date().toISOString() });
    await station.call('StatusNotification', { connectorId: 1, errorCode: 'NoError', status: 'Charging' });
    await station.call('MeterValues', { connectorId: 1, transactionId: started.transactionId, meterValue: [{
      timestamp: new Date().toISOString(),
      sampledValue: [{ value: '1500', measurand: 'Energy.Active.Import.Register', unit: 'Wh' },
        { value: '7200.5', measurand: 'Power.Active.Import', unit: 'W' }],
    }] });

    await t.test('charge points and connectors', { skip: !(await mounted('/api/v1/charge-points')) }, async () => {
      await call('POST', '/api/v1/charge-points', { auth, status: 201,
        body: { id: 'CP-DOC-NEW', vendor: 'Acme', model: 'M1', num_connectors: 2 } });
      await call('GET', '/api/v1/charge-points', { auth, status: 200 });
      await call('GET', T, { path: cp(), auth, status: 200 });
      await call('GET', '/api/v1/charge-points/stats', { auth, status: 200 });
      await call('GET', '/api/v1/charge-points/online', { auth, status: 200 });
      await call('PUT', `${T}/password`, { path: cp('/password'), auth, status: 200,
        body: { password: 'station-pass-1' } });
      await call('DELETE', `${T}/password`, { path: cp('/password'), auth, status: 200 });
      await call('GET', `${T}/connectors`, { path: cp('/connectors'), auth, status: 200 });
      await call('POST', `${T}/connectors`, { path: cp('/connectors'), auth, status: 201, body: { connector_id: 3 } });
      await call('GET', `${T}/connectors/{connector_id}`, { path: cp('/connectors/1'), auth, status: 200 });
      await call('PUT', `${T}/connectors/{connector_id}/pricing`, { path: cp('/connectors/2/pricing'), auth,
        status: 200, body: { price_per_kwh: 150, currency: 'UZS' } });
      await call('GET', `${T}/connectors/{connector_id}/totals`, { path: cp('/connectors/1/totals'), auth,
        status: 200 });
      await call('POST', `${T}/connectors/{connector_id}/reset-shift`, { path: cp('/connectors/2/reset-shift'), auth,
        status: 200 });
      await call('GET', `${T}/connectors/{connector_id}/totals`, { path: cp('/connectors/2/totals'), auth,
        status: 200 });
      await call('POST', '/api/v1/charge-points/reset-all-shifts', { auth, status: 200 });
      await call('DELETE', `${T}/connectors/{connector_id}`, { path: cp('/connectors/3'), auth, status: 200 });
      await call('DELETE', T, { path: '/api/v1/charge-points/CP-DOC-NEW', auth, status: 200 });
    });

    await t.test('id tags', { skip: !(await mounted('/api/v1/id-tags')) }, async () => {
      await call('POST', '/api/v1/id-tags', { auth, status: 201,
        body: { id_tag: 'DOC-NEW', name: 'Docs', expiry_date: '2030-01-01T00:00:00Z', max_active_transactions: 2 } });
      await call('GET', '/api/v1/id-tags', { path: '/api/v1/id-tags?page=1&page_size=10', auth, status: 200 });
      await call('GET', '/api/v1/id-tags/{id_tag}', { path: '/api/v1/id-tags/DOC-TAG', auth, status: 200 });
      await call('PUT', '/api/v1/id-tags/{id_tag}', { path: '/api/v1/id-tags/DOC-NEW', auth, status: 200,
        body: { name: 'Renamed', parent_id_tag: 'DOC-TAG' } });
      await call('POST', '/api/v1/id-tags/{id_tag}/block', { path: '/api/v1/id-tags/DOC-NEW/block', auth,
        status: 200 });
      await call('POST', '/api/v1/id-tags/{id_tag}/unblock', { path: '/api/v1/id-tags/DOC-NEW/unblock', auth,
        status: 200 });
      await call('DELETE', '/api/v1/id-tags/{id_tag}', { path: '/api/v1/id-tags/DOC-NEW', auth, status: 200 });
    });

    await t.test('monitoring', { skip: !(await mounted('/api/v1/monitoring/stats')) }, async () => {
      await call('GET', '/api/v1/monitoring/heartbeats', { auth, status: 200 });
      await call('GET', '/api/v1/monitoring/stats', { auth, status: 200 });
      await call('GET', '/api/v1/monitoring/online', { auth, status: 200 });
    });

    await t.test('transactions', { skip: !(await mounted('/api/v1/transactions')) }, async () => {
      await call('GET', '/api/v1/transactions', { auth, status: 200 });
      await call('GET', '/api/v1/transactions/{id}', { path: `/api/v1/transactions/${started.transactionId}`, auth,
        status: 200 });
      await call('GET', `${T}/transactions`, { path: cp('/transactions?status=Active&page=1&limit=5'), auth,
        status: 200 });
      await call('GET', `${T}/transactions/active`, { path: cp('/transactions/active'), auth, status: 200 });
      await call('GET', `${T}/transactions/stats`, { path: cp('/transactions/stats'), auth, status: 200 });
    });

    await t.test('analytics', { skip: !(await mounted('/api/v1/analytics/summary')) }, async () => {
      await call('GET', '/api/v1/analytics/summary', { auth, status: 200 });
      await call('GET', '/api/v1/analytics/revenue', { path: '/api/v1/analytics/revenue?period=week', auth,
        status: 200 });
      await call('GET', '/api/v1/analytics/energy', { auth, status: 200 });
      await call('GET', '/api/v1/analytics/peak-hours', { path: '/api/v1/analytics/peak-hours?days=7', auth,
        status: 200 });
      await call('GET', '/api/v1/analytics/station-uptime', { auth, status: 200 });
    });

    await t.test('reservations', { skip: !(await mounted('/api/v1/reservations')) }, async () => {
      await call('GET', '/api/v1/reservations', { auth, status: 200 });
    });

    await t.test('commands', { skip: !(await mounted(cp('/clear-cache'))) }, async () => {
      const answers = {
        ClearCache: { status: 'Accepted' },
        DataTransfer: { status: 'Accepted', data: 'pong' },
        GetConfiguration: { configurationKey: [{ key: 'HeartbeatInterval', readonly: false, value: '300' }],
          unknownKey: ['Nope'] },
        ChangeConfiguration: { status: 'Accepted' },
        GetLocalListVersion: { listVersion: 3 },
        SendLocalList: { status: 'Accepted' },
        UnlockConnector: { status: 'Unlocked' },
        ChangeAvailability: { status: 'Accepted' },
        Reset: { status: 'Accepted' },
        TriggerMessage: { status: 'Accepted' },
        RemoteStartTransaction: { status: 'Accepted' },
        UpdateFirmware: {},
        GetDiagnostics: { fileName: 'diagnostics.log' },
      };
      for (const [action, answer] of Object.entries(answers)) station.handle(action, () => answer);
      const post = (suffix, body) => call('POST', `${T}/${suffix}`, { path: cp(`/${suffix}`), auth, status: 200, body });
      await post('clear-cache');
      await post('data-transfer', { vendor_id: 'Volt', message_id: 'ping', data: 'x' });
      await call('GET', `${T}/configuration`, { path: cp('/configuration?keys=HeartbeatInterval,Nope'), auth,
        status: 200 });
      await call('PUT', `${T}/configuration`, { path: cp('/configuration'), auth, status: 200,
        body: { key: 'HeartbeatInterval', value: '60' } });
      await call('GET', `${T}/local-list-version`, { path: cp('/local-list-version'), auth, status: 200 });
      await post('local-list', { list_version: 4, update_type: 'Full',
        local_authorization_list: [{ id_tag: 'DOC-TAG', status: 'Accepted' }] });
      await post('unlock-connector', { connector_id: 2 });
      await post('change-availability', { connector_id: 2, type: 'Inoperative' });
      await post('trigger-message', { message: 'Heartbeat' });
      await post('remote-start', { id_tag: 'DOC-TAG', connector_id: 2 });
      await post('firmware/update', { location: 'https://example.com/fw.bin', retrieve_date: new Date().toISOString() });
      await post('diagnostics', { location: 'ftp://example.com/logs' });
      await call('GET', `${T}/charging-profiles`, { path: cp('/charging-profiles'), auth, status: 200 });
      await post('reset', { type: 'Soft' });
    });

    // The transaction ends and is billed; the stopped record still matches.
    await station.call('StopTransaction', { transactionId: started.transactionId, meterStop: 2500,
      timestamp: new Date().toISOString(), reason: 'Local' });
    await t.test('a stopped transaction', { skip: !(await mounted('/api/v1/transactions')) }, async () => {
      await call('GET', '/api/v1/transactions/{id}', { path: `/api/v1/transactions/${started.transactionId}`, auth,
        status: 200 });
    });
    assert.ok(Array.isArray(checked));
  } finally {
    await station.close({ force: true }).catch(() => {});
    await server.stop();
  }
});
