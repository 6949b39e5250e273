// A strict station (every frame checked against the official JSON schemas) against the real
// headless server with HTTP Basic station authentication, managed over REST: the live lists see
// it, and the password set and removed over REST decides whether it may connect.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { RPCClient } from 'ocpp-rpc';

import { startServer } from './lib/server.js';
import { serverRunsNothing, sql } from './lib/session.js';

const skipReason = serverRunsNothing();
const ADMIN = { email: 'admin@e2e.local', password: 'e2e-admin-password' };
const ID = 'CP-E2E-PW';

async function api(server, method, path, { token, body } = {}) {
  const headers = {};
  if (token) headers.authorization = `Bearer ${token}`;
  if (body !== undefined) headers['content-type'] = 'application/json';
  const response = await fetch(`${server.apiUrl}${path}`, {
    method, headers, body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: response.status, body: await response.json() };
}

// 'admitted' when the station's Heartbeat is answered; otherwise the close code it was given.
async function tryStation(server, password) {
  const station = new RPCClient({
    endpoint: server.wsUrl, identity: ID, password, protocols: ['ocpp1.6'], strictMode: true, reconnect: false,
  });
  let closeCode = null;
  station.on('disconnect', ({ code }) => { closeCode = code; });
  try {
    await station.connect();
    await station.call('Heartbeat', {});
    return { outcome: 'admitted', station };
  } catch {
    await station.close({ force: true }).catch(() => {});
    return { outcome: closeCode };
  }
}

async function waitFor(check, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > deadline) return false;
    await new Promise((r) => setTimeout(r, 25));
  }
  return true;
}

test('the REST password decides whether a Basic-auth station connects, and the live lists follow it',
  { skip: skipReason ?? false, timeout: 60000 }, async () => {
    const server = await startServer({
      extraToml: [
        '[ws_auth]', 'mode = "basic"', '',
        '[admin]', 'username = "admin"', `email = "${ADMIN.email}"`, `password = "${ADMIN.password}"`, '',
      ].join('\n'),
    });
    let admitted = null;
    try {
      const login = await api(server, 'POST', '/api/v1/auth/login',
        { body: { username: ADMIN.email, password: ADMIN.password } });
      assert.equal(login.status, 200);
      const token = login.body.data.token;
      const as = (method, path, body) => api(server, method, path, { token, body });

      assert.equal((await as('POST', '/api/v1/charge-points', { id: ID, num_connectors: 1 })).status, 201);
      assert.equal((await tryStation(server, 'station-secret-1')).outcome, 1008);

      const set = await as('PUT', `/api/v1/charge-points/${ID}/password`, { password: 'station-secret-1' });
      assert.equal(set.status, 200);
      assert.deepEqual(set.body, {
        success: true,
        data: { message: `Password set for charge point '${ID}'. Use Basic Auth for WS connections.`, has_password: true },
      });
      assert.match(sql(server.dbPath, `SELECT password_hash FROM charge_points WHERE id = '${ID}'`), /^\$2b\$12\$.{53}$/);

      const first = await tryStation(server, 'station-secret-1');
      assert.equal(first.outcome, 'admitted');
      admitted = first.station;
      const boot = await admitted.call('BootNotification', { chargePointVendor: 'Volt', chargePointModel: 'E2E' });
      assert.equal(boot.status, 'Accepted');

      assert.deepEqual((await as('GET', '/api/v1/charge-points/online')).body, { success: true, data: [ID] });
      assert.deepEqual((await as('GET', '/api/v1/monitoring/online')).body, { success: true, data: [ID] });
      const station = (await as('GET', `/api/v1/charge-points/${ID}`)).body.data;
      assert.equal(station.is_online, true);
      assert.equal(station.vendor, 'Volt');
      assert.equal(station.ocpp_version, '1.6');
      assert.equal('password_hash' in station, false);
      assert.deepEqual((await as('GET', '/api/v1/charge-points/stats')).body.data,
        { total: 1, online: 1, offline: 0, charging: 0 });
      const [beat] = (await as('GET', '/api/v1/monitoring/heartbeats')).body.data;
      assert.equal(beat.is_connected, true);
      assert.ok(beat.seconds_since_heartbeat >= 0 && beat.seconds_since_heartbeat < 60);

      assert.equal((await tryStation(server, 'wrong-secret')).outcome, 1008);

      await admitted.close({ force: true });
      admitted = null;
      assert.ok(await waitFor(async () => (await as('GET', '/api/v1/charge-points/online')).body.data.length === 0));

      const removed = await as('DELETE', `/api/v1/charge-points/${ID}/password`);
      assert.equal(removed.body.data.has_password, false);
      assert.equal(sql(server.dbPath, `SELECT ifnull(password_hash, 'NULL') FROM charge_points WHERE id = '${ID}'`), 'NULL');
      assert.equal((await tryStation(server, 'station-secret-1')).outcome, 1008);
      assert.match(server.output(), /has no password configured/);
      assert.doesNotMatch(server.output(), /station-secret-1/);
    } finally {
      if (admitted) await admitted.close({ force: true }).catch(() => {});
      await server.stop();
    }
  });
