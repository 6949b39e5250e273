// One OCPP 1.6 charging session of a strict station (every frame both ways checked against the
// official JSON schemas) against the real headless server, then the billed row in its database.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { RPCClient } from 'ocpp-rpc';

import { startServer } from './lib/server.js';
import { errorCodeOf, serverRunsNothing, sql } from './lib/session.js';

const skipReason = serverRunsNothing();

test('a 1.6 station boots, charges and is billed', { skip: skipReason ?? false, timeout: 60000 }, async () => {
  const server = await startServer();
  const station = new RPCClient({
    endpoint: server.wsUrl,
    identity: 'CP-E2E-16',
    protocols: ['ocpp1.6'],
    strictMode: true,
  });
  try {
    await station.connect();
    assert.equal(station.protocol, 'ocpp1.6');

    const boot = await station.call('BootNotification', {
      chargePointVendor: 'Volt',
      chargePointModel: 'E2E',
      firmwareVersion: '1.0.0',
    });
    assert.equal(boot.status, 'Accepted');
    assert.equal(boot.interval, 300);
    assert.ok(!Number.isNaN(Date.parse(boot.currentTime)));

    const heartbeat = await station.call('Heartbeat', {});
    assert.ok(!Number.isNaN(Date.parse(heartbeat.currentTime)));

    assert.deepEqual(
      await station.call('StatusNotification', { connectorId: 1, errorCode: 'NoError', status: 'Available' }),
      {},
    );
    sql(server.dbPath, "UPDATE connectors SET price_per_kwh = 250 WHERE charge_point_id = 'CP-E2E-16' AND connector_id = 1");

    // Authorize only answers: the tag is unknown until a transaction starts with it.
    const authorized = await station.call('Authorize', { idTag: 'E2E-TAG' });
    assert.equal(authorized.idTagInfo.status, 'Invalid');

    const started = await station.call('StartTransaction', {
      connectorId: 1,
      idTag: 'E2E-TAG',
      meterStart: 1000,
      timestamp: new Date().toISOString(),
    });
    assert.equal(started.idTagInfo.status, 'Accepted');
    assert.ok(Number.isInteger(started.transactionId) && started.transactionId > 0);
    const id = started.transactionId;

    assert.deepEqual(
      await station.call('StatusNotification', { connectorId: 1, errorCode: 'NoError', status: 'Charging' }),
      {},
    );
    assert.deepEqual(
      await station.call('MeterValues', {
        connectorId: 1,
        transactionId: id,
        meterValue: [{
          timestamp: new Date().toISOString(),
          sampledValue: [
            { value: '6.5', measurand: 'Energy.Active.Import.Register', unit: 'kWh' },
            { value: '7.4', measurand: 'Power.Active.Import', unit: 'kW' },
          ],
        }],
      }),
      {},
    );
    assert.equal(sql(server.dbPath, `SELECT last_meter_value FROM transactions WHERE id = ${id}`), '6500');

    const stopped = await station.call('StopTransaction', {
      transactionId: id,
      idTag: 'E2E-TAG',
      meterStop: 13345,
      timestamp: new Date().toISOString(),
      reason: 'EVDisconnected',
    });
    assert.equal(stopped.idTagInfo.status, 'Accepted');

    // A repeated stop is answered and bills nothing more.
    const again = await station.call('StopTransaction', {
      transactionId: id,
      meterStop: 20000,
      timestamp: new Date().toISOString(),
    });
    assert.equal(again.idTagInfo.status, 'Accepted');

    const row = sql(server.dbPath,
      `SELECT status, meter_stop, stop_reason, billing_status, total_cost, currency FROM transactions WHERE id = ${id}`);
    assert.equal(row, 'Completed|13345|EVDisconnected|Calculated|3086|UZS');  // 12345 Wh at 250 per kWh
    assert.equal(
      sql(server.dbPath, "SELECT total_energy_wh, total_transaction_count FROM connectors WHERE charge_point_id = 'CP-E2E-16' AND connector_id = 1"),
      '12345|1',
    );
    assert.equal(sql(server.dbPath, "SELECT status FROM id_tags WHERE id_tag = 'E2E-TAG'"), 'Accepted');
  } finally {
    await station.close({ force: true }).catch(() => {});
    await server.stop();
  }
});

test('a 1.6 station gets protocol errors for what it may not send', { skip: skipReason ?? false, timeout: 60000 }, async () => {
  const server = await startServer();
  // Not strict: these calls break the schema or the role on purpose.
  const station = new RPCClient({ endpoint: server.wsUrl, identity: 'CP-E2E-ERR', protocols: ['ocpp1.6'] });
  try {
    await station.connect();
    const codeOf = (method, params) => errorCodeOf(station, method, params);
    assert.equal(await codeOf('FooBar', {}), 'NotImplemented');
    assert.equal(await codeOf('Reset', { type: 'Hard' }), 'NotSupported');
    assert.equal(await codeOf('BootNotification', { chargePointVendor: 'Volt' }), 'FormationViolation');
    assert.equal(sql(server.dbPath, 'SELECT COUNT(*) FROM charge_points'), '0');
  } finally {
    await station.close({ force: true }).catch(() => {});
    await server.stop();
  }
});
