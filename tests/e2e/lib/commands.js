// Helpers of the command endpoint tests: a server with a short command timeout, REST calls as a
// logged-in user, a strict station that records every CALL it receives and answers from a table,
// and the live events of the server.
import assert from 'node:assert/strict';
import { RPCClient, createRPCError } from 'ocpp-rpc';
import WebSocket from 'ws';

import { startServer } from './server.js';

export const ADMIN = { username: 'e2e-admin', password: 'e2e-admin-password' };
// Silence is told by the server's own timeout: 30 s in production, shorter here for the few silent rows,
// yet long enough that a station that does answer is never timed out on a loaded machine.
export const COMMAND_TIMEOUT_MS = 5000;

// A server with the e2e administrator and rate limits no test reaches; `extraToml` adds sections,
// `commandTimeoutMs` (null: the built-in 30 s) is how long a command waits for its answer.
export function startCommandServer({ extraToml = '', commandTimeoutMs = COMMAND_TIMEOUT_MS } = {}) {
  return startServer({
    extraToml: [
      '[admin]',
      `username = "${ADMIN.username}"`,
      'email = "e2e-admin@example.test"',
      `password = "${ADMIN.password}"`,
      '',
      '[rate_limit]',
      'api_requests_per_minute = 100000',
      'login_attempts_per_minute = 1000',
      '',
      extraToml,
    ].join('\n'),
    env: commandTimeoutMs === null ? {} : { VELKORA_COMMAND_TIMEOUT_MS: String(commandTimeoutMs) },
  });
}

export async function api(server, token, method, path, body, { rawBody, contentType } = {}) {
  const headers = {};
  if (token) headers.authorization = `Bearer ${token}`;
  let payload;
  if (rawBody !== undefined) payload = rawBody;
  else if (body !== undefined) payload = JSON.stringify(body);
  if (payload !== undefined) headers['content-type'] = contentType ?? 'application/json';
  const response = await fetch(`${server.apiUrl}${path}`, { method, headers, body: payload });
  const text = await response.text();
  let json;
  try { json = JSON.parse(text); } catch { json = undefined; }
  return { status: response.status, json, text };
}

export async function login(server, { username, password } = ADMIN) {
  const r = await api(server, null, 'POST', '/api/v1/auth/login', { username, password });
  assert.equal(r.status, 200, r.text);
  return r.json.data.token;
}

// A user of `role` and its token.
export async function userToken(server, adminToken, role) {
  const username = `e2e-${role}`;
  const password = `${role}-password-123`;
  const created = await api(server, adminToken, 'POST', '/api/v1/users',
    { username, email: `${username}@example.test`, password, role });
  assert.equal(created.status, 201, created.text);
  return login(server, { username, password });
}

// The station's answers: an object is the CALLRESULT payload, { error: [code, text] } a CALLERROR,
// 'silence' no answer at all.
export const silence = 'silence';

// A strict station (every frame checked against the official schemas both ways) that records
// the CALLs it receives and answers each from `station.reply`, by action.
export function recordingStation(server, identity, protocol) {
  const client = new RPCClient({ endpoint: server.wsUrl, identity, protocols: [protocol], strictMode: true });
  const station = { client, calls: [], replies: {} };
  client.handle(({ method, params }) => {
    station.calls.push({ action: method, payload: params });
    const reply = station.replies[method];
    if (reply === undefined) throw createRPCError('NotImplemented', `no answer for ${method}`);
    if (reply === silence) return new Promise(() => {});
    if (reply.error) throw createRPCError(reply.error[0], reply.error[1]);
    return typeof reply === 'function' ? reply(params) : reply;
  });
  return station;
}

// Live events of the server, in arrival order.
export async function eventFeed(server, token, eventTypes) {
  const url = `ws://127.0.0.1:${server.apiPort}/api/v1/notifications/ws?token=${encodeURIComponent(token)}` +
    (eventTypes ? `&event_types=${eventTypes.join(',')}` : '');
  const socket = new WebSocket(url);
  const events = [];
  // The server greets a new subscriber first; only the events themselves are kept.
  socket.on('message', (data) => {
    const message = JSON.parse(String(data));
    if (message.type !== 'connected') events.push(message);
  });
  await new Promise((resolve, reject) => { socket.once('open', resolve); socket.once('error', reject); });
  return {
    events,
    async waitFor(count, timeoutMs = 5000) {
      const deadline = Date.now() + timeoutMs;
      while (events.length < count && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      return events;
    },
    close() { socket.terminate(); },
  };
}

export async function metricValue(server, name, action) {
  const text = await (await fetch(`${server.apiUrl}/metrics`)).text();
  const line = text.split('\n').find((l) => l.startsWith(`${name}{`) && l.includes(`action="${action}"`));
  return line ? Number(line.split(' ').pop()) : 0;
}

// Runs one row of a command table: the REST call, the REST answer, and exactly the CALLs the
// station received for it (none when `sent` is null).
export async function runRow(server, token, station, row) {
  station.calls.length = 0;
  if (row.action) station.replies[row.action] = row.reply;
  const r = await api(server, token, row.method ?? 'POST', row.path, row.body, row.options);
  assert.equal(r.status, row.status, `${row.name}: ${r.text}`);
  if (row.answer !== undefined) assert.deepEqual(r.json, row.answer, row.name);
  if (row.error !== undefined) {
    assert.equal(r.json?.success, false, row.name);
    if (row.error instanceof RegExp) assert.match(r.json.error, row.error, row.name);
    else assert.equal(r.json.error, row.error, row.name);
  }
  if (row.text !== undefined) assert.match(r.text, row.text, row.name);
  // `sent` may be a function of the payload received, for members that vary (clock request ids).
  const sent = typeof row.sent === 'function' ? row.sent(station.calls[0]?.payload ?? {}) : row.sent;
  const expectedCalls = sent === null || sent === undefined ? [] : [{ action: row.action, payload: sent }];
  assert.deepEqual(station.calls, expectedCalls, `${row.name}: CALLs received`);
  return r;
}

// A request id taken from the clock: whole Unix seconds, now or a moment ago (or just above, when
// the station had one in this second already).
export function clockRequestId(received) {
  const now = Math.floor(Date.now() / 1000);
  assert.ok(Number.isInteger(received) && Math.abs(received - now) <= 5, `request id ${received} is not near ${now}`);
  return received;
}

export function ok(data) {
  return { success: true, data };
}
