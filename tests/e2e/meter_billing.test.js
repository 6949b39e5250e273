// What a session is billed from the station's energy register, against the real headless server and
// strict stations (every frame both ways checked against the official JSON schemas): a table of
// sessions, each on its own station at 1000 minor units per kWh, so the bill is the Wh delivered,
// counted once in the session row and once in its connector's counters.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';

import { api, login, ok, recordingStation, startCommandServer } from './lib/commands.js';
import { serverRunsNothing, sql } from './lib/session.js';

const skipReason = serverRunsNothing();
const now = () => new Date().toISOString();
const PRICE = 1000;
const TAG = 'METER-TAG';

// Samples of the energy register. 2.0.1 carries numbers with a unit of measure, 1.6 text.
const ENERGY = 'Energy.Active.Import.Register';
const wh = (value, extra = {}) => ({ value, measurand: ENERGY, unitOfMeasure: { unit: 'Wh' }, ...extra });
const scaled = (value, multiplier) => wh(value, { unitOfMeasure: { unit: 'Wh', multiplier } });
const kwh = (value) => wh(value, { unitOfMeasure: { unit: 'kWh' } });
const phases = (l1, l2, l3) => [wh(l1, { phase: 'L1' }), wh(l2, { phase: 'L2' }), wh(l3, { phase: 'L3' })];
const wh16 = (value, extra = {}) => ({ value: String(value), measurand: ENERGY, unit: 'Wh', ...extra });
const phases16 = (l1, l2, l3) => [wh16(l1, { phase: 'L1' }), wh16(l2, { phase: 'L2' }), wh16(l3, { phase: 'L3' })];

// Steps of a session. A 2.0.1 event takes one meterValue per list of samples given.
const readings = (sampleLists) => sampleLists.map((sampledValue) => ({ timestamp: now(), sampledValue }));
const started = (...samples) => ({ do: 'TransactionEvent', eventType: 'Started', samples });
const updated = (...samples) => ({ do: 'TransactionEvent', eventType: 'Updated', samples });
const ended = (...samples) => ({ do: 'TransactionEvent', eventType: 'Ended', samples });
// The station sends an earlier step again, word for word, as from its queue after being offline.
const resent = (step, offline = false) => ({ do: 'resent', step, offline });
const start16 = (meterStart, timestamp) => ({ do: 'StartTransaction', meterStart, timestamp });
const meter16 = (...sampledValue) => ({ do: 'MeterValues', sampledValue });
const stop16 = (meterStop, timestamp) => ({ do: 'StopTransaction', meterStop, timestamp });
const remoteStop = { do: 'remoteStop' };
// The session's row as it stands at that point, column by column.
const row = (columns) => ({ do: 'row', columns });
const check = (fn) => ({ do: 'check', fn });

// `bill` is the session's bill (= Wh) once the steps are done; null for a session still running.
const cases = [
  { name: 'the first reading of a session started without one is its start', id: 'CP-MB-NOSTART', v: '2.0.1',
    steps: [started(), check(noEnergyShown), updated([wh(5000000)]), ended([wh(5010000)])], bill: 10000 },
  { name: 'a multiplier of 3 scales the register', id: 'CP-MB-MULT3', v: '2.0.1',
    steps: [started([scaled(100, 3)]), ended([scaled(110, 3)])], bill: 10000 },
  { name: 'a multiplier of -1 scales the register', id: 'CP-MB-MULTNEG', v: '2.0.1',
    steps: [started([scaled(50000, -1)]), ended([scaled(150000, -1)])], bill: 10000 },
  { name: 'phase samples beside the total never replace it', id: 'CP-MB-TOTALPH', v: '2.0.1',
    steps: [started([wh(30000), ...phases(10000, 10000, 10000)]), ended([wh(36000), ...phases(12000, 12000, 12000)])],
    bill: 6000 },
  { name: 'per-phase samples alone add up to the total', id: 'CP-MB-PHASES', v: '2.0.1',
    steps: [started(phases(10000, 10000, 10000)), ended(phases(12000, 12000, 12000))], bill: 6000 },
  { name: 'a register above 2^31 Wh', id: 'CP-MB-BIGWH', v: '2.0.1',
    steps: [started([wh(3000000000)]), ended([wh(3000010000)])], bill: 10000 },
  { name: 'a register above 2^31 Wh read in kWh', id: 'CP-MB-BIGKWH', v: '2.0.1',
    steps: [started([kwh(3000000)]), ended([kwh(3000010)])], bill: 10000 },
  { name: 'a Transaction.Begin sample in an Updated is the start', id: 'CP-MB-BEGIN', v: '2.0.1',
    steps: [started(), updated([wh(7000, { context: 'Transaction.Begin' })], [wh(12000, { context: 'Sample.Periodic' })]),
      ended([wh(17000)])], bill: 10000 },
  { name: 'an infinite 1.6 reading is not a reading', id: 'CP-MB-INF', v: '1.6',
    steps: [start16(100000), meter16(wh16('Infinity')), remoteStop, stop16(105000)], bill: 5000 },
  { name: 'a 1.6 reading beyond any register is not a reading', id: 'CP-MB-1E300', v: '1.6',
    steps: [start16(100000), meter16(wh16('1e300')), remoteStop, stop16(105000)], bill: 5000 },
  { name: 'a remote stop before the first reading leaves the start to the final reading', id: 'CP-MB-EARLY', v: '2.0.1',
    steps: [started(), remoteStop, row({ status: 'Completed', total_cost: 0 }),
      ended([wh(7000, { context: 'Transaction.Begin' }), wh(17000, { context: 'Transaction.End' })])], bill: 10000 },
  { name: 'a 1.6 remote stop closes at the total, not at the last phase', id: 'CP-MB-PH16', v: '1.6',
    steps: [start16(100000), meter16(wh16(110000), ...phases16(3600, 3700, 3700)), remoteStop,
      row({ status: 'Completed', meter_stop: 110000, last_meter_value: 110000, total_cost: 10000 }),
      stop16(110000), row({ meter_stop: 110000, total_cost: 10000 })], bill: 10000 },
  { name: 'a replayed queue bills the session once', id: 'CP-MB-REPLAY', v: '2.0.1',
    steps: replayed(), bill: 5000 },
  { name: 'a Started sent twice starts one session', id: 'CP-MB-TWICE', v: '2.0.1',
    steps: startedTwice(), bill: null },
  { name: 'a plain 1.6 session', id: 'CP-MB-PLAIN16', v: '1.6',
    steps: [start16(1000), stop16(11000)], bill: 10000 },
  { name: 'a plain 2.0.1 session', id: 'CP-MB-PLAIN201', v: '2.0.1',
    steps: [started([wh(1000)]), updated([wh(6000)]), ended([wh(11000)])], bill: 10000 },
  { name: 'a 1.6 stop at a leap second', id: 'CP-MB-LEAP', v: '1.6',
    steps: [start16(1000, '2016-12-31T23:00:00Z'), stop16(11000, '2016-12-31T23:59:60Z')], bill: 10000 },
  { name: 'a 1.6 reading below the start is not the last reading', id: 'CP-MB-BELOW', v: '1.6',
    steps: [start16(100000), meter16(wh16(90000)), check(belowStartNotKept), stop16(110000)], bill: 10000 },
];

function replayed() {
  const begin = started([wh(10000)]);
  const end = ended([wh(15000)]);
  return [begin, end, row({ status: 'Completed', total_cost: 5000 }), resent(begin, true), resent(end, true)];
}

function startedTwice() {
  const begin = started([wh(1000)]);
  return [begin, resent(begin)];
}

// Nothing is delivered before the first reading, so the API shows no energy yet.
async function noEnergyShown({ server, token, name }, id) {
  const r = await api(server, token, 'GET', `/api/v1/transactions/${id}`);
  assert.equal(r.status, 200, `${name}: ${r.text}`);
  assert.ok(!('energy_consumed_wh' in r.json.data), `${name}: energy shown before any reading: ${r.text}`);
}

async function belowStartNotKept({ server, name }, id) {
  const last = sql(server.dbPath, `SELECT coalesce(last_meter_value, 'none') FROM transactions WHERE id = ${id}`);
  assert.notEqual(last, '90000', `${name}: a reading below the start was kept as the last one`);
}

const versions = {
  '1.6': {
    protocol: 'ocpp1.6',
    async announce(client) {
      await client.call('BootNotification', { chargePointVendor: 'Volt', chargePointModel: 'MB-16' });
      await client.call('StatusNotification', { connectorId: 1, errorCode: 'NoError', status: 'Available' });
    },
  },
  '2.0.1': {
    protocol: 'ocpp2.0.1',
    async announce(client) {
      await client.call('BootNotification', { reason: 'PowerUp', chargingStation: { vendorName: 'Volt', model: 'MB-201' } });
      await client.call('StatusNotification', { timestamp: now(), connectorStatus: 'Available', evseId: 1, connectorId: 1 });
    },
  },
};

const TRIGGER = { Started: 'Authorized', Updated: 'MeterValuePeriodic', Ended: 'EVDeparted' };

function transactionEvent(session, step) {
  const { eventType } = step;
  return {
    eventType, timestamp: now(), triggerReason: TRIGGER[eventType], seqNo: session.seqNo++,
    transactionInfo: { transactionId: `${session.id}-TX`, ...(eventType === 'Ended' ? { stoppedReason: 'EVDisconnected' } : {}) },
    evse: { id: 1, connectorId: 1 },
    ...(eventType === 'Started' ? { idToken: { idToken: TAG, type: 'ISO14443' } } : {}),
    ...(step.samples.length ? { meterValue: readings(step.samples) } : {}),
  };
}

// What the station must be answered: the token's status where it sent one.
function expectedAnswer(payload) {
  return payload.idToken ? { idTokenInfo: { status: 'Accepted' } } : {};
}

async function waitUntil(what, condition, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (condition()) return;
    if (Date.now() > deadline) assert.fail(`${what}: not within ${timeoutMs} ms`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function runStep(session, step) {
  const { client } = session.station;
  const { name } = session;
  switch (step.do) {
    case 'TransactionEvent': {
      const payload = transactionEvent(session, step);
      const answer = await client.call('TransactionEvent', payload);
      session.sent.set(step, { payload, answer });
      assert.deepEqual(answer, expectedAnswer(payload), `${name}: answer to ${step.eventType}`);
      return;
    }
    case 'resent': {
      const first = session.sent.get(step.step);
      const payload = step.offline ? { ...first.payload, offline: true } : first.payload;
      assert.deepEqual(await client.call('TransactionEvent', payload), first.answer,
        `${name}: a ${payload.eventType} sent again is answered as the first`);
      return;
    }
    case 'StartTransaction': {
      const answer = await client.call('StartTransaction', {
        connectorId: 1, idTag: TAG, meterStart: step.meterStart, timestamp: step.timestamp ?? now(),
      });
      assert.equal(answer.idTagInfo.status, 'Accepted', `${name}: StartTransaction`);
      session.transactionId = answer.transactionId;
      return;
    }
    case 'MeterValues':
      assert.deepEqual(await client.call('MeterValues', {
        connectorId: 1, transactionId: session.transactionId,
        meterValue: [{ timestamp: now(), sampledValue: step.sampledValue }],
      }), {}, `${name}: MeterValues`);
      return;
    case 'StopTransaction':
      assert.deepEqual(await client.call('StopTransaction', {
        transactionId: session.transactionId, idTag: TAG, meterStop: step.meterStop, timestamp: step.timestamp ?? now(),
      }), { idTagInfo: { status: 'Accepted' } }, `${name}: StopTransaction`);
      return;
    case 'remoteStop': {
      const { station, server, token } = session;
      const v16 = session.version === '1.6';
      const id = v16 ? session.transactionId
        : Number(sql(server.dbPath, `SELECT id FROM transactions WHERE charge_point_id = '${session.id}'`));
      const action = v16 ? 'RemoteStopTransaction' : 'RequestStopTransaction';
      station.calls.length = 0;
      station.replies[action] = { status: 'Accepted' };
      const r = await api(server, token, 'POST', `/api/v1/charge-points/${session.id}/remote-stop`, { transaction_id: id });
      assert.deepEqual(r.json, ok({ status: 'Accepted', message: 'Remote stop accepted' }), `${name}: ${r.text}`);
      assert.deepEqual(station.calls, [{ action, payload: { transactionId: v16 ? id : `${session.id}-TX` } }], name);
      // The server closes the session once the station has accepted, on its own time.
      await waitUntil(`${name}: closed after the remote stop`,
        () => sql(server.dbPath, `SELECT status FROM transactions WHERE id = ${id}`) !== 'Active');
      return;
    }
    case 'row': {
      const columns = Object.keys(step.columns);
      const got = sql(session.server.dbPath, `SELECT ${columns.join(', ')} FROM transactions WHERE charge_point_id = '${session.id}'`);
      const want = Object.values(step.columns).join('|');
      assert.equal(got, want, `${name}: ${columns.join('|')} is ${got}, not ${want}`);
      return;
    }
    case 'check':
      await step.fn(session, sessionId(session));
      return;
    default:
      throw new Error(`unknown step ${step.do}`);
  }
}

// The session's own id: the 1.6 answer gave it; a 2.0.1 session is found by its station.
function sessionId(session) {
  return session.transactionId ?? Number(sql(session.server.dbPath,
    `SELECT min(id) FROM transactions WHERE charge_point_id = '${session.id}'`));
}

let server;
let token;
const stations = [];

before(async () => {
  if (skipReason) return;
  server = await startCommandServer();
  token = await login(server);
});

after(async () => {
  for (const s of stations) await s.client.close({ force: true }).catch(() => {});
  await server?.stop();
});

for (const c of cases) {
  test(`${c.v}: ${c.name}`, { skip: skipReason ?? false, timeout: 60000 }, async () => {
    const version = versions[c.v];
    const station = recordingStation(server, c.id, version.protocol);
    stations.push(station);
    await station.client.connect();
    await version.announce(station.client);
    const priced = await api(server, token, 'PUT', `/api/v1/charge-points/${c.id}/connectors/1/pricing`,
      { price_per_kwh: PRICE, currency: 'UZS' });
    assert.equal(priced.status, 200, `${c.name}: ${priced.text}`);

    const session = { name: c.name, id: c.id, version: c.v, station, server, token, seqNo: 0, sent: new Map() };
    for (const step of c.steps) await runStep(session, step);

    const ofStation = `WHERE charge_point_id = '${c.id}'`;
    const sessions = sql(server.dbPath, `SELECT count(*) FROM transactions ${ofStation}`);
    assert.equal(sessions, '1', `${c.name}: ${sessions} sessions`);
    const billed = sql(server.dbPath,
      `SELECT status, billing_status, coalesce(total_cost, 'none'), coalesce(energy_consumed, 'none') FROM transactions ${ofStation}`);
    const wantBilled = c.bill === null ? 'Active|Pending|none|none' : `Completed|Calculated|${c.bill}|${c.bill}`;
    assert.equal(billed, wantBilled, `${c.name}: status|billing|total_cost|energy_consumed is ${billed}, not ${wantBilled}`);
    // The connector counts what its sessions were billed, each once.
    const counters = sql(server.dbPath,
      `SELECT total_energy_wh, total_amount, total_transaction_count FROM connectors ${ofStation} AND connector_id = 1`);
    const wantCounters = c.bill === null ? '0|0|0' : `${c.bill}|${c.bill}|1`;
    assert.equal(counters, wantCounters, `${c.name}: counters energy|amount|count are ${counters}, not ${wantCounters}`);
  });
}

// 9223372036 per kWh (2^63 / 10^9) is the highest price taken; one above it is refused, saying so.
const prices = [
  { price: 9223372036, status: 200 },
  { price: 9223372037, status: 422 },
  { price: 100000000000, status: 422 },
];

test('a connector price above 9223372036 minor units per kWh is refused', { skip: skipReason ?? false, timeout: 60000 },
  async () => {
    const id = 'CP-MB-PRICE';
    const station = recordingStation(server, id, 'ocpp1.6');
    stations.push(station);
    await station.client.connect();
    await versions['1.6'].announce(station.client);
    const path = `/api/v1/charge-points/${id}/connectors/1`;
    for (const { price, status } of prices) {
      const r = await api(server, token, 'PUT', `${path}/pricing`, { price_per_kwh: price, currency: 'UZS' });
      assert.equal(r.status, status, `price ${price}: ${r.text}`);
      if (status === 422) assert.ok(r.text.includes('9223372036'), `price ${price}: the refusal names no bound: ${r.text}`);
      // A refused price leaves the accepted one in place.
      const totals = await api(server, token, 'GET', `${path}/totals`);
      assert.equal(totals.json?.data?.price_per_kwh, 9223372036, `price ${price}: ${totals.text}`);
    }
  });
