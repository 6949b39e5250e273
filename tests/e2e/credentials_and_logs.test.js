// Credentials end exactly and never reach the log: a token issued just before a password change
// or a disabling is refused from the change on, even within the same second, while a sign-in
// right after it works; at debug level no token or API key shows in any line, however its query
// parameter is spelt; with the json format every line the server writes is a JSON object.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';

import { serverRunsNothing } from './lib/session.js';
import { api, login, startCommandServer } from './lib/commands.js';

const skipReason = serverRunsNothing();

function start(logging = '') {
  return startCommandServer({ extraToml: logging, commandTimeoutMs: null });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const nowSecond = () => Math.floor(Date.now() / 1000);
const issuedAt = (token) => JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString()).iat;
const me = async (server, token) => (await api(server, token, 'GET', '/api/v1/auth/me')).status;

// Each try starts just after a second begins, so the token and the change mostly share it; a try
// counts as the same second when the clock still shows the token's `iat` after the change answered.
test('a token issued just before a password change or a disabling is refused, even in the same second',
  { skip: skipReason ?? false }, async (t) => {
    const server = await start();
    try {
      const adminToken = await login(server);
      const operator = { username: 'e2e-operator', password: 'operator-password-0' };
      const created = await api(server, adminToken, 'POST', '/api/v1/users',
        { username: operator.username, email: 'e2e-operator@example.test', password: operator.password, role: 'operator' });
      assert.equal(created.status, 201, created.text);
      const operatorId = created.json.data.id;

      let sameSecond = 0;
      let tries = 0;
      for (; tries < 20 && (tries < 6 || sameSecond < 2); tries++) {
        await sleep(1000 - (Date.now() % 1000) + 5);
        const before = await login(server, operator);
        const next = `operator-password-${tries + 1}`;
        const changed = await api(server, before, 'PUT', '/api/v1/auth/change-password',
          { current_password: operator.password, new_password: next });
        assert.equal(changed.status, 200, changed.text);
        if (issuedAt(before) === nowSecond()) sameSecond++;
        assert.equal(await me(server, before), 401, `try ${tries}: the token from before the change still works`);
        operator.password = next;
        const after = await login(server, operator);
        assert.equal(await me(server, after), 200, `try ${tries}: a sign-in right after the change`);

        // Disabled and enabled again at once: the token from before stays void, a new sign-in works.
        await sleep(1000 - (Date.now() % 1000) + 5);
        const beforeDisable = await login(server, operator);
        for (const isActive of [false, true]) {
          const r = await api(server, adminToken, 'PUT', `/api/v1/users/${operatorId}`, { is_active: isActive });
          assert.equal(r.status, 200, r.text);
        }
        assert.equal(await me(server, beforeDisable), 401, `try ${tries}: the token from before the disabling`);
        assert.equal(await me(server, await login(server, operator)), 200, `try ${tries}: a sign-in after enabling`);
      }
      t.diagnostic(`${sameSecond} of ${tries} tries in the same second`);
      assert.ok(sameSecond >= 1, `the same second was never hit in ${tries} tries`);
    } finally {
      await server.stop();
    }
  });

function openSocket(url) {
  return new Promise((resolve) => {
    const socket = new WebSocket(url);
    socket.once('open', () => { socket.close(); resolve('open'); });
    socket.once('unexpected-response', (_req, res) => { res.resume(); resolve(res.statusCode); });
    socket.once('error', () => resolve('error'));
  });
}

// One table of requests, each carrying a credential in its query, against both formats. The
// credential shows in no line, whatever the answer (served, refused, unknown route) and however
// its name is written.
for (const format of ['text', 'json']) {
  test(`at debug level (${format} format) no token or API key reaches the log`, { skip: skipReason ?? false }, async () => {
    const server = await start(['[logging]', 'level = "debug"', `format = "${format}"`].join('\n'));
    let stopped = false;
    try {
      const token = await login(server);
      const key = await api(server, token, 'POST', '/api/v1/api-keys', { name: 'log check', scopes: [] });
      assert.equal(key.status, 201, key.text);
      const apiKey = key.json.data.key;
      const password = 'a-password-in-a-query';
      const secrets = [token, apiKey, password, encodeURIComponent(token), encodeURIComponent(apiKey)];

      const rows = [
        { path: `/api/v1/charge-points?%74oken=${token}`, auth: null, status: 401 },
        { path: `/api/v1/charge-points?TOKEN=${token}&Api_Key=${apiKey}`, auth: token, status: 200 },
        { path: `/api/v1/charge-points?api_key=${encodeURIComponent(apiKey)}`, auth: 'not-a-token', status: 401 },
        { path: `/api/v1/no-such-route?Api%5Fkey=${apiKey}&access_token=${token}`, auth: token, status: 404 },
        { path: `/api/v1/charge-points?page=1&apikey=${apiKey}&key=${apiKey}&password=${password}&Secret=${password}`,
          auth: token, status: 200 },
      ];
      for (const row of rows) {
        const r = await api(server, row.auth, 'GET', row.path);
        assert.equal(r.status, row.status, `${row.path}: ${r.text}`);
      }
      const socketBase = `ws://127.0.0.1:${server.apiPort}/api/v1/notifications/ws`;
      assert.equal(await openSocket(`${socketBase}?%74oken=${encodeURIComponent(token)}`), 'open');
      // Only `token` is read as the credential: in another case it is refused, and masked all the same.
      assert.equal(await openSocket(`${socketBase}?charge_point_id=CP1&ToKeN=${encodeURIComponent(apiKey)}`), 401);
      assert.equal(await openSocket(`${socketBase}?token=${encodeURIComponent(apiKey)}x`), 401);
      assert.equal(await openSocket(`${socketBase}?%54oken=${token.slice(0, -2)}`), 401);
      // The last line of the last request, then everything before it has been written.
      await api(server, null, 'GET', '/health?last=1');
      await server.waitForOutput(/finished processing request[^\n]*last=1/, 10000);
      const output = server.output();

      assert.match(output, /%74oken=\*\*\*/);
      assert.match(output, /Api_Key=\*\*\*/);
      for (const secret of secrets) assert.ok(!output.includes(secret), `a credential is in the log:\n${output}`);
      assert.ok(!output.includes(token.slice(0, -2)), 'the refused socket\'s token is in the log');

      if (format === 'json') {
        await server.stop();
        stopped = true;
        const lines = server.output().split('\n').filter((l) => l.length > 0);
        for (const line of lines) assert.doesNotThrow(() => JSON.parse(line), `not JSON: ${line}`);
        const warnings = lines.map((l) => JSON.parse(l)).filter((r) => r.level === 'warn');
        assert.ok(warnings.some((r) => /Built-in JWT signing secret/.test(r.message)), lines.join('\n'));
        assert.ok(lines.some((l) => JSON.parse(l).message === 'finished processing request'));
      }
    } finally {
      if (!stopped) await server.stop();
    }
  });
}
