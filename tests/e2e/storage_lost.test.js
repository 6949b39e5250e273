// The database as one server's own, and its loss made visible: a second server on the same file
// ends its start naming the file and the first server's pid; a file whose recorded migrations
// left a table or column missing fails the start naming them, and a table dropped at run time
// makes writes storage failures; a database directory removed, the WAL removed or the file
// replaced under a running server is noticed within seconds: /health says the database fails,
// one ERROR line says why, and no write is answered as stored from then on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFileSync, mkdtempSync, renameSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { RPCClient } from 'ocpp-rpc';

import { freePort, startServer } from './lib/server.js';
import { errorCodeOf, serverRunsNothing, sql } from './lib/session.js';

const skipReason = serverRunsNothing();

// Runs the server on a config of its own for `dbPath` until it exits by itself (SIGKILL after the
// limit): its status and output.
async function runOn(dbPath, limitMs = 60000) {
  const dir = mkdtempSync(join(tmpdir(), 'velkora-e2e-lost-'));
  const configPath = join(dir, 'config.toml');
  writeFileSync(configPath, [
    '[server]', 'api_host = "127.0.0.1"', `api_port = ${await freePort()}`, 'ws_host = "127.0.0.1"',
    `ws_port = ${await freePort()}`, '', '[database.sqlite]', `path = ${JSON.stringify(dbPath)}`, '',
  ].join('\n'), { mode: 0o600 });
  const env = { ...process.env };
  for (const k of Object.keys(env)) if (k.startsWith('OCPP_')) delete env[k];
  const child = spawn(process.env.VELKORA_SERVER_BIN, ['--config', configPath], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const timer = setTimeout(() => child.kill('SIGKILL'), limitMs);
  const code = await new Promise((resolve) => child.once('close', (c) => resolve(c)));
  clearTimeout(timer);
  rmSync(dir, { recursive: true, force: true });
  return { code, output };
}

async function health(server) {
  const res = await fetch(`${server.apiUrl}/health`);
  return { status: res.status, body: await res.json() };
}

// Polls /health until it fails, within a generous bound (the check runs every half second).
async function healthFails(server, limitMs = 20000) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const now = await health(server);
    if (now.status === 503 || Date.now() > deadline) return now;
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function station(server, identity) {
  const s = new RPCClient({ endpoint: server.wsUrl, identity, protocols: ['ocpp1.6'], strictMode: true });
  await s.connect();
  assert.equal((await s.call('BootNotification', { chargePointVendor: 'Volt', chargePointModel: 'Lost' })).status, 'Accepted');
  return s;
}

const now = () => new Date().toISOString();
const start = (connectorId) => ['StartTransaction', { connectorId, idTag: 'LOST-TAG', meterStart: 100, timestamp: now() }];
const occurrences = (text, message) => text.split('\n').filter((l) => l.includes(message)).length;

test('a second server on the same database ends its start naming the file and the first one',
  { skip: skipReason ?? false, timeout: 120000 }, async () => {
    const dbDir = mkdtempSync(join(tmpdir(), 'velkora-e2e-lost-db-'));
    let first;
    try {
      first = await startServer({ dbDir });
      const s = await station(first, 'CP-LOCK-1');
      await s.close({ force: true });

      const second = await runOn(first.dbPath);
      assert.equal(second.code, 1, second.output);
      const pid = /Database (.+) is in use by another server \(pid (\d+)\)/.exec(second.output);
      assert.ok(pid, second.output);
      assert.equal(pid[1], first.dbPath);
      assert.match(second.output, /Server start failed: /);
      assert.doesNotMatch(second.output, /Running database migrations|Headless server running/);
      // The first one goes on as it was.
      assert.equal((await health(first)).status, 200);
      assert.equal(sql(first.dbPath, "SELECT count(*) FROM charge_points WHERE id = 'CP-LOCK-1'"), '1');

      // Once the first has stopped, the file is free again.
      await first.stop();
      first = await startServer({ dbDir });
      assert.equal((await health(first)).status, 200);
    } finally {
      await first?.stop();
      rmSync(dbDir, { recursive: true, force: true });
    }
  });

test('a table or column missing from a migrated file fails the start naming each',
  { skip: skipReason ?? false, timeout: 120000 }, async () => {
    const dbDir = mkdtempSync(join(tmpdir(), 'velkora-e2e-lost-db-'));
    try {
      const server = await startServer({ dbDir });
      const { dbPath } = server;
      await server.stop();
      sql(dbPath, 'DROP TABLE id_tags; ALTER TABLE users DROP COLUMN credentials_changed_at;');

      const { code, output } = await runOn(dbPath);
      assert.equal(code, 1, output);
      assert.match(output, /Migrations completed/);
      assert.match(output,
        /Server start failed: .*The database lacks what the server reads: table id_tags, column users\.credentials_changed_at\n/);
      assert.doesNotMatch(output, /Headless server running/);
    } finally {
      rmSync(dbDir, { recursive: true, force: true });
    }
  });

test('a table dropped at run time makes its writes storage failures and /health fail',
  { skip: skipReason ?? false, timeout: 120000 }, async () => {
    const server = await startServer();
    let s;
    try {
      s = await station(server, 'CP-DROP-1');
      assert.equal((await health(server)).status, 200);
      sql(server.dbPath, 'DROP TABLE transactions');

      assert.equal(await errorCodeOf(s, ...start(1)), 'InternalError');
      const failing = await health(server);
      assert.equal(failing.status, 503);
      assert.deepEqual(failing.body.database, { status: 'error', latency_ms: null });
      // It stays so: the table does not come back while the server runs.
      assert.ok((await s.call('Heartbeat', {})).currentTime);
      assert.equal(await errorCodeOf(s, ...start(2)), 'InternalError');
      assert.equal((await health(server)).status, 503);
      const log = await server.waitForOutput(/Database schema lacks a table or column the server uses/);
      assert.equal(occurrences(log, 'Database schema lacks a table or column the server uses'), 1, log);
      assert.match(log, /no such table: .*transactions/);
    } finally {
      await s?.close({ force: true });
      await server.stop();
    }
  });

// What is done to the files under the running server.
const losses = [
  { name: 'the database directory removed', lose: (dbPath, dbDir) => rmSync(dbDir, { recursive: true, force: true }),
    gone: /ocpp\.db(-wal|-shm)? was removed/ },
  { name: 'the WAL removed', lose: (dbPath) => unlinkSync(`${dbPath}-wal`), gone: /ocpp\.db-wal was removed/ },
  { name: 'the database file replaced', lose: (dbPath) => {
    copyFileSync(dbPath, `${dbPath}.copy`);
    renameSync(`${dbPath}.copy`, dbPath);
  }, gone: /ocpp\.db was replaced/ },
];

for (const { name, lose, gone } of losses) {
  test(`${name} under a running server is noticed within seconds and no write is answered as stored`,
    { skip: skipReason ?? false, timeout: 120000 }, async () => {
      const dbDir = mkdtempSync(join(tmpdir(), 'velkora-e2e-lost-db-'));
      const server = await startServer({ dbDir });
      let s;
      try {
        s = await station(server, 'CP-GONE-1');
        const [method, params] = start(1);
        const { transactionId } = await s.call(method, params);
        assert.ok(transactionId > 0);
        assert.equal((await health(server)).status, 200);

        lose(server.dbPath, dbDir);
        const failing = await healthFails(server);
        assert.equal(failing.status, 503, JSON.stringify(failing.body));
        assert.equal(failing.body.status, 'degraded');
        assert.deepEqual(failing.body.database, { status: 'error', latency_ms: null });

        const stop = { transactionId, idTag: 'LOST-TAG', meterStop: 2100, timestamp: now(), reason: 'Local' };
        assert.equal(await errorCodeOf(s, 'StopTransaction', stop), 'InternalError');
        assert.equal(await errorCodeOf(s, ...start(2)), 'InternalError');
        assert.equal(await errorCodeOf(s, 'StatusNotification', { connectorId: 1, errorCode: 'NoError', status: 'Available' }),
          'InternalError');
        assert.equal((await health(server)).status, 503);

        const log = await server.waitForOutput(/Database file is gone/);
        assert.equal(occurrences(log, 'Database file is gone'), 1, log);
        assert.match(log, gone);
        // The one line of the database (each refused message has its own where it is answered).
        const errors = log.split('\n').filter((l) => / error db: /.test(l));
        assert.equal(errors.length, 1, errors.join('\n'));
      } finally {
        await s?.close({ force: true });
        await server.stop();
        rmSync(dbDir, { recursive: true, force: true });
      }
    });
}
