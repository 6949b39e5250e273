// OCPP 2.0.1 sessions of a strict station (every frame both ways checked against the official JSON
// schemas) against the real headless server: a billed charging session and a three-part report.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { RPCClient } from 'ocpp-rpc';

import { startServer } from './lib/server.js';
import { errorCodeOf, inSession, serverRunsNothing, sql } from './lib/session.js';

const skipReason = serverRunsNothing();

function station201(server, identity, strictMode = true) {
  return new RPCClient({ endpoint: server.wsUrl, identity, protocols: ['ocpp2.0.1'], strictMode });
}

function energySample(value, unit) {
  return [{
    timestamp: new Date().toISOString(),
    sampledValue: [{ value, measurand: 'Energy.Active.Import.Register', unitOfMeasure: { unit } }],
  }];
}

function transactionEvent(eventType, seqNo, extra = {}) {
  return {
    eventType,
    timestamp: new Date().toISOString(),
    triggerReason: eventType === 'Updated' ? 'MeterValuePeriodic' : 'Authorized',
    seqNo,
    transactionInfo: { transactionId: 'E2E-TX-1' },
    evse: { id: 1, connectorId: 1 },
    ...extra,
  };
}

test('a 2.0.1 station boots, charges and is billed', { skip: skipReason ?? false, timeout: 60000 }, async () => {
  const server = await startServer();
  const station = station201(server, 'CP-E2E-201');
  await inSession(server, station, async () => {
    assert.equal(station.protocol, 'ocpp2.0.1');

    const boot = await station.call('BootNotification', {
      reason: 'PowerUp',
      chargingStation: { vendorName: 'Volt', model: 'E2E-201', firmwareVersion: '2.0.0' },
    });
    assert.equal(boot.status, 'Accepted');
    assert.equal(boot.interval, 300);
    assert.ok(!Number.isNaN(Date.parse(boot.currentTime)));

    const heartbeat = await station.call('Heartbeat', {});
    assert.ok(!Number.isNaN(Date.parse(heartbeat.currentTime)));

    assert.deepEqual(await station.call('StatusNotification', {
      timestamp: new Date().toISOString(), connectorStatus: 'Available', evseId: 1, connectorId: 1,
    }), {});
    sql(server.dbPath, "UPDATE connectors SET price_per_kwh = 250 WHERE charge_point_id = 'CP-E2E-201' AND connector_id = 1");

    const started = await station.call('TransactionEvent', transactionEvent('Started', 0, {
      idToken: { idToken: 'E2E-TOKEN', type: 'ISO14443' },
      meterValue: energySample(1000, 'Wh'),
    }));
    assert.deepEqual(started, { idTokenInfo: { status: 'Accepted' } });
    assert.deepEqual(await station.call('StatusNotification', {
      timestamp: new Date().toISOString(), connectorStatus: 'Occupied', evseId: 1, connectorId: 1,
    }), {});

    assert.deepEqual(await station.call('TransactionEvent', transactionEvent('Updated', 1, {
      meterValue: energySample(6.5, 'kWh'),
    })), {});
    assert.equal(sql(server.dbPath, "SELECT last_meter_value FROM transactions WHERE charge_point_id = 'CP-E2E-201'"), '6500');

    const ended = transactionEvent('Ended', 2, { meterValue: energySample(13.345, 'kWh') });
    ended.transactionInfo.stoppedReason = 'EVDisconnected';
    assert.deepEqual(await station.call('TransactionEvent', ended), {});
    // A repeated Ended changes nothing and bills nothing more.
    assert.deepEqual(await station.call('TransactionEvent', { ...ended, seqNo: 3 }), {});

    const row = sql(server.dbPath,
      "SELECT status, connector_id, meter_start, meter_stop, stop_reason, billing_status, total_cost, currency " +
      "FROM transactions WHERE charge_point_id = 'CP-E2E-201'");
    assert.equal(row, 'Completed|1|1000|13345|EVDisconnected|Calculated|3086|UZS');  // 12345 Wh at 250 per kWh
    assert.equal(
      sql(server.dbPath, "SELECT total_energy_wh, total_transaction_count FROM connectors WHERE charge_point_id = 'CP-E2E-201' AND connector_id = 1"),
      '12345|1',
    );
  });
});

test('a 2.0.1 station reports its device model in three parts', { skip: skipReason ?? false, timeout: 60000 }, async () => {
  const server = await startServer();
  const station = station201(server, 'CP-E2E-RPT');
  await inSession(server, station, async () => {
    await station.call('BootNotification', { reason: 'PowerUp', chargingStation: { vendorName: 'Volt', model: 'E2E-201' } });
    const variable = (name) => ({
      component: { name: 'EVSE', evse: { id: 1 } },
      variable: { name },
      variableAttribute: [{ type: 'Actual', value: '22000', mutability: 'ReadOnly' }],
      variableCharacteristics: { dataType: 'decimal', unit: 'W', supportsMonitoring: true },
    });
    const part = (seqNo, tbc, reportData) => ({
      requestId: 42, generatedAt: new Date().toISOString(), seqNo, tbc, ...(reportData.length ? { reportData } : {}),
    });
    assert.deepEqual(await station.call('NotifyReport', part(0, true, [variable('Power'), variable('Voltage')])), {});
    assert.deepEqual(await station.call('NotifyReport', part(1, true, [])), {});
    assert.deepEqual(await station.call('NotifyReport', part(2, false, [variable('Current')])), {});

    const complete = /V201 NotifyReport complete — full report assembled[^\n]*total_parts=3[^\n]*total_variables=3/;
    const log = await server.waitForOutput(complete);
    assert.match(log, /V201 NotifyReport received \(part 2, final\)/);
    assert.match(log, /V201 NotifyReport complete — full report assembled[^\n]*total_parts=3[^\n]*total_variables=3/);
  });
});

test('a 2.0.1 station\'s notifications and late authorization get the answers it relies on',
  { skip: skipReason ?? false, timeout: 60000 }, async () => {
    const server = await startServer();
    const station = station201(server, 'CP-E2E-ACK');
    await inSession(server, station, async () => {
      await station.call('BootNotification', { reason: 'PowerUp', chargingStation: { vendorName: 'Volt', model: 'E2E-201' } });
      const now = new Date().toISOString();
      // Each answer is checked against its response schema by the strict station.
      const notifications = [
        ['LogStatusNotification', { status: 'Uploaded', requestId: 7 }],
        ['ReservationStatusUpdate', { reservationId: 3, reservationUpdateStatus: 'Expired' }],
        ['NotifyChargingLimit', { chargingLimit: { chargingLimitSource: 'EMS' }, evseId: 1 }],
        ['ClearedChargingLimit', { chargingLimitSource: 'EMS' }],
        ['NotifyCustomerInformation', { data: 'none', seqNo: 0, generatedAt: now, requestId: 2 }],
        ['NotifyDisplayMessages', { requestId: 4 }],
        ['PublishFirmwareStatusNotification', { status: 'Published', location: ['https://fw.example/a.bin'], requestId: 5 }],
      ];
      for (const [action, payload] of notifications) assert.deepEqual(await station.call(action, payload), {}, action);
      const log = await server.waitForOutput(/Unknown OCPP 2\.0\.1 action[^\n]*PublishFirmwareStatusNotification/);
      for (const [action] of notifications) assert.match(log, new RegExp(`Unknown OCPP 2\\.0\\.1 action[^\\n]*${action}`));
      // An answer that needs members we cannot give stays refused.
      assert.equal(await errorCodeOf(station, 'NotifyEVChargingNeeds',
        { evseId: 1, chargingNeeds: { requestedEnergyTransfer: 'AC_single_phase' } }), 'NotImplemented');

      // The session starts at plug-in; the driver's token comes with a later Updated.
      sql(server.dbPath, "INSERT INTO id_tags (id_tag, status, is_active, created_at, updated_at) VALUES " +
        "('E2E-BLOCKED', 'Blocked', 1, '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00')");
      assert.deepEqual(await station.call('TransactionEvent', transactionEvent('Started', 0, { triggerReason: 'CablePluggedIn' })),
        { idTokenInfo: { status: 'Accepted' } });
      const cases = [
        ['E2E-NEW-TOKEN', 'Accepted'],
        ['E2E-NEW-TOKEN', 'Accepted'],
        ['E2E-BLOCKED', 'Invalid'],
      ];
      let seqNo = 1;
      for (const [idToken, status] of cases) {
        const answer = await station.call('TransactionEvent', transactionEvent('Updated', seqNo++, {
          triggerReason: 'Authorized', idToken: { idToken, type: 'ISO14443' }, meterValue: energySample(1000 + seqNo, 'Wh'),
        }));
        assert.deepEqual(answer, { idTokenInfo: { status } }, idToken);
        assert.equal(sql(server.dbPath, "SELECT last_meter_value FROM transactions WHERE charge_point_id = 'CP-E2E-ACK'"),
          String(1000 + seqNo));
      }
      assert.deepEqual(await station.call('TransactionEvent', transactionEvent('Updated', seqNo++)), {});
      assert.equal(sql(server.dbPath, "SELECT status FROM id_tags WHERE id_tag = 'E2E-NEW-TOKEN'"), 'Accepted');
    });
  });

test('a 2.0.1 station gets protocol errors for what it may not send', { skip: skipReason ?? false, timeout: 60000 }, async () => {
  const server = await startServer();
  // Not strict: these calls break the schema or the role on purpose.
  const station = station201(server, 'CP-E2E-201-ERR', false);
  await inSession(server, station, async () => {
    const codeOf = (method, params) => errorCodeOf(station, method, params);
    assert.equal(await codeOf('StartTransaction', {}), 'NotImplemented');
    assert.equal(await codeOf('RequestStopTransaction', { transactionId: 'x' }), 'NotSupported');
    assert.equal(await codeOf('TransactionEvent', { eventType: 'Paused' }), 'FormatViolation');
    assert.equal(sql(server.dbPath, 'SELECT COUNT(*) FROM transactions'), '0');
  });
});
