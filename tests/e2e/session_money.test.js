// What the operator does to a live session keeps its money, against the real headless server and
// strict stations (every frame both ways checked against the official JSON schemas): a forced stop
// is completed by the station's own final reading, once; a station or connector with an Active
// session is not deleted; a deleted station's socket is closed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { RPCClient } from 'ocpp-rpc';

import { api, login, ok, recordingStation, startCommandServer } from './lib/commands.js';
import { serverRunsNothing, sql } from './lib/session.js';

const skipReason = serverRunsNothing();
const now = () => new Date().toISOString();

function energy(wh) {
  return [{ timestamp: now(), sampledValue: [{ value: wh, measurand: 'Energy.Active.Import.Register', unitOfMeasure: { unit: 'Wh' } }] }];
}

function event201(eventType, seqNo, extra = {}) {
  return {
    eventType, timestamp: now(), triggerReason: eventType === 'Ended' ? 'StopAuthorized' : 'Authorized', seqNo,
    transactionInfo: { transactionId: 'MONEY-TX-1', ...(eventType === 'Ended' ? { stoppedReason: 'Local' } : {}) },
    evse: { id: 1, connectorId: 1 }, ...extra,
  };
}

const TOKEN = { idToken: 'MONEY-TAG', type: 'ISO14443' };

// Per version: the session started at 1000 Wh with a reading of 3000 Wh since, and the station's own
// final report of it, with the answer the station must get.
const versions = [
  {
    name: '1.6', id: 'CP-MONEY-16', protocol: 'ocpp1.6',
    async start(client) {
      await client.call('BootNotification', { chargePointVendor: 'Volt', chargePointModel: 'M-16' });
      await client.call('StatusNotification', { connectorId: 1, errorCode: 'NoError', status: 'Available' });
      const { transactionId } = await client.call('StartTransaction', {
        connectorId: 1, idTag: 'MONEY-TAG', meterStart: 1000, timestamp: now(),
      });
      await client.call('MeterValues', {
        connectorId: 1, transactionId,
        meterValue: [{ timestamp: now(), sampledValue: [{ value: '3000', measurand: 'Energy.Active.Import.Register', unit: 'Wh' }] }],
      });
      return transactionId;
    },
    finalStop: (client, id, wh) => client.call('StopTransaction', { transactionId: id, idTag: 'MONEY-TAG', meterStop: wh, timestamp: now() }),
    answer: { idTagInfo: { status: 'Accepted' } },
  },
  {
    name: '2.0.1', id: 'CP-MONEY-201', protocol: 'ocpp2.0.1',
    async start(client, server) {
      await client.call('BootNotification', { reason: 'PowerUp', chargingStation: { vendorName: 'Volt', model: 'M-201' } });
      await client.call('StatusNotification', { timestamp: now(), connectorStatus: 'Available', evseId: 1, connectorId: 1 });
      assert.deepEqual(await client.call('TransactionEvent', event201('Started', 0, { idToken: TOKEN, meterValue: energy(1000) })),
        { idTokenInfo: { status: 'Accepted' } });
      assert.deepEqual(await client.call('TransactionEvent', event201('Updated', 1, { triggerReason: 'MeterValuePeriodic', meterValue: energy(3000) })), {});
      return Number(sql(server.dbPath, "SELECT id FROM transactions WHERE charge_point_id = 'CP-MONEY-201'"));
    },
    // The Ended carries the driver's token: it is answered with its idTokenInfo.
    finalStop: (client, id, wh, seqNo = 2) => client.call('TransactionEvent', event201('Ended', seqNo, { idToken: TOKEN, meterValue: energy(wh) })),
    answer: { idTokenInfo: { status: 'Accepted' } },
  },
];

test('a forced stop is completed by the station\'s own final reading, billed once', { skip: skipReason ?? false,
  timeout: 90000 }, async () => {
  const server = await startCommandServer();
  const stations = [];
  try {
    const token = await login(server);
    for (const v of versions) {
      const station = recordingStation(server, v.id, v.protocol);
      stations.push(station);
      await station.client.connect();
      const id = await v.start(station.client, server);
      sql(server.dbPath, `UPDATE connectors SET price_per_kwh = 250 WHERE charge_point_id = '${v.id}' AND connector_id = 1`);
      const rowQuery = `SELECT status, meter_stop, stop_reason, billing_status, total_cost, final_reading_taken FROM transactions WHERE id = ${id}`;
      const counters = `SELECT total_energy_wh, total_amount, total_transaction_count FROM connectors WHERE charge_point_id = '${v.id}' AND connector_id = 1`;

      // Closed at once with nothing delivered, and nothing sent to the station.
      const forced = await api(server, token, 'POST', `/api/v1/transactions/${id}/force-stop`);
      assert.equal(forced.status, 200, `${v.name}: ${forced.text}`);
      assert.equal(forced.json.data.status, 'Completed', v.name);
      assert.equal(forced.json.data.meter_stop, 1000, v.name);
      assert.equal(sql(server.dbPath, rowQuery), 'Completed|1000|ForceStop|Calculated|0|0', v.name);
      assert.equal(sql(server.dbPath, counters), '0|0|1', v.name);
      assert.deepEqual(station.calls, [], `${v.name}: CALLs received`);

      // The station went on charging; its own stop brings the final reading: 6000 Wh at 250.
      assert.deepEqual(await v.finalStop(station.client, id, 7000), v.answer, v.name);
      assert.equal(sql(server.dbPath, rowQuery), 'Completed|7000|ForceStop|Calculated|1500|1', v.name);
      assert.equal(sql(server.dbPath, counters), '6000|1500|1', v.name);

      // Taken once: a repeated report moves nothing.
      assert.deepEqual(await v.finalStop(station.client, id, 9000, 3), v.answer, v.name);
      assert.equal(sql(server.dbPath, rowQuery), 'Completed|7000|ForceStop|Calculated|1500|1', v.name);
      assert.equal(sql(server.dbPath, counters), '6000|1500|1', v.name);
      const again = await api(server, token, 'POST', `/api/v1/transactions/${id}/force-stop`);
      assert.equal(again.status, 409, v.name);
    }
  } finally {
    for (const s of stations) await s.client.close({ force: true }).catch(() => {});
    await server.stop();
  }
});

test('a station or connector with an Active session is not deleted; a deleted station is disconnected',
  { skip: skipReason ?? false, timeout: 90000 }, async () => {
    const server = await startCommandServer();
    const ID = 'CP-MONEY-DEL';
    // No reconnection: the socket closed by the delete must stay closed.
    const client = new RPCClient({ endpoint: server.wsUrl, identity: ID, protocols: ['ocpp1.6'], strictMode: true, reconnect: false });
    const closed = new Promise((resolve) => client.once('close', resolve));
    try {
      const token = await login(server);
      await client.connect();
      await client.call('BootNotification', { chargePointVendor: 'Volt', chargePointModel: 'M-DEL' });
      await client.call('StatusNotification', { connectorId: 1, errorCode: 'NoError', status: 'Available' });
      sql(server.dbPath, `UPDATE connectors SET price_per_kwh = 250 WHERE charge_point_id = '${ID}' AND connector_id = 1`);
      // The station never reports Charging.
      const { transactionId } = await client.call('StartTransaction', {
        connectorId: 1, idTag: 'MONEY-TAG', meterStart: 0, timestamp: now(),
      });
      const rows = `SELECT (SELECT count(*) FROM charge_points WHERE id = '${ID}'), ` +
        `(SELECT group_concat(connector_id || status) FROM connectors WHERE charge_point_id = '${ID}'), ` +
        `(SELECT group_concat(id || status) FROM transactions WHERE charge_point_id = '${ID}')`;
      const before = sql(server.dbPath, rows);
      assert.equal(before, `1|1Available|${transactionId}Active`);
      const online = async () => (await api(server, token, 'GET', '/api/v1/charge-points/online')).json.data;

      const refusals = [
        [`/api/v1/charge-points/${ID}/connectors/1`, 'Cannot delete connector 1 — currently charging'],
        [`/api/v1/charge-points/${ID}`, `Cannot delete charge point '${ID}' — transaction ${transactionId} is in progress`],
      ];
      for (const [path, error] of refusals) {
        const r = await api(server, token, 'DELETE', path);
        assert.equal(r.status, 409, r.text);
        assert.deepEqual(r.json, { success: false, data: null, error });
        assert.equal(sql(server.dbPath, rows), before, path);
        assert.deepEqual(await online(), [ID], path);
      }

      // The session ends as usual and is billed at its connector's price.
      assert.deepEqual(await client.call('StopTransaction', { transactionId, meterStop: 4000, timestamp: now() }),
        { idTagInfo: { status: 'Accepted' } });
      assert.equal(sql(server.dbPath, `SELECT total_cost FROM transactions WHERE id = ${transactionId}`), '1000');

      // Idle now: deleted with its history, and its socket closed.
      const deleted = await api(server, token, 'DELETE', `/api/v1/charge-points/${ID}`);
      assert.equal(deleted.status, 200, deleted.text);
      assert.deepEqual(deleted.json, ok(null));
      assert.deepEqual(await online(), []);
      await closed;
      assert.equal(sql(server.dbPath, rows), '0||');
    } finally {
      await client.close({ force: true }).catch(() => {});
      await server.stop();
    }
  });
