// Money moves only through the session's own station, once: strict stations (every frame checked
// against the official schemas both ways) against the real headless server and its database.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { RPCClient } from 'ocpp-rpc';

import { ADMIN, api, login, recordingStation, startCommandServer } from './lib/commands.js';
import { startServer } from './lib/server.js';
import { serverRunsNothing, sql } from './lib/session.js';

const skipReason = serverRunsNothing();
const now = () => new Date().toISOString();
const energy = (wh) => [{ timestamp: now(), sampledValue: [{ value: wh, measurand: 'Energy.Active.Import.Register' }] }];

test('a station signed in with its own password cannot stop or meter another station\'s session',
  { skip: skipReason ?? false, timeout: 60000 }, async () => {
    const server = await startServer({
      extraToml: ['[ws_auth]', 'mode = "basic"', '',
        '[admin]', `username = "${ADMIN.username}"`, 'email = "scope@e2e.local"', `password = "${ADMIN.password}"`,
        '', '[rate_limit]', 'api_requests_per_minute = 100000'].join('\n'),
    });
    const stations = [];
    try {
      const token = await login(server);
      for (const id of ['GOOD', 'EVIL']) {
        assert.equal((await api(server, token, 'POST', '/api/v1/charge-points', { id, num_connectors: 1 })).status, 201);
        assert.equal((await api(server, token, 'PUT', `/api/v1/charge-points/${id}/password`,
          { password: `${id}-password` })).status, 200);
      }
      const [good, evil] = ['GOOD', 'EVIL'].map((id) => new RPCClient({
        endpoint: server.wsUrl, identity: id, password: `${id}-password`, protocols: ['ocpp1.6'], strictMode: true,
        reconnect: false,
      }));
      stations.push(good, evil);
      for (const s of stations) {
        await s.connect();
        await s.call('BootNotification', { chargePointVendor: 'Volt', chargePointModel: 'E2E' });
      }
      sql(server.dbPath, "UPDATE connectors SET price_per_kwh = 250 WHERE charge_point_id = 'GOOD'");
      const { transactionId } = await good.call('StartTransaction',
        { connectorId: 1, idTag: 'GOOD-TAG', meterStart: 1000, timestamp: now() });

      // To EVIL, GOOD's session is an unknown one: answered as the unknown id is, nothing stored.
      assert.equal((await evil.call('StopTransaction',
        { transactionId, meterStop: 900000, timestamp: now() })).idTagInfo.status, 'Accepted');
      assert.equal((await evil.call('StopTransaction',
        { transactionId, idTag: 'GOOD-TAG', meterStop: 900000, timestamp: now() })).idTagInfo.status, 'Invalid');
      assert.deepEqual(await evil.call('MeterValues', { connectorId: 1, transactionId,
        meterValue: [{ timestamp: now(), sampledValue: [{ value: '900000' }] }] }), {});
      const row = `SELECT status, ifnull(last_meter_value, '-'), ifnull(total_cost, '-') FROM transactions WHERE id = ${transactionId}`;
      assert.equal(sql(server.dbPath, row), 'Active|-|-');
      assert.equal(sql(server.dbPath, 'SELECT sum(total_energy_wh) FROM connectors'), '0');
      await server.waitForOutput(/Transaction belongs to another charge point.*owner_charge_point_id=GOOD/);
      assert.match(server.output(), /Transaction belongs to another charge point charge_point_id=EVIL/);

      // GOOD still stops its own.
      assert.equal((await good.call('StopTransaction',
        { transactionId, meterStop: 3000, timestamp: now() })).idTagInfo.status, 'Accepted');
      assert.equal(sql(server.dbPath, row), 'Completed|-|500');
    } finally {
      for (const s of stations) await s.close({ force: true }).catch(() => {});
      await server.stop();
    }
  });

test('2.0.1 events bill the session they name, also with two open on one EVSE',
  { skip: skipReason ?? false, timeout: 60000 }, async () => {
    const server = await startServer();
    const station = new RPCClient({ endpoint: server.wsUrl, identity: 'CP-X', protocols: ['ocpp2.0.1'], strictMode: true });
    try {
      await station.connect();
      await station.call('BootNotification', { chargingStation: { vendorName: 'Volt', model: 'X' }, reason: 'PowerUp' });
      const event = (eventType, transactionId, wh, seqNo) => station.call('TransactionEvent', {
        eventType, timestamp: now(), triggerReason: 'Authorized', seqNo, transactionInfo: { transactionId },
        evse: { id: 1, connectorId: 1 }, meterValue: energy(wh),
      });
      await event('Started', 'X1', 1000, 0);
      await event('Started', 'X2', 50000, 0);
      await event('Ended', 'X2', 51000, 1);
      await event('Ended', 'X1', 2000, 1);
      assert.equal(sql(server.dbPath,
        'SELECT station_transaction_id, status, energy_consumed FROM transactions ORDER BY id'),
      'X1|Completed|1000\nX2|Completed|1000');
      assert.equal(sql(server.dbPath, "SELECT total_energy_wh, total_transaction_count FROM connectors WHERE charge_point_id = 'CP-X'"),
        '2000|2');
    } finally {
      await station.close({ force: true }).catch(() => {});
      await server.stop();
    }
  });

test('after a remote stop the station\'s final reading completes the bill once',
  { skip: skipReason ?? false, timeout: 60000 }, async () => {
    const server = await startCommandServer();
    const station = recordingStation(server, 'CP-RS', 'ocpp1.6');
    try {
      await station.client.connect();
      await station.client.call('BootNotification', { chargePointVendor: 'Volt', chargePointModel: 'E2E' });
      await station.client.call('StatusNotification', { connectorId: 1, errorCode: 'NoError', status: 'Available' });
      sql(server.dbPath, "UPDATE connectors SET price_per_kwh = 250 WHERE charge_point_id = 'CP-RS'");
      const token = await login(server);
      const { transactionId } = await station.client.call('StartTransaction',
        { connectorId: 1, idTag: 'TAG-RS', meterStart: 1000, timestamp: now() });
      await station.client.call('MeterValues', { connectorId: 1, transactionId,
        meterValue: [{ timestamp: now(), sampledValue: [{ value: '3000' }] }] });
      station.replies.RemoteStopTransaction = { status: 'Accepted' };
      const stopped = await api(server, token, 'POST', '/api/v1/charge-points/CP-RS/remote-stop',
        { transaction_id: transactionId });
      assert.equal(stopped.status, 200, stopped.text);
      const row = `SELECT meter_stop, energy_consumed, total_cost FROM transactions WHERE id = ${transactionId}`;
      assert.equal(sql(server.dbPath, row), '3000|2000|500');
      for (const meterStop of [5000, 5000, 7000]) {
        const answer = await station.client.call('StopTransaction', { transactionId, meterStop, timestamp: now() });
        assert.equal(answer.idTagInfo.status, 'Accepted');
      }
      assert.equal(sql(server.dbPath, row), '5000|4000|1000');
      assert.equal(sql(server.dbPath, "SELECT total_energy_wh, total_amount, total_transaction_count FROM connectors WHERE charge_point_id = 'CP-RS'"),
        '4000|1000|1');
    } finally {
      await station.client.close({ force: true }).catch(() => {});
      await server.stop();
    }
  });
