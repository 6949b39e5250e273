// OCPP-J lets the central system have one CALL outstanding per station: commands that operators
// send together reach a strict station one at a time, in the order asked, each answered with its
// own reply; the line behind a station is bounded (503) and a command whose time runs out while
// it waits is never sent.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { RPCClient, createRPCError } from 'ocpp-rpc';

import { api, login, startCommandServer, userToken } from './lib/commands.js';
import { serverRunsNothing } from './lib/session.js';

const skipReason = serverRunsNothing();
// Long enough that the commands waiting behind a silent one are plainly out of time when it
// times out, on a loaded machine too.
const COMMAND_TIMEOUT_MS = 10000;
const QUEUE_MAX = 2;

function startLineServer() {
  return startCommandServer({
    extraToml: ['[network_limits]', `ws_command_queue_max = ${QUEUE_MAX}`].join('\n'),
    commandTimeoutMs: COMMAND_TIMEOUT_MS,
  });
}

const versions = [
  { protocol: 'ocpp1.6', id: 'CP-LINE-16',
    boot: { chargePointVendor: 'Volt', chargePointModel: 'LINE-16' } },
  { protocol: 'ocpp2.0.1', id: 'CP-LINE-201',
    boot: { reason: 'PowerUp', chargingStation: { vendorName: 'Volt', model: 'LINE-201' } } },
];

// A strict station that counts the CALLs it holds unanswered. DataTransfer is answered after
// `delayMs` with its own messageId as data (or never, while `silent`); the rest are refused.
async function countingStation(server, { protocol, id, boot }, delayMs = 250) {
  const client = new RPCClient({ endpoint: server.wsUrl, identity: id, protocols: [protocol], strictMode: true });
  const station = { id, client, received: [], outstanding: 0, most: 0, silent: false };
  client.handle(async ({ method, params }) => {
    station.received.push(method === 'DataTransfer' ? params.messageId : method);
    station.outstanding += 1;
    station.most = Math.max(station.most, station.outstanding);
    if (station.silent) return new Promise(() => {});
    await sleep(delayMs);
    station.outstanding -= 1;
    if (method !== 'DataTransfer') throw createRPCError('NotImplemented', `no answer for ${method}`);
    return { status: 'Accepted', data: params.messageId };
  });
  await client.connect();
  await client.call('BootNotification', boot);
  return station;
}

function dataTransfer(server, token, id, messageId) {
  return api(server, token, 'POST', `/api/v1/charge-points/${id}/data-transfer`,
    { vendor_id: 'com.volt', message_id: messageId, data: 'x' });
}

async function until(what, done, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  while (!done()) {
    if (Date.now() > deadline) assert.fail(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

test('commands sent together reach each version one at a time, in order', { skip: skipReason ?? false,
  timeout: 90000 }, async () => {
  const server = await startLineServer();
  const stations = [];
  try {
    for (const version of versions) stations.push(await countingStation(server, version));
    const operator = await userToken(server, await login(server), 'operator');

    for (const station of stations) {
      const id = station.id;
      // Asked one after another while the earlier ones still wait: sent in that order. More
      // than the line holds are asked, but never more than it holds at once.
      const ordered = [];
      const names = ['m0', 'm1', 'm2', 'm3', 'm4', 'm5'];
      for (const [i, name] of names.entries()) {
        ordered.push(dataTransfer(server, operator, id, name));
        await sleep(100);
        // Room in the line for the next: one out, at most QUEUE_MAX waiting.
        await until(`room after ${name}`, () => station.received.length >= i + 2 - QUEUE_MAX);
      }
      const answers = await Promise.all(ordered);
      answers.forEach((r, i) => {
        assert.equal(r.status, 200, `${id} ${names[i]}: ${r.text}`);
        assert.deepEqual(r.json.data, { status: 'Accepted', data: names[i] }, `${id} ${names[i]}`);
      });
      assert.deepEqual(station.received, names, `${id}: CALLs in the order asked`);

      // A burst asked at the same moment: each still gets its own answer, one CALL at a time.
      station.received.length = 0;
      const burst = ['b0', 'b1', 'b2'];
      const burstAnswers = await Promise.all(burst.map((name) => dataTransfer(server, operator, id, name)));
      burstAnswers.forEach((r, i) => {
        assert.equal(r.status, 200, `${id} ${burst[i]}: ${r.text}`);
        assert.deepEqual(r.json.data, { status: 'Accepted', data: burst[i] }, `${id} ${burst[i]}`);
      });
      assert.deepEqual([...station.received].sort(), burst, `${id}: every CALL of the burst went out once`);
      assert.equal(station.most, 1, `${id}: at most one CALL outstanding at any time`);
    }
  } finally {
    for (const station of stations) await station.client.close({ force: true }).catch(() => {});
    await server.stop();
  }
});

test('a silent station holds only its own line: the full line answers 503, the waiting time out unsent', {
  skip: skipReason ?? false, timeout: 90000 }, async () => {
  const server = await startLineServer();
  const stations = [];
  try {
    const [silent, other] = [await countingStation(server, versions[0]), await countingStation(server, versions[1])];
    stations.push(silent, other);
    silent.silent = true;
    const operator = await userToken(server, await login(server), 'operator');
    const id = silent.id;

    const started = Date.now();
    const first = dataTransfer(server, operator, id, 'first');
    await until('the first CALL', () => silent.received.length === 1);
    const waiting = [dataTransfer(server, operator, id, 'w1'), dataTransfer(server, operator, id, 'w2')];
    await sleep(500);  // both are in the line before the next asks

    const refused = await dataTransfer(server, operator, id, 'refused');
    assert.equal(refused.status, 503, refused.text);
    assert.deepEqual(refused.json,
      { success: false, data: null, error: `Command queue full for charge point ${id}: ${QUEUE_MAX} commands waiting` });

    // Another station is served at once meanwhile.
    const served = await dataTransfer(server, operator, other.id, 'other');
    assert.equal(served.status, 200, served.text);
    assert.deepEqual(served.json.data, { status: 'Accepted', data: 'other' });
    assert.ok(Date.now() - started < COMMAND_TIMEOUT_MS / 2, 'the other station did not wait for the silent one');

    for (const r of [await first, ...(await Promise.all(waiting))]) {
      assert.equal(r.status, 500, r.text);
      assert.deepEqual(r.json, { success: false, data: null, error: 'Response timeout' });
    }
    assert.ok(Date.now() - started < COMMAND_TIMEOUT_MS * 1.5, 'the waiting commands took no time of their own');
    await sleep(1000);  // a CALL sent at the timeout would have arrived by now
    assert.deepEqual(silent.received, ['first'], 'the commands that ran out of time waiting were never sent');
    assert.equal(silent.most, 1);
    await server.waitForOutput(/Command timed out before it was sent/);
    assert.match(server.output(), /Command timed out before it was sent/);

    // The line is free again once its commands ended.
    silent.silent = false;
    silent.outstanding = 0;
    const after = await dataTransfer(server, operator, id, 'after');
    assert.equal(after.status, 200, after.text);
    assert.deepEqual(silent.received, ['first', 'after']);
  } finally {
    for (const station of stations) await station.client.close({ force: true }).catch(() => {});
    await server.stop();
  }
});
