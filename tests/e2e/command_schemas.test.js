// Every CALL that the command routes build, for a table of representative REST bodies (empty lists,
// optional members left out, the fullest forms), reaches strict 1.6 and 2.0.1 stations, which check
// it against the published JSON schemas before their handler sees it. A payload that the schema
// forbids is answered with a CALLERROR, so its row fails; every received payload is also checked
// here against the same schemas, and the table must cover every command route of the API document
// and every action the central system sends to a station of either version (the generated action
// table's actions with records that the central system sends).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { RPCClient, createRPCError, createValidator } from 'ocpp-rpc';

import { api, login, startCommandServer } from './lib/commands.js';
import { serverRunsNothing, sql } from './lib/session.js';

const skipReason = serverRunsNothing();
const require = createRequire(import.meta.url);
const generator = fileURLToPath(new URL('../../tools/gen_ocpp_messages.py', import.meta.url));
const validators = {
  'ocpp1.6': createValidator('ocpp1.6', require('ocpp-rpc/lib/schemas/ocpp1_6.json')),
  'ocpp2.0.1': createValidator('ocpp2.0.1', require('ocpp-rpc/lib/schemas/ocpp2_0_1.json')),
};

// The schema's verdict on a CALL payload: null when valid, else the validator's message.
function schemaError(protocol, action, payload) {
  try {
    validators[protocol].validate(`urn:${action}.req`, payload);
    return null;
  } catch (error) {
    return `${error.rpcErrorCode}: ${error.message}`;
  }
}

const CP16 = 'CP-SCH-16';
const CP201 = 'CP-SCH-201';
const later = () => new Date(Date.now() + 3600 * 1000).toISOString();

// Schema-valid answers; the list answers echo what was asked.
const bothAnswers = {
  Reset: { status: 'Accepted' },
  UnlockConnector: { status: 'Unlocked' },
  ChangeAvailability: { status: 'Accepted' },
  TriggerMessage: { status: 'Accepted' },
  ClearCache: { status: 'Accepted' },
  DataTransfer: { status: 'Accepted' },
  SetChargingProfile: { status: 'Accepted' },
  ClearChargingProfile: { status: 'Accepted' },
  GetCompositeSchedule: { status: 'Rejected' },
  SendLocalList: { status: 'Accepted' },
  ReserveNow: { status: 'Accepted' },
  CancelReservation: { status: 'Accepted' },
};
const answers16 = {
  ...bothAnswers,
  RemoteStartTransaction: { status: 'Accepted' },
  RemoteStopTransaction: { status: 'Rejected' },
  GetConfiguration: { configurationKey: [], unknownKey: [] },
  ChangeConfiguration: { status: 'Accepted' },
  UpdateFirmware: {},
  GetDiagnostics: {},
  GetLocalListVersion: { listVersion: 1 },
};
const answers201 = {
  ...bothAnswers,
  RequestStartTransaction: { status: 'Accepted' },
  RequestStopTransaction: { status: 'Rejected' },
  GetTransactionStatus: { messagesInQueue: false },
  GetVariables: (p) => ({ getVariableResult: p.getVariableData.map(({ component, variable }) => ({
    attributeStatus: 'Accepted', component, variable })) }),
  SetVariables: (p) => ({ setVariableResult: p.setVariableData.map(({ component, variable }) => ({
    attributeStatus: 'Accepted', component, variable })) }),
  GetBaseReport: { status: 'Accepted' },
  SetVariableMonitoring: (p) => ({ setMonitoringResult: p.setMonitoringData.map(({ component, variable, type, severity }) => ({
    status: 'Accepted', type, severity, component, variable })) }),
  SetMonitoringBase: { status: 'Accepted' },
  ClearVariableMonitoring: (p) => ({ clearMonitoringResult: p.id.map((id) => ({ id, status: 'Accepted' })) }),
  GetChargingProfiles: { status: 'NoProfiles' },
  UpdateFirmware: { status: 'Accepted' },
  GetLog: { status: 'Accepted' },
  GetLocalListVersion: { versionNumber: 1 },
};

// A strict station that answers every command from `answers` and keeps what it received, and
// every strict-mode refusal (of a CALL it received or of an answer it was to send).
function answeringStation(server, identity, protocol, answers) {
  const client = new RPCClient({ endpoint: server.wsUrl, identity, protocols: [protocol], strictMode: true });
  const station = { client, protocol, calls: [], refusals: [] };
  client.on('strictValidationFailure', ({ method, error, outbound }) => {
    station.refusals.push(`${outbound ? 'answer to' : 'CALL'} ${method}: ${error.message}`);
  });
  client.handle(({ method, params }) => {
    station.calls.push({ action: method, payload: params });
    const answer = answers[method];
    if (answer === undefined) throw createRPCError('NotImplemented', `no answer for ${method}`);
    return typeof answer === 'function' ? answer(params) : answer;
  });
  return station;
}

const profile16 = {
  chargingProfileId: 1, stackLevel: 0, chargingProfilePurpose: 'TxDefaultProfile', chargingProfileKind: 'Absolute',
  chargingSchedule: { chargingRateUnit: 'W', chargingSchedulePeriod: [{ startPeriod: 0, limit: 11000 }] },
};
const profile201 = {
  id: 3, stackLevel: 0, chargingProfilePurpose: 'TxDefaultProfile', chargingProfileKind: 'Absolute',
  chargingSchedule: [{ id: 1, chargingRateUnit: 'W', chargingSchedulePeriod: [{ startPeriod: 0, limit: 11000 }] }],
};
const entries = [
  { id_tag: 'A', status: 'Blocked', expiry_date: '2030-01-01T12:00:00+05:00', parent_id_tag: 'P' },
  { id_tag: 'B' },
  { id_tag: 'C', status: 'Accepted', expiry_date: 'unreadable' },
];

// Rows of both versions; `only` names the one version a route serves.
function rows(cp, version, state) {
  const at = (p) => `/api/v1/charge-points/${cp}/${p}`;
  const all = [
    { name: 'remote start, tag only', path: at('remote-start'), body: { id_tag: 'T-1' } },
    { name: 'remote start with every member', path: at('remote-start'),
      body: { id_tag: 'T-1', connector_id: 1, limit_type: 'energy', limit_value: 5, external_order_id: 'O-1' } },
    { name: 'remote stop', path: at('remote-stop'), body: () => ({ transaction_id: state.transactionId }) },
    { name: 'hard reset', path: at('reset'), body: { type: 'Hard' } },
    { name: 'soft reset', path: at('reset'), body: { type: 'soft' } },
    { name: 'unlock', path: at('unlock-connector'), body: { connector_id: 1 } },
    { name: 'whole station inoperative', path: at('change-availability'), body: { connector_id: 0, type: 'Inoperative' } },
    { name: 'one connector operative', path: at('change-availability'), body: { connector_id: 2, type: 'operative' } },
    { name: 'trigger without connector', path: at('trigger-message'), body: { message: 'Heartbeat' } },
    { name: 'trigger with connector', path: at('trigger-message'), body: { message: 'StatusNotification', connector_id: 1 } },
    { name: 'trigger diagnostics', path: at('trigger-message'), body: { message: 'DiagnosticsStatusNotification' } },
    { name: 'clear cache', path: at('clear-cache') },
    { name: 'data transfer, vendor only', path: at('data-transfer'), body: { vendor_id: 'V' } },
    { name: 'data transfer with every member', path: at('data-transfer'),
      body: { vendor_id: 'V', message_id: 'M', data: '{"a":[1]}' } },
    { name: 'transaction status of any transaction', only: '2.0.1', path: at('transaction-status'), body: {} },
    { name: 'transaction status of one', only: '2.0.1', path: at('transaction-status'), body: { transaction_id: 'SCH-TX' } },
    { name: 'all configuration keys', only: '1.6', method: 'GET', path: at('configuration') },
    { name: 'chosen configuration keys', only: '1.6', method: 'GET', path: at('configuration?keys=HeartbeatInterval,Foo') },
    { name: 'change configuration', only: '1.6', method: 'PUT', path: at('configuration'),
      body: { key: 'HeartbeatInterval', value: '60' } },
    { name: 'get variables', only: '2.0.1', path: at('variables/get'),
      body: { variables: [{ component: 'OCPPCommCtrlr', variable: 'HeartbeatInterval' }] } },
    { name: 'set variables', only: '2.0.1', path: at('variables/set'),
      body: { variables: [{ component: 'OCPPCommCtrlr', variable: 'HeartbeatInterval', value: '60' }] } },
    { name: 'base report', only: '2.0.1', path: at('report'), body: { report_base: 'ConfigurationInventory' } },
    { name: 'monitors, optional members left out', only: '2.0.1', path: at('monitoring/set'),
      body: { monitors: [{ component: 'EVSE', variable: 'Power', monitor_type: 'Delta', value: 0.5, severity: 3 }] } },
    { name: 'monitors with every member', only: '2.0.1', path: at('monitoring/set'),
      body: { monitors: [{ component: 'EVSE', variable: 'Power', monitor_type: 'Periodic', value: 60, severity: 9,
        transaction: false, id: 4 }] } },
    { name: 'monitoring base', only: '2.0.1', path: at('monitoring/base'), body: { monitoring_base: 'HardWiredOnly' } },
    { name: 'clear monitors', only: '2.0.1', path: at('monitoring/clear'), body: { ids: [4, 5] } },
    { name: 'set profile', path: at('charging-profile/set'),
      body: { evse_id: 1, charging_profile: version === '1.6' ? profile16 : profile201 } },
    { name: 'clear every profile', path: at('charging-profile/clear'), body: {} },
    { name: 'clear by id only', path: at('charging-profile/clear'), body: { charging_profile_id: 3 } },
    { name: 'clear by stack level only', path: at('charging-profile/clear'), body: { stack_level: 1 } },
    { name: 'clear by every criterion', path: at('charging-profile/clear'),
      body: { charging_profile_id: 3, evse_id: 1, charging_profile_purpose: 'TxProfile', stack_level: 0 } },
    { name: 'profiles request without criteria', only: '2.0.1', path: at('charging-profiles/request'), body: { request_id: 1 } },
    { name: 'profiles request with an empty id list', only: '2.0.1', path: at('charging-profiles/request'),
      body: { request_id: 2, profile_ids: [] } },
    { name: 'profiles request with every criterion', only: '2.0.1', path: at('charging-profiles/request'),
      body: { request_id: 3, evse_id: 1, purpose: 'ChargePointMaxProfile', stack_level: 0, profile_ids: [3] } },
    { name: 'composite schedule, unit left out', path: at('composite-schedule'), body: { connector_id: 1, duration: 60 } },
    { name: 'composite schedule in amperes', path: at('composite-schedule'),
      body: { connector_id: 0, duration: 60, charging_rate_unit: 'A' } },
    { name: 'firmware, retries left out', path: at('firmware/update'),
      body: { location: 'https://fw.example/1.bin', retrieve_date: '2025-06-01T12:00:00+02:00' } },
    { name: 'firmware with retries', path: at('firmware/update'),
      body: { location: 'https://fw.example/1.bin', retrieve_date: '2025-06-01T12:00:00Z', retries: 2, retry_interval: 30 } },
    { name: 'diagnostics, location only', path: at('diagnostics'), body: { location: 'ftp://logs.example' } },
    { name: 'diagnostics with every member', path: at('diagnostics'),
      body: { location: 'ftp://logs.example', retries: 1, retry_interval: 10, start_time: '2025-06-01T08:00:00+02:00',
        stop_time: '2025-06-01T09:00:00Z', log_type: 'SecurityLog' } },
    { name: 'full local list with entries', path: at('local-list'),
      body: { list_version: 2, update_type: 'Full', local_authorization_list: entries } },
    { name: 'full local list, empty: clears the list', path: at('local-list'),
      body: { list_version: 3, update_type: 'Full', local_authorization_list: [] } },
    { name: 'full local list, list left out', path: at('local-list'), body: { list_version: 4, update_type: 'Full' } },
    { name: 'differential local list, empty', path: at('local-list'),
      body: { list_version: 5, update_type: 'Differential', local_authorization_list: [] } },
    { name: 'differential local list with entries', path: at('local-list'),
      body: { list_version: 6, update_type: 'Differential', local_authorization_list: entries.slice(1) } },
    { name: 'local list version', method: 'GET', path: at('local-list-version') },
    { name: 'reservation of a connector', path: '/api/v1/reservations',
      body: () => ({ charge_point_id: cp, connector_id: 1, id_tag: 'R-1', expiry_date: later() }),
      keep: (json) => { state.reservationId = json.data.reservation_id; } },
    { name: 'reservation of the whole station with a parent tag', path: '/api/v1/reservations',
      body: () => ({ charge_point_id: cp, connector_id: 0, id_tag: 'R-2', parent_id_tag: 'P', expiry_date: later() }) },
    { name: 'cancel a reservation', method: 'DELETE', path: () => `/api/v1/reservations/${state.reservationId}` },
  ];
  return all.filter((row) => !row.only || row.only === version);
}

// The route of a REST call as the API document names it.
function routeOf(method, path) {
  const bare = path.split('?')[0]
    .replace(/^\/api\/v1\/charge-points\/[^/]+\//, '/api/v1/charge-points/{charge_point_id}/')
    .replace(/^\/api\/v1\/reservations\/\d+$/, '/api/v1/reservations/{reservation_id}');
  return `${method} ${bare}`;
}

// Routes of the command and reservation groups that send nothing to a station.
const readOnlyRoutes = new Set([
  'GET /api/v1/charge-points/{charge_point_id}/charging-profiles',
  'GET /api/v1/charge-points/{charge_point_id}/report',
  'GET /api/v1/reservations',
  'GET /api/v1/reservations/{reservation_id}',
]);
// Routes that a version does not serve (they answer without sending).
const notServed = {
  '1.6': ['variables/get', 'variables/set', 'report', 'monitoring/set', 'monitoring/base', 'monitoring/clear',
    'charging-profiles/request', 'transaction-status'].map((p) => `POST /api/v1/charge-points/{charge_point_id}/${p}`),
  '2.0.1': ['GET', 'PUT'].map((m) => `${m} /api/v1/charge-points/{charge_point_id}/configuration`),
};

test('the schemas the stations check refuse the forms this test is to catch', () => {
  const v201 = 'ocpp2.0.1';
  assert.match(schemaError(v201, 'SendLocalList', { versionNumber: 1, updateType: 'Full', localAuthorizationList: [] }),
    /^OccurenceConstraintViolation: /);
  assert.equal(schemaError(v201, 'SendLocalList', { versionNumber: 1, updateType: 'Full' }), null);
  assert.match(schemaError(v201, 'GetVariables', { getVariableData: [] }), /^OccurenceConstraintViolation: /);
  assert.match(schemaError(v201, 'ClearCache', { extra: 1 }), /^PropertyConstraintViolation: /);
  assert.match(schemaError('ocpp1.6', 'RemoteStartTransaction', { idTag: 'x'.repeat(21) }), /^FormatViolation: /);
});

test('every command route sends schema-valid CALLs to strict 1.6 and 2.0.1 stations',
  { skip: skipReason ?? false, timeout: 120000 }, async () => {
    const server = await startCommandServer();
    const s16 = answeringStation(server, CP16, 'ocpp1.6', answers16);
    const s201 = answeringStation(server, CP201, 'ocpp2.0.1', answers201);
    try {
      await s16.client.connect();
      await s16.client.call('BootNotification', { chargePointVendor: 'Volt', chargePointModel: 'SCH-16' });
      await s201.client.connect();
      await s201.client.call('BootNotification', { reason: 'PowerUp', chargingStation: { vendorName: 'Volt', model: 'SCH-201' } });
      // A running session of each station, for the remote stops.
      await s16.client.call('StartTransaction', { connectorId: 1, idTag: 'T-16', meterStart: 0, timestamp: new Date().toISOString() });
      await s201.client.call('TransactionEvent', { eventType: 'Started', timestamp: new Date().toISOString(),
        triggerReason: 'CablePluggedIn', seqNo: 0, transactionInfo: { transactionId: 'SCH-TX' }, evse: { id: 1, connectorId: 1 } });
      const token = await login(server);

      // The command and reservation routes of the API document, and the actions of each version
      // that the central system sends (DataTransfer goes both ways).
      const doc = await (await fetch(`${server.apiUrl}/api-doc/openapi.json`)).json();
      const sending = [];
      for (const [path, item] of Object.entries(doc.paths)) {
        for (const [method, op] of Object.entries(item)) {
          if (op.tags?.includes('Commands') || op.tags?.includes('Reservations')) sending.push(`${method.toUpperCase()} ${path}`);
        }
      }
      assert.ok(sending.includes('POST /api/v1/charge-points/{charge_point_id}/reset'));
      assert.ok(sending.includes('DELETE /api/v1/reservations/{reservation_id}'));
      const actionTable = JSON.parse(execFileSync('python3', [generator, '--list'], { encoding: 'utf8' }));
      const sentActions = (version) => actionTable[version]
        .filter((a) => a.records && a.sender !== 'station').map((a) => a.action);
      const actionsOf = { '1.6': sentActions('v16'), '2.0.1': sentActions('v201') };
      assert.ok(actionsOf['1.6'].includes('RemoteStartTransaction') && actionsOf['2.0.1'].includes('GetLog'));
      const routes = sending.filter((route) => !readOnlyRoutes.has(route));

      for (const [version, station, cp] of [['1.6', s16, CP16], ['2.0.1', s201, CP201]]) {
        const state = {
          transactionId: Number(sql(server.dbPath, `SELECT id FROM transactions WHERE charge_point_id = '${cp}'`)),
        };
        const covered = new Set();
        const sent = new Set();
        for (const row of rows(cp, version, state)) {
          const name = `${version} ${row.name}`;
          const method = row.method ?? 'POST';
          const path = typeof row.path === 'function' ? row.path() : row.path;
          const body = typeof row.body === 'function' ? row.body() : row.body;
          station.calls.length = 0;
          station.refusals.length = 0;
          const r = await api(server, token, method, path, body);
          assert.deepEqual(station.refusals, [], `${name}: refused by the strict station`);
          assert.equal(r.status, 200, `${name}: ${r.text}`);
          assert.equal(r.json.success, true, `${name}: ${r.text}`);
          assert.equal(station.calls.length, 1, `${name}: CALLs received ${JSON.stringify(station.calls)}`);
          const [{ action, payload }] = station.calls;
          assert.equal(schemaError(station.protocol, action, payload), null, `${name}: ${action} ${JSON.stringify(payload)}`);
          row.keep?.(r.json);
          covered.add(routeOf(method, path));
          sent.add(action);
        }
        const missing = routes.filter((route) => !covered.has(route) && !notServed[version].includes(route));
        assert.deepEqual(missing, [], `${version}: command routes without a row`);
        const unsent = actionsOf[version].filter((action) => !sent.has(action));
        assert.deepEqual(unsent, [], `${version}: actions the central system sends without a row`);
      }
    } finally {
      await s16.client.close({ force: true }).catch(() => {});
      await s201.client.close({ force: true }).catch(() => {});
      await server.stop();
    }
  });

// The lists a request must not send empty are refused before anything goes out.
test('a 2.0.1 request whose list would be empty is not sent', { skip: skipReason ?? false, timeout: 60000 }, async () => {
  const server = await startCommandServer();
  const station = answeringStation(server, CP201, 'ocpp2.0.1', answers201);
  try {
    await station.client.connect();
    await station.client.call('BootNotification', { reason: 'PowerUp', chargingStation: { vendorName: 'Volt', model: 'SCH-201' } });
    const token = await login(server);
    const at = (p) => `/api/v1/charge-points/${CP201}/${p}`;
    const cases = [
      ['variables/get', { variables: [] }, 'Failed to send: GetVariables needs at least one variable'],
      ['variables/set', { variables: [] }, 'Failed to send: SetVariables needs at least one variable'],
      ['monitoring/set', { monitors: [] }, 'Failed to send: SetVariableMonitoring needs at least one monitor'],
      ['monitoring/clear', { ids: [] }, 'Failed to send: ClearVariableMonitoring needs at least one monitor id'],
    ];
    for (const [path, body, error] of cases) {
      const r = await api(server, token, 'POST', at(path), body);
      assert.equal(r.status, 500, `${path}: ${r.text}`);
      assert.deepEqual(r.json, { success: false, data: null, error }, path);
    }
    assert.deepEqual(station.calls, []);
    assert.deepEqual(station.refusals, []);
  } finally {
    await station.client.close({ force: true }).catch(() => {});
    await server.stop();
  }
});
