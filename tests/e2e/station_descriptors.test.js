// Descriptors kept for the API: the real server runs under a low open-files limit (soft below
// hard, which the start raises), and one loopback address opens station connections until they
// are refused, at the descriptor limit less the reserve, or at the address's share of that. Then
// /health still answers, a station connected before is still served, and once the flood closes a
// new station gets in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { RPCClient } from 'ocpp-rpc';
import WebSocket from 'ws';

import { startServer } from './lib/server.js';
import { serverRunsNothing } from './lib/session.js';

// The reserve covers what the server holds besides stations: the database's files, the API's
// connections and, once stations arrive, three descriptors for each of the runtime's station
// threads (one per CPU).
const RESERVE = 96 + 4 * availableParallelism();
const STATION_CONNECTIONS = RESERVE;  // a reserve is never more than half the limit
const HARD_LIMIT = RESERVE + STATION_CONNECTIONS;

// The refusal closes the socket at once; an attempt still pending after this would mean the server
// ran out of descriptors and left it in the backlog.
const ATTEMPT_TIMEOUT_MS = 15000;

function openSocket(url) {
  return new Promise((resolve) => {
    const ws = new WebSocket(url, ['ocpp1.6']);
    const timer = setTimeout(() => { ws.terminate(); resolve({ timedOut: true }); }, ATTEMPT_TIMEOUT_MS);
    ws.once('open', () => { clearTimeout(timer); resolve({ ws }); });
    ws.once('error', (error) => { clearTimeout(timer); ws.terminate(); resolve({ refused: error.message }); });
    ws.once('close', () => { clearTimeout(timer); resolve({ refused: 'closed before the upgrade' }); });
  });
}

function closeSocket(ws) {
  return new Promise((resolve) => {
    if (ws.readyState === WebSocket.CLOSED) return resolve();
    ws.once('close', resolve);
    ws.terminate();
  });
}

function softLimitOf(pid) {
  const line = readFileSync(`/proc/${pid}/limits`, 'utf8').split('\n').find((l) => l.startsWith('Max open files'));
  return Number(line.split(/\s+/)[3]);
}

const cases = [
  { name: 'the descriptor bound', sharePercent: 100, accepted: STATION_CONNECTIONS },
  { name: 'an address\'s share', sharePercent: 10, accepted: Math.floor(STATION_CONNECTIONS / 10) },
];

for (const c of cases) {
  test(`one address opening station connections is refused at ${c.name}; the API and a connected station go on`,
    { skip: serverRunsNothing() ?? false, timeout: 150000 }, async () => {
      const server = await startServer({
        wrap: ['prlimit', `--nofile=64:${HARD_LIMIT}`, '--'],
        extraToml: ['[rate_limit]', 'ws_connections_per_minute = 100000', '',
          '[network_limits]', `ws_descriptor_reserve = ${RESERVE}`,
          `ws_connections_address_share_percent = ${c.sharePercent}`].join('\n'),
      });
      const station = new RPCClient({
        endpoint: server.wsUrl, identity: 'CP-SERVED', protocols: ['ocpp1.6'], strictMode: true,
      });
      const flood = [];
      try {
        assert.equal(softLimitOf(server.pid), HARD_LIMIT, 'the soft limit is raised to the hard one');
        await server.waitForOutput(/Station connections: at most/);
        assert.match(server.output(), new RegExp(`Station connections: at most ${STATION_CONNECTIONS}, ` +
          `${c.accepted} from one address \\(descriptor limit ${HARD_LIMIT}\\)`));
        await station.connect();

        let refused;
        for (let i = 0; i < HARD_LIMIT; i++) {
          const attempt = await openSocket(`${server.wsUrl}/FLOOD-${i}`);
          assert.ok(!attempt.timedOut, `connection ${i} was neither accepted nor refused`);
          if (attempt.refused) {
            refused = attempt.refused;
            break;
          }
          flood.push(attempt.ws);
        }
        assert.ok(refused, `${flood.length} connections, none refused`);
        assert.equal(flood.length + 1, c.accepted, 'the station and the flood fill the bound exactly');
        await server.waitForOutput(/WS connection from 127\.0\.0\.1 refused/);

        const health = await fetch(`${server.apiUrl}/health`, { signal: AbortSignal.timeout(ATTEMPT_TIMEOUT_MS) });
        assert.equal(health.status, 200);
        assert.equal((await health.json()).status, 'ok');
        const heartbeat = await station.call('Heartbeat', {});
        assert.ok(!Number.isNaN(Date.parse(heartbeat.currentTime)));

        // Closed connections give their places back.
        await Promise.all(flood.splice(0).map(closeSocket));
        const deadline = Date.now() + 30000;
        let again;
        for (;;) {
          again = await openSocket(`${server.wsUrl}/CP-LATER`);
          if (again.ws || Date.now() > deadline) break;
          await new Promise((r) => setTimeout(r, 200));
        }
        assert.ok(again.ws, `no place again after the flood closed: ${again.refused ?? 'timed out'}`);
        await closeSocket(again.ws);
      } finally {
        await Promise.all(flood.map(closeSocket));
        await station.close({ force: true }).catch(() => {});
        await server.stop();
      }
    });
}
