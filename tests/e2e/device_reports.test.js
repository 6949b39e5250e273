// A strict 2.0.1 station that sends report parts without end: what the server holds of them stays
// within the per-station byte bound, measured on the real server's resident memory.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { RPCClient } from 'ocpp-rpc';

import { startServer } from './lib/server.js';
import { inSession, serverRunsNothing } from './lib/session.js';

const skipReason = serverRunsNothing();
const MiB = 1024 * 1024;

// Resident and peak resident memory of a process, in bytes.
function memoryOf(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kib = (name) => Number.parseInt(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)[1], 10) * 1024;
  return { rss: kib('VmRSS'), peak: kib('VmHWM') };
}

function reportData(seqNo, count) {
  const data = [];
  for (let i = 0; i < count; i++) {
    data.push({
      component: { name: 'ChargingStationComponent', evse: { id: 1, connectorId: 1 } },
      variable: { name: `AvailabilityStateVariable-${seqNo}-${i}` },
      variableAttribute: [{ type: 'Actual', value: 'Available-and-ready-to-charge', mutability: 'ReadOnly' }],
      variableCharacteristics: { dataType: 'string', supportsMonitoring: false },
    });
  }
  return data;
}

test('one station\'s endless report parts stay within the per-station bound', { skip: skipReason ?? false, timeout: 170000 },
  async () => {
    // The allocator hands freed pages back at once, so the resident size shows what is held
    // rather than what the allocator keeps for later.
    const server = await startServer({ env: { MALLOC_CONF: 'dirty_decay_ms:0,muzzy_decay_ms:0' } });
    const station = new RPCClient({
      endpoint: server.wsUrl, identity: 'CP-E2E-FLOOD', protocols: ['ocpp2.0.1'], strictMode: true, callTimeoutMs: 60000,
    });
    await inSession(server, station, async () => {
      await station.call('BootNotification', { reason: 'PowerUp', chargingStation: { vendorName: 'Volt', model: 'E2E-201' } });
      const before = memoryOf(server.pid);

      // Each part (a 6 MB message) holds ~9 MB in the server once stored: one fits in the default
      // 16 MiB, and 60 of them held would be ~560 MB.
      const parts = 60;
      const data = reportData(0, 20000);
      for (let seqNo = 0; seqNo < parts; seqNo++) {
        const answer = await station.call('NotifyReport', {
          requestId: 7, generatedAt: new Date().toISOString(), seqNo, tbc: true, reportData: data,
        });
        assert.deepEqual(answer, {});
      }
      // A small last part still fits beside what was stored, and completes the report.
      assert.deepEqual(await station.call('NotifyReport', {
        requestId: 7, generatedAt: new Date().toISOString(), seqNo: parts, tbc: false, reportData: reportData(1, 10),
      }), {});

      const log = await server.waitForOutput(/V201 NotifyReport complete — full report assembled/, 20000);
      assert.match(log, /warning[^\n]*\[CP-E2E-FLOOD\] NotifyReport part of request 7 not stored: the station's reports would hold more than 16777216 bytes/);
      const complete = /V201 NotifyReport complete — full report assembled[^\n]*total_parts=(\d+)[^\n]*total_variables=(\d+)/.exec(log);
      assert.ok(complete, log.slice(-2000));
      const stored = Number(complete[1]) - 1;
      assert.ok(stored >= 1 && stored < 4, `parts stored: ${stored}`);
      assert.equal(Number(complete[2]), stored * 20000 + 10);

      // Held: the bound at most (~12 MiB measured). At the peak also one message in flight, its
      // text, parsed forms and variables (~80 MiB measured). Both far below the ~560 MB of all parts.
      const after = memoryOf(server.pid);
      const mib = (bytes) => `${Math.round(bytes / MiB)} MiB (from ${Math.round(before.rss / MiB)} MiB)`;
      assert.ok(after.rss - before.rss < 100 * MiB, `resident grew by ${mib(after.rss - before.rss)}`);
      assert.ok(after.peak - before.rss < 300 * MiB, `peak grew by ${mib(after.peak - before.rss)}`);

      // Gone, the station leaves at most its bound behind.
      await station.close({ force: true });
      await new Promise((r) => setTimeout(r, 1000));
      const left = memoryOf(server.pid);
      assert.ok(left.rss - before.rss < 100 * MiB, `resident after the station left grew by ${mib(left.rss - before.rss)}`);
    });
  });
