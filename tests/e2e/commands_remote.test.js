// Remote control of strict 1.6 and 2.0.1 stations over REST: a table of command -> exact CALL
// payload -> station answer -> REST answer per version, then a remote stop followed through to
// its events, its stored row and its bill.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  api, eventFeed, login, metricValue, ok, recordingStation, runRow, silence, startCommandServer, userToken,
} from './lib/commands.js';
import { serverRunsNothing, sql } from './lib/session.js';

const skipReason = serverRunsNothing();
const CP16 = 'CP-CMD-16';
const CP201 = 'CP-CMD-201';
const path16 = (p) => `/api/v1/charge-points/${CP16}/${p}`;
const path201 = (p) => `/api/v1/charge-points/${CP201}/${p}`;

async function boot16(station) {
  await station.client.connect();
  await station.client.call('BootNotification', { chargePointVendor: 'Volt', chargePointModel: 'CMD-16' });
}

async function boot201(station) {
  await station.client.connect();
  await station.client.call('BootNotification', {
    reason: 'PowerUp', chargingStation: { vendorName: 'Volt', model: 'CMD-201' },
  });
}

const rows16 = [
  { name: 'clear cache accepted', path: path16('clear-cache'), action: 'ClearCache', reply: { status: 'Accepted' },
    sent: {}, status: 200, answer: ok({ status: 'Accepted', message: 'Authorization cache cleared' }) },
  { name: 'clear cache rejected', path: path16('clear-cache'), action: 'ClearCache', reply: { status: 'Rejected' },
    sent: {}, status: 200, answer: ok({ status: 'Rejected', message: 'Authorization cache cleared' }) },
  { name: 'clear cache CALLERROR', path: path16('clear-cache'), action: 'ClearCache',
    reply: { error: ['NotSupported', 'no cache here'] }, sent: {}, status: 500,
    answer: { success: false, data: null, error: 'CallError NotSupported: no cache here' } },
  { name: 'clear cache silence', path: path16('clear-cache'), action: 'ClearCache', reply: silence, sent: {},
    status: 500, answer: { success: false, data: null, error: 'Response timeout' } },
  { name: 'remote start with the tag only', path: path16('remote-start'), body: { id_tag: 'TAG-1' },
    action: 'RemoteStartTransaction', reply: { status: 'Accepted' }, sent: { idTag: 'TAG-1' }, status: 200,
    answer: ok({ status: 'Accepted', message: 'Remote start accepted' }) },
  { name: 'remote start rejected', path: path16('remote-start'),
    body: { id_tag: 'TAG-1', connector_id: 2, limit_type: 'soc', limit_value: 80 },
    action: 'RemoteStartTransaction', reply: { status: 'Rejected' }, sent: { connectorId: 2, idTag: 'TAG-1' },
    status: 200, answer: ok({ status: 'Rejected', message: 'Remote start rejected by charge point' }) },
  { name: 'remote start with an unknown limit kind', path: path16('remote-start'),
    body: { id_tag: 'TAG-1', limit_type: 'SOC', limit_value: 80 }, status: 400,
    error: "limit_type must be 'energy', 'amount' or 'soc'" },
  { name: 'remote start with a value but no kind', path: path16('remote-start'),
    body: { id_tag: 'TAG-1', limit_value: 80 }, status: 400, error: 'limit_type and limit_value must be given together' },
  { name: 'remote start without id_tag', path: path16('remote-start'), body: { connector_id: 1 }, status: 422,
    text: /^Failed to deserialize the JSON body into the target type: .*missing field `id_tag`/ },
  { name: 'remote start with a negative connector', path: path16('remote-start'),
    body: { id_tag: 'T', connector_id: -1 }, status: 422, text: /connector_id/ },
  { name: 'remote stop rejected', path: path16('remote-stop'), body: { transaction_id: 4242 },
    action: 'RemoteStopTransaction', reply: { status: 'Rejected' }, sent: { transactionId: 4242 }, status: 200,
    answer: ok({ status: 'Rejected', message: 'Remote stop rejected by charge point' }) },
  { name: 'remote stop of a quoted id', path: path16('remote-stop'), body: { transaction_id: '42' }, status: 422 },
  { name: 'hard reset in capitals', path: path16('reset'), body: { type: 'HARD' }, action: 'Reset',
    reply: { status: 'Accepted' }, sent: { type: 'Hard' }, status: 200,
    answer: ok({ status: 'Accepted', message: 'Reset accepted' }) },
  { name: 'soft reset rejected', path: path16('reset'), body: { type: 'soft' }, action: 'Reset',
    reply: { status: 'Rejected' }, sent: { type: 'Soft' }, status: 200,
    answer: ok({ status: 'Rejected', message: 'Reset rejected by charge point' }) },
  { name: 'reset of an unknown kind', path: path16('reset'), body: { type: 'hard ' }, status: 400,
    error: 'Unknown reset type: hard ' },
  { name: 'reset body without type', path: path16('reset'), body: { reset_type: 'Hard' }, status: 422 },
  { name: 'unlock not supported', path: path16('unlock-connector'), body: { connector_id: 2 },
    action: 'UnlockConnector', reply: { status: 'NotSupported' }, sent: { connectorId: 2 }, status: 200,
    answer: ok({ status: 'NotSupported', message: 'Unlock failed' }) },
  { name: 'unlock done', path: path16('unlock-connector'), body: [1], action: 'UnlockConnector',
    reply: { status: 'Unlocked' }, sent: { connectorId: 1 }, status: 200,
    answer: ok({ status: 'Unlocked', message: 'Connector unlocked' }) },
  { name: 'unlock beyond the wire range', path: path16('unlock-connector'), body: { connector_id: 4294967295 },
    status: 400, error: 'connector_id must not exceed 2147483647' },
  { name: 'whole station inoperative', path: path16('change-availability'),
    body: { connector_id: 0, type: 'INOPERATIVE' }, action: 'ChangeAvailability', reply: { status: 'Accepted' },
    sent: { connectorId: 0, type: 'Inoperative' }, status: 200,
    answer: ok({ status: 'Accepted', message: 'Availability changed' }) },
  { name: 'availability scheduled', path: path16('change-availability'), body: { connector_id: 1, type: 'operative' },
    action: 'ChangeAvailability', reply: { status: 'Scheduled' }, sent: { connectorId: 1, type: 'Operative' },
    status: 200, answer: ok({ status: 'Scheduled', message: 'Availability change scheduled' }) },
  { name: 'availability of an unknown kind', path: path16('change-availability'),
    body: { connector_id: 1, type: 'unavailable' }, status: 400, error: 'Unknown availability type: unavailable' },
  { name: 'trigger heartbeat', path: path16('trigger-message'), body: { message: 'Heartbeat' },
    action: 'TriggerMessage', reply: { status: 'Accepted' }, sent: { requestedMessage: 'Heartbeat' }, status: 200,
    answer: ok({ status: 'Accepted', message: 'Trigger message accepted' }) },
  { name: 'trigger not implemented', path: path16('trigger-message'),
    body: { message: 'statusnotification', connector_id: 2 }, action: 'TriggerMessage',
    reply: { status: 'NotImplemented' }, sent: { requestedMessage: 'StatusNotification', connectorId: 2 },
    status: 200, answer: ok({ status: 'NotImplemented', message: 'Not implemented by charge point' }) },
  { name: 'trigger rejected', path: path16('trigger-message'), body: { message: 'METERVALUES' },
    action: 'TriggerMessage', reply: { status: 'Rejected' }, sent: { requestedMessage: 'MeterValues' },
    status: 200, answer: ok({ status: 'Rejected', message: 'Trigger message rejected' }) },
  { name: 'trigger of an unknown message', path: path16('trigger-message'), body: { message: 'TransactionEvent' },
    status: 400, error: 'Unknown message trigger: TransactionEvent' },
  { name: 'data transfer with the vendor only', path: path16('data-transfer'),
    body: { vendor_id: 'com.volt', message_id: null }, action: 'DataTransfer',
    reply: { status: 'Accepted', data: 'xyz' }, sent: { vendorId: 'com.volt' }, status: 200,
    answer: ok({ status: 'Accepted', data: 'xyz' }) },
  { name: 'data transfer of JSON text', path: path16('data-transfer'),
    body: { vendor_id: '', message_id: 'm', data: '{"a":1}' }, action: 'DataTransfer',
    reply: { status: 'UnknownVendorId' }, sent: { vendorId: '', messageId: 'm', data: '{"a":1}' }, status: 200,
    answer: ok({ status: 'UnknownVendorId' }) },
  { name: 'data transfer of an object', path: path16('data-transfer'), body: { vendor_id: 'v', data: { a: 1 } },
    status: 422 },
  { name: 'transaction status is 2.0.1 only', path: path16('transaction-status'), body: {}, status: 500,
    answer: { success: false, data: null,
      error: 'Unsupported version: GetTransactionStatus is not supported for OCPP 1.6' } },
  { name: 'a station that is not connected', path: '/api/v1/charge-points/NOPE/reset', body: { type: 'Hard' },
    status: 404, answer: { success: false, data: null, error: "Charge point 'NOPE' is not connected" } },
  { name: 'a malformed body before the missing station', path: '/api/v1/charge-points/NOPE/reset',
    options: { rawBody: '{"type":' }, status: 400, text: /^Failed to parse the request body as JSON: / },
  { name: 'a body that is not JSON by type', path: '/api/v1/charge-points/NOPE/remote-start',
    options: { rawBody: '{"id_tag":"x"}', contentType: 'text/plain' }, status: 415,
    text: /^Expected request with `Content-Type: application\/json`$/ },
];

const rows201 = [
  { name: 'clear cache', path: path201('clear-cache'), action: 'ClearCache', reply: { status: 'Accepted' }, sent: {},
    status: 200, answer: ok({ status: 'Accepted', message: 'Authorization cache cleared' }) },
  { name: 'remote start on EVSE 2', path: path201('remote-start'), body: { id_tag: 'TAG-2', connector_id: 2 },
    action: 'RequestStartTransaction', reply: { status: 'Accepted' },
    sent: { evseId: 2, remoteStartId: 1, idToken: { idToken: 'TAG-2', type: 'Central' } }, status: 200,
    answer: ok({ status: 'Accepted', message: 'Remote start accepted' }) },
  { name: 'remote start again: the same remote start id', path: path201('remote-start'), body: { id_tag: 'TAG-2' },
    action: 'RequestStartTransaction', reply: { status: 'Rejected' },
    sent: { remoteStartId: 1, idToken: { idToken: 'TAG-2', type: 'Central' } }, status: 200,
    answer: ok({ status: 'Rejected', message: 'Remote start rejected by charge point' }) },
  { name: 'remote stop of an unknown transaction', path: path201('remote-stop'), body: { transaction_id: -7 },
    action: 'RequestStopTransaction', reply: { status: 'Rejected' }, sent: { transactionId: '-7' }, status: 200,
    answer: ok({ status: 'Rejected', message: 'Remote stop rejected by charge point' }) },
  { name: 'hard reset is immediate', path: path201('reset'), body: { type: 'Hard' }, action: 'Reset',
    reply: { status: 'Scheduled' }, sent: { type: 'Immediate' }, status: 200,
    answer: ok({ status: 'Scheduled', message: 'Reset rejected by charge point' }) },
  { name: 'soft reset on idle', path: path201('reset'), body: { type: 'Soft' }, action: 'Reset',
    reply: { status: 'Accepted' }, sent: { type: 'OnIdle' }, status: 200,
    answer: ok({ status: 'Accepted', message: 'Reset accepted' }) },
  { name: 'unlock EVSE 2', path: path201('unlock-connector'), body: { connector_id: 2 }, action: 'UnlockConnector',
    reply: { status: 'UnknownConnector' }, sent: { evseId: 2, connectorId: 1 }, status: 200,
    answer: ok({ status: 'UnknownConnector', message: 'Unlock failed' }) },
  { name: 'whole station operative', path: path201('change-availability'), body: { connector_id: 0, type: 'Operative' },
    action: 'ChangeAvailability', reply: { status: 'Accepted' }, sent: { operationalStatus: 'Operative' },
    status: 200, answer: ok({ status: 'Accepted', message: 'Availability changed' }) },
  { name: 'EVSE 3 inoperative', path: path201('change-availability'), body: { connector_id: 3, type: 'inoperative' },
    action: 'ChangeAvailability', reply: { status: 'Rejected' },
    sent: { operationalStatus: 'Inoperative', evse: { id: 3 } }, status: 200,
    answer: ok({ status: 'Rejected', message: 'Availability change rejected' }) },
  { name: 'diagnostics trigger is the log trigger', path: path201('trigger-message'),
    body: { message: 'DiagnosticsStatusNotification', connector_id: 1 }, action: 'TriggerMessage',
    reply: { status: 'Accepted' }, sent: { requestedMessage: 'LogStatusNotification', evse: { id: 1 } },
    status: 200, answer: ok({ status: 'Accepted', message: 'Trigger message accepted' }) },
  { name: 'status notification trigger without EVSE', path: path201('trigger-message'),
    body: { message: 'StatusNotification' }, action: 'TriggerMessage', reply: { status: 'Rejected' },
    sent: { requestedMessage: 'StatusNotification' }, status: 200,
    answer: ok({ status: 'Rejected', message: 'Trigger message rejected' }) },
  { name: 'data transfer passes JSON data through', path: path201('data-transfer'),
    body: { vendor_id: 'com.volt', data: '{"a":1}' }, action: 'DataTransfer',
    reply: { status: 'Accepted', data: { x: [1, 'two'] } }, sent: { vendorId: 'com.volt', data: '{"a":1}' },
    status: 200, answer: ok({ status: 'Accepted', data: { x: [1, 'two'] } }) },
  { name: 'data transfer silence', path: path201('data-transfer'), body: ['v', null, null], action: 'DataTransfer',
    reply: silence, sent: { vendorId: 'v' }, status: 500, error: 'Response timeout' },
  { name: 'transaction status of a named transaction', path: path201('transaction-status'),
    body: { transaction_id: 'T-1' }, action: 'GetTransactionStatus', reply: { messagesInQueue: false },
    sent: { transactionId: 'T-1' }, status: 200, answer: ok({ messages_in_queue: false }) },
  { name: 'transaction status of any transaction', path: path201('transaction-status'),
    body: { transaction_id: null }, action: 'GetTransactionStatus',
    reply: { ongoingIndicator: true, messagesInQueue: true }, sent: {}, status: 200,
    answer: ok({ ongoing_indicator: true, messages_in_queue: true }) },
  { name: 'transaction status CALLERROR', path: path201('transaction-status'), body: {},
    action: 'GetTransactionStatus', reply: { error: ['InternalError', 'busy'] }, sent: {}, status: 500,
    error: 'CallError InternalError: busy' },
];

test('remote control commands, table by version', { skip: skipReason ?? false, timeout: 90000 }, async () => {
  const server = await startCommandServer();
  const s16 = recordingStation(server, CP16, 'ocpp1.6');
  const s201 = recordingStation(server, CP201, 'ocpp2.0.1');
  try {
    await boot16(s16);
    await boot201(s201);
    const token = await login(server);
    for (const row of rows16) await runRow(server, token, s16, row);
    for (const row of rows201) await runRow(server, token, s201, row);

    // Every dispatched command was timed, also the refusals and the silence.
    assert.equal(await metricValue(server, 'ocpp_commands_total', 'clear_cache'), 5);
    assert.equal(await metricValue(server, 'ocpp_commands_total', 'get_transaction_status'), 4);
    assert.equal(await metricValue(server, 'ocpp_commands_total', 'reset'), 4);

    // Viewers only read; operators command.
    const viewer = await userToken(server, token, 'viewer');
    await runRow(server, viewer, s16, { name: 'viewer reset', path: path16('reset'), body: { type: 'Hard' },
      status: 403 });
    const operator = await userToken(server, token, 'operator');
    await runRow(server, operator, s16, { name: 'operator clear cache', path: path16('clear-cache'),
      action: 'ClearCache', reply: { status: 'Accepted' }, sent: {}, status: 200 });
    await runRow(server, null, s16, { name: 'no token', path: path16('clear-cache'), status: 401 });
  } finally {
    await s16.client.close({ force: true }).catch(() => {});
    await s201.client.close({ force: true }).catch(() => {});
    await server.stop();
  }
});

test('an accepted remote start arms its limit for the next start on the connector', { skip: skipReason ?? false,
  timeout: 60000 }, async () => {
  const server = await startCommandServer();
  const station = recordingStation(server, CP16, 'ocpp1.6');
  try {
    await boot16(station);
    const token = await login(server);
    // The station starts the session as soon as it has accepted.
    station.replies.RemoteStartTransaction = (params) => {
      setImmediate(() => {
        station.started = station.client.call('StartTransaction', {
          connectorId: 1, idTag: params.idTag, meterStart: 100, timestamp: new Date().toISOString(),
        });
      });
      return { status: 'Accepted' };
    };
    const r = await api(server, token, 'POST', path16('remote-start'),
      { id_tag: 'TAG-L', limit_type: 'energy', limit_value: 10, external_order_id: 'ORD-1' });
    assert.deepEqual(r.json, ok({ status: 'Accepted', message: 'Remote start accepted' }));
    const started = await station.started;
    assert.equal(started.idTagInfo.status, 'Accepted');
    assert.equal(sql(server.dbPath, `SELECT limit_type, limit_value, external_order_id FROM transactions WHERE id = ${started.transactionId}`),
      'energy|10.0|ORD-1');
    await server.waitForOutput(/Set pending charging limit for CP-CMD-16:1 - energy = 10\b/);

    // A refused remote start leaves no limit behind for a later session.
    station.replies.RemoteStartTransaction = { status: 'Rejected' };
    await api(server, token, 'POST', path16('remote-start'),
      { id_tag: 'TAG-L', connector_id: 2, limit_type: 'soc', limit_value: 80 });
    const later = await station.client.call('StartTransaction', {
      connectorId: 2, idTag: 'TAG-L', meterStart: 0, timestamp: new Date().toISOString(),
    });
    assert.equal(sql(server.dbPath, `SELECT coalesce(limit_type, 'none') FROM transactions WHERE id = ${later.transactionId}`), 'none');
  } finally {
    await station.client.close({ force: true }).catch(() => {});
    await server.stop();
  }
});

test('an accepted 1.6 remote stop closes, bills and announces the session once', { skip: skipReason ?? false,
  timeout: 60000 }, async () => {
  const server = await startCommandServer();
  const station = recordingStation(server, CP16, 'ocpp1.6');
  const other = recordingStation(server, 'CP-CMD-OTHER', 'ocpp1.6');
  let feed;
  try {
    await boot16(station);
    await other.client.connect();
    await other.client.call('BootNotification', { chargePointVendor: 'Volt', chargePointModel: 'X' });
    const token = await login(server);
    await station.client.call('StatusNotification', { connectorId: 1, errorCode: 'NoError', status: 'Available' });
    sql(server.dbPath, `UPDATE connectors SET price_per_kwh = 250 WHERE charge_point_id = '${CP16}' AND connector_id = 1`);
    const { transactionId } = await station.client.call('StartTransaction', {
      connectorId: 1, idTag: 'TAG-S', meterStart: 1000, timestamp: new Date().toISOString(),
    });
    await station.client.call('MeterValues', {
      connectorId: 1, transactionId,
      meterValue: [{ timestamp: new Date().toISOString(), sampledValue: [{ value: '5000', measurand: 'Energy.Active.Import.Register', unit: 'Wh' }] }],
    });
    feed = await eventFeed(server, token, ['transaction_billed', 'transaction_stopped']);

    // Another station's acceptance closes nothing of this one.
    other.replies.RemoteStopTransaction = { status: 'Accepted' };
    const foreign = await api(server, token, 'POST', '/api/v1/charge-points/CP-CMD-OTHER/remote-stop', { transaction_id: transactionId });
    assert.deepEqual(foreign.json, ok({ status: 'Accepted', message: 'Remote stop accepted' }));
    assert.equal(sql(server.dbPath, `SELECT status FROM transactions WHERE id = ${transactionId}`), 'Active');

    await runRow(server, token, station, { name: 'remote stop accepted', path: path16('remote-stop'),
      body: { transaction_id: transactionId }, action: 'RemoteStopTransaction', reply: { status: 'Accepted' },
      sent: { transactionId }, status: 200, answer: ok({ status: 'Accepted', message: 'Remote stop accepted' }) });

    const events = await feed.waitFor(2);
    assert.deepEqual(events.map((e) => e.type), ['TransactionBilled', 'TransactionStopped']);
    const [billed, stopped] = events.map((e) => e.data);
    assert.equal(billed.transaction_id, transactionId);
    assert.equal(billed.charge_point_id, CP16);
    assert.equal(billed.energy_kwh, 4);
    assert.equal(billed.total_cost, 10);
    assert.equal(billed.price_per_kwh, 2.5);
    assert.equal(billed.currency, 'UZS');
    assert.deepEqual({ ...stopped, timestamp: undefined }, {
      charge_point_id: CP16, transaction_id: transactionId, id_tag: 'TAG-S', meter_stop: 5000,
      energy_consumed_kwh: 4, total_cost: 10, currency: 'UZS', reason: 'RemoteStop', timestamp: undefined,
    });
    const billedRow = 'Completed|5000|RemoteStop|Calculated|1000|1000|UZS';
    const rowQuery = `SELECT status, meter_stop, stop_reason, billing_status, total_cost, energy_cost, currency FROM transactions WHERE id = ${transactionId}`;
    const countersQuery = `SELECT total_energy_wh, total_amount, total_transaction_count, shift_transaction_count FROM connectors WHERE charge_point_id = '${CP16}' AND connector_id = 1`;
    assert.equal(sql(server.dbPath, rowQuery), billedRow);
    assert.equal(sql(server.dbPath, countersQuery), '4000|1000|1|1');

    // The station's own stop brings its final reading: the session closed early is raised to it,
    // and only the difference is counted.
    assert.equal((await station.client.call('StopTransaction', {
      transactionId, meterStop: 7000, timestamp: new Date().toISOString(),
    })).idTagInfo?.status ?? 'Accepted', 'Accepted');
    const raised = await feed.waitFor(3);
    assert.equal(raised[2].type, 'TransactionBilled');
    assert.equal(raised[2].data.energy_kwh, 6);
    assert.equal(raised[2].data.total_cost, 15);
    const raisedRow = 'Completed|7000|RemoteStop|Calculated|1500|1500|UZS';
    assert.equal(sql(server.dbPath, rowQuery), raisedRow);
    assert.equal(sql(server.dbPath, countersQuery), '6000|1500|1|1');

    // A repeated stop and a second remote stop find it closed: nothing more is billed.
    assert.equal((await station.client.call('StopTransaction', {
      transactionId, meterStop: 7000, timestamp: new Date().toISOString(),
    })).idTagInfo?.status ?? 'Accepted', 'Accepted');
    const again = await api(server, token, 'POST', path16('remote-stop'), { transaction_id: transactionId });
    assert.deepEqual(again.json, ok({ status: 'Accepted', message: 'Remote stop accepted' }));
    await server.waitForOutput(new RegExp(`\\[${CP16}\\] Transaction ${transactionId} already stopped`));
    assert.equal(sql(server.dbPath, rowQuery), raisedRow);
    assert.equal(sql(server.dbPath, countersQuery), '6000|1500|1|1');
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(feed.events.length, 3);
  } finally {
    feed?.close();
    await station.client.close({ force: true }).catch(() => {});
    await other.client.close({ force: true }).catch(() => {});
    await server.stop();
  }
});

test('a 2.0.1 remote stop names the station\'s own transaction id', { skip: skipReason ?? false, timeout: 60000 },
  async () => {
    const server = await startCommandServer();
    const station = recordingStation(server, CP201, 'ocpp2.0.1');
    try {
      await boot201(station);
      const token = await login(server);
      const started = await station.client.call('TransactionEvent', {
        eventType: 'Started', timestamp: new Date().toISOString(), triggerReason: 'Authorized', seqNo: 0,
        transactionInfo: { transactionId: 'STATION-TX-9' }, evse: { id: 1, connectorId: 1 },
        idToken: { idToken: 'TAG-201', type: 'ISO14443' },
        meterValue: [{ timestamp: new Date().toISOString(), sampledValue: [{ value: 2000, measurand: 'Energy.Active.Import.Register' }] }],
      });
      assert.equal(started.idTokenInfo.status, 'Accepted');
      const id = Number(sql(server.dbPath, `SELECT id FROM transactions WHERE charge_point_id = '${CP201}'`));
      await runRow(server, token, station, { name: '2.0.1 remote stop', path: path201('remote-stop'),
        body: { transaction_id: id }, action: 'RequestStopTransaction', reply: { status: 'Accepted' },
        sent: { transactionId: 'STATION-TX-9' }, status: 200,
        answer: ok({ status: 'Accepted', message: 'Remote stop accepted' }) });
      assert.equal(sql(server.dbPath, `SELECT status, meter_stop, stop_reason FROM transactions WHERE id = ${id}`),
        'Completed|2000|RemoteStop');
    } finally {
      await station.client.close({ force: true }).catch(() => {});
      await server.stop();
    }
  });
