// Strict stations of both versions against the real headless server whose database lies on a
// small file system that fills up for real (tmpfs in a mount namespace of its own): while writes
// fail, every message whose answer reports stored data is refused with InternalError and /health
// says so (a Heartbeat, whose answer holds only the time, is answered and its failed write logged);
// the server is restarted on the full file system; once space is back, what the stations send again
// is stored and billed once, and the next Heartbeat is stored.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { closeSync, mkdtempSync, openSync, rmSync, unlinkSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { RPCClient } from 'ocpp-rpc';

import { startServer } from './lib/server.js';
import { errorCodeOf, serverRunsNothing } from './lib/session.js';

// Why a private tmpfs cannot be made here (not root, no unshare or nsenter), or null.
function namespaceUnavailable() {
  const dir = mkdtempSync(join(tmpdir(), 'velkora-ns-probe-'));
  try {
    const probe = spawnSync('unshare', ['--mount', '--propagation', 'private', 'sh', '-c',
      'mount -t tmpfs -o size=1m tmpfs "$1" && nsenter --version >/dev/null', 'sh', dir], { encoding: 'utf8' });
    if (probe.error) return `unshare is not available: ${probe.error.message}`;
    return probe.status === 0 ? null : `no private tmpfs here: ${probe.stderr.trim() || probe.status}`;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const skipReason = serverRunsNothing() ?? namespaceUnavailable();

// A tmpfs of `size` in a mount namespace held by a sleeping process: the server and the sqlite3
// CLI run in that namespace (`wrap`; SQLite would resolve the holder's root link away), the
// filler is written through the holder's root.
async function smallFileSystem(size) {
  const mountPoint = mkdtempSync(join(tmpdir(), 'velkora-full-'));
  const holder = spawn('unshare', ['--mount', '--propagation', 'private', 'sh', '-c',
    'mount -t tmpfs -o size="$1" tmpfs "$2" && echo READY && exec sleep 100000', 'sh', size, mountPoint],
  { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    holder.stdout.on('data', (d) => { if (/READY/.test(d)) resolve(); });
    holder.once('exit', (code) => reject(new Error(`the namespace holder exited (${code})`)));
  });
  const wrap = ['nsenter', `--mount=/proc/${holder.pid}/ns/mnt`, '--'];
  const filler = `/proc/${holder.pid}/root${mountPoint}/filler`;
  const sql = (statement) => execFileSync(wrap[0], [...wrap.slice(1), 'sqlite3', '-cmd', '.timeout 5000',
    join(mountPoint, 'ocpp.db'), statement], { encoding: 'utf8' }).trim();
  return {
    dbDir: mountPoint,
    wrap,
    sql,
    // Writes a filler until the file system refuses (the WAL first emptied, so the next commit
    // needs new blocks).
    fill() {
      for (let i = 0; !sql('PRAGMA wal_checkpoint(TRUNCATE)').startsWith('0|'); i++) {
        assert.ok(i < 100, 'the WAL never emptied');
      }
      const fd = openSync(filler, 'a');
      try {
        for (const chunk of [Buffer.alloc(1 << 20), Buffer.alloc(512)]) {
          for (;;) {
            try {
              writeSync(fd, chunk);
            } catch (e) {
              if (e.code === 'ENOSPC') break;
              throw e;
            }
          }
        }
      } finally {
        closeSync(fd);
      }
    },
    free() { unlinkSync(filler); },
    close() {
      holder.kill('SIGKILL');
      rmSync(mountPoint, { recursive: true, force: true });
    },
  };
}

function connect(server, identity, protocol) {
  const station = new RPCClient({ endpoint: server.wsUrl, identity, protocols: [protocol], strictMode: true });
  return station.connect().then(() => station);
}

async function health(server) {
  const res = await fetch(`${server.apiUrl}/health`);
  return { status: res.status, body: await res.json() };
}

async function failedFullWrites(server) {
  const text = await (await fetch(`${server.apiUrl}/metrics`)).text();
  const line = text.split('\n').find((l) => l.startsWith('db_write_failures_total{cause="full"}'));
  return line ? Number(line.split(' ').pop()) : 0;
}

const occurrences = (text, message) => text.split('\n').filter((l) => l.includes(message)).length;

// The stations' stored heartbeat times, by id.
const heartbeats = (fs) => fs.sql("SELECT id || '=' || coalesce(last_heartbeat, '') FROM charge_points " +
  "WHERE id IN ('CP-FULL-16', 'CP-FULL-201') ORDER BY id");

// A Heartbeat's answer goes out before its write: the stored times are polled until they differ from `was`.
async function heartbeatsStoredAfter(fs, was) {
  for (const deadline = Date.now() + 10000; Date.now() < deadline; await new Promise((r) => setTimeout(r, 50))) {
    const now = heartbeats(fs);
    if (now.split('\n').every((line, i) => line !== was.split('\n')[i])) return now;
  }
  assert.fail(`the heartbeats were not stored: ${heartbeats(fs)}`);
}

const now = () => new Date().toISOString();
const energy16 = (kwh) => [{ timestamp: now(), sampledValue: [{ value: String(kwh), measurand: 'Energy.Active.Import.Register', unit: 'kWh' }] }];
const energy201 = (kwh) => [{ timestamp: now(), sampledValue: [{ value: kwh, measurand: 'Energy.Active.Import.Register', unitOfMeasure: { unit: 'kWh' } }] }];
const event201 = (eventType, seqNo, extra) => ({
  eventType, timestamp: now(), triggerReason: { Started: 'Authorized', Updated: 'MeterValuePeriodic' }[eventType] ?? 'StopAuthorized',
  seqNo,
  transactionInfo: { transactionId: 'FULL-TX-1' }, evse: { id: 1, connectorId: 1 }, ...extra,
});
const boot16 = { chargePointVendor: 'Volt', chargePointModel: 'Full' };
const boot201 = { reason: 'PowerUp', chargingStation: { vendorName: 'Volt', model: 'Full' } };

test('a full disk refuses what it cannot store, and what is sent again is stored and billed once',
  { skip: skipReason ?? false, timeout: 150000 }, async () => {
    const fs = await smallFileSystem('16m');
    const stations = [];
    let server;
    try {
      server = await startServer({ dbDir: fs.dbDir, wrap: fs.wrap });
      const ports = { apiPort: server.apiPort, wsPort: server.wsPort };
      let a = await connect(server, 'CP-FULL-16', 'ocpp1.6');
      let b = await connect(server, 'CP-FULL-201', 'ocpp2.0.1');
      stations.push(a, b);

      // Sessions running on both stations before the disk fills.
      assert.equal((await a.call('BootNotification', boot16)).status, 'Accepted');
      assert.deepEqual(await a.call('StatusNotification', { connectorId: 1, errorCode: 'NoError', status: 'Charging' }), {});
      const tx1 = (await a.call('StartTransaction', { connectorId: 1, idTag: 'FULL-TAG', meterStart: 1000, timestamp: now() })).transactionId;
      assert.equal((await b.call('BootNotification', boot201)).status, 'Accepted');
      assert.deepEqual(await b.call('StatusNotification', { timestamp: now(), connectorStatus: 'Occupied', evseId: 1, connectorId: 1 }), {});
      fs.sql('UPDATE connectors SET price_per_kwh = 250');
      assert.deepEqual(await b.call('TransactionEvent', event201('Started', 0, {
        idToken: { idToken: 'FULL-TOKEN', type: 'ISO14443' }, meterValue: energy201(1),
      })), { idTokenInfo: { status: 'Accepted' } });
      assert.equal((await health(server)).status, 200);
      const beforeBeats = heartbeats(fs);
      for (const s of [a, b]) assert.ok((await s.call('Heartbeat', {})).currentTime);
      const storedBeats = await heartbeatsStoredAfter(fs, beforeBeats);

      // What the stations send while the disk is full, each kept by its station for later.
      const resent16 = [
        ['MeterValues', { connectorId: 1, transactionId: tx1, meterValue: energy16(6.5) }],
        // Without a transaction id the connector's running session is the one metered.
        ['MeterValues', { connectorId: 1, meterValue: energy16(7) }],
        ['StopTransaction', { transactionId: tx1, idTag: 'FULL-TAG', meterStop: 13345, timestamp: now(), reason: 'Local' }],
        ['StartTransaction', { connectorId: 2, idTag: 'FULL-TAG-2', meterStart: 500, timestamp: now() }],
        ['StatusNotification', { connectorId: 1, errorCode: 'NoError', status: 'Finishing' }],
        ['BootNotification', boot16],
      ];
      const [stop1, start2Call] = [resent16[2], resent16[3]];
      const ended = event201('Ended', 2, { meterValue: energy201(13.345) });
      ended.transactionInfo.stoppedReason = 'Local';
      const resent201 = [
        ['TransactionEvent', event201('Updated', 1, { meterValue: energy201(6.5) })],
        ['TransactionEvent', ended],
      ];

      fs.fill();
      const fullBefore = await failedFullWrites(server);
      for (const [method, params] of resent16) assert.equal(await errorCodeOf(a, method, params), 'InternalError', method);
      for (const [method, params] of resent201) assert.equal(await errorCodeOf(b, method, params), 'InternalError', params.eventType);
      const fresh = await connect(server, 'CP-FULL-NEW', 'ocpp2.0.1');
      stations.push(fresh);
      assert.equal(await errorCodeOf(fresh, 'BootNotification', boot201), 'InternalError');
      // A Heartbeat's answer holds only the server's time and does not wait for its write: it is
      // answered, its write fails and is logged, and the stored time stays.
      for (const s of [a, b]) assert.ok((await s.call('Heartbeat', {})).currentTime);
      await server.waitForOutput(/Failed to store heartbeat[\s\S]*Failed to store heartbeat/);
      assert.equal(heartbeats(fs), storedBeats);
      // An unknown session's stop stores nothing and keeps its answer.
      assert.deepEqual(await a.call('StopTransaction', { transactionId: 987654, meterStop: 1, timestamp: now() }),
        { idTagInfo: { status: 'Accepted' } });

      const failing = await health(server);
      assert.equal(failing.status, 503);
      assert.equal(failing.body.status, 'degraded');
      assert.deepEqual(failing.body.database, { status: 'error', latency_ms: null });
      assert.ok(await failedFullWrites(server) >= fullBefore + resent16.length + resent201.length + 1);

      let log = await server.waitForOutput(/Failed to store boot notification[\s\S]*Failed to store boot notification/);
      for (const line of ['Failed to update meter data', 'Failed to stop transaction', 'Failed to start transaction',
        'Failed to store connector status', 'V201: Failed to update meter data', 'V201: Failed to stop transaction']) {
        assert.ok(log.includes(line), line);
      }
      assert.equal(occurrences(log, 'Database writes are failing'), 1);
      assert.match(log, /Database writes are failing cause=full/);
      assert.equal(occurrences(log, 'Database writes succeed again'), 0);

      // Restarted on the full file system: still refused, still told.
      for (const s of stations.splice(0)) await s.close({ force: true }).catch(() => {});
      await server.stop();
      server = await startServer({ dbDir: fs.dbDir, wrap: fs.wrap, ports });
      a = await connect(server, 'CP-FULL-16', 'ocpp1.6');
      b = await connect(server, 'CP-FULL-201', 'ocpp2.0.1');
      stations.push(a, b);
      assert.equal(await errorCodeOf(a, ...stop1), 'InternalError');
      assert.equal((await health(server)).status, 503);

      // Space again: what was refused is sent again, and some of it once more.
      fs.free();
      for (const [method, params] of resent16) await a.call(method, params);
      for (const [method, params] of resent201) await b.call(method, params);
      const start2 = await a.call(...start2Call);
      assert.equal(start2.idTagInfo.status, 'Accepted');
      assert.deepEqual(await a.call(...start2Call), start2);
      assert.deepEqual(await a.call(...stop1), { idTagInfo: { status: 'Accepted' } });
      assert.deepEqual(await b.call('TransactionEvent', { ...ended, seqNo: 3 }), {});
      for (const s of [a, b]) await s.call('Heartbeat', {});
      await heartbeatsStoredAfter(fs, storedBeats);
      const newcomer = await connect(server, 'CP-FULL-NEW', 'ocpp2.0.1');
      stations.push(newcomer);
      assert.equal((await newcomer.call('BootNotification', boot201)).status, 'Accepted');

      const healthy = await health(server);
      assert.equal(healthy.status, 200);
      assert.equal(healthy.body.database.status, 'ok');
      log = await server.waitForOutput(/Database writes succeed again/);
      assert.equal(occurrences(log, 'Database writes are failing'), 1);
      assert.equal(occurrences(log, 'Database writes succeed again'), 1);

      // 12345 Wh at 250 per kWh, once per session.
      assert.equal(fs.sql(`SELECT status, meter_stop, billing_status, total_cost FROM transactions WHERE id = ${tx1}`),
        'Completed|13345|Calculated|3086');
      assert.equal(fs.sql("SELECT status, meter_stop, billing_status, total_cost FROM transactions WHERE charge_point_id = 'CP-FULL-201'"),
        'Completed|13345|Calculated|3086');
      assert.equal(fs.sql('SELECT charge_point_id, total_energy_wh, total_transaction_count FROM connectors ' +
        'WHERE connector_id = 1 ORDER BY charge_point_id'), 'CP-FULL-16|12345|1\nCP-FULL-201|12345|1');
      assert.equal(fs.sql("SELECT id, status FROM transactions WHERE charge_point_id = 'CP-FULL-16' AND connector_id = 2"),
        `${start2.transactionId}|Active`);
      assert.equal(fs.sql("SELECT status FROM connectors WHERE charge_point_id = 'CP-FULL-16' AND connector_id = 1"), 'Finishing');
      assert.equal(fs.sql("SELECT count(*) FROM charge_points WHERE id = 'CP-FULL-NEW'"), '1');
    } finally {
      for (const s of stations) await s.close({ force: true }).catch(() => {});
      await server?.stop();
      fs.close();
    }
  });
