// Helpers of the station session tests: whether the server binary runs a server at all, and
// direct reads of the server's database.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// The reason to skip when the binary has no server half (it says so and exits at once); null
// when it runs one.
export function serverRunsNothing() {
  const bin = process.env.VELKORA_SERVER_BIN;
  if (!bin) return 'VELKORA_SERVER_BIN is not set';
  const dir = mkdtempSync(join(tmpdir(), 'velkora-e2e-probe-'));
  try {
    const config = join(dir, 'config.toml');
    writeFileSync(config, '[server]\napi_host = "127.0.0.1"\napi_port = 1\nws_host = "127.0.0.1"\nws_port = 1\n');
    const probe = spawnSync(bin, ['--config', config], { timeout: 3000, encoding: 'utf8' });
    const output = `${probe.stdout ?? ''}${probe.stderr ?? ''}`;
    return /nothing to run/.test(output) ? 'velkora-csms-server has nothing to run yet (no server half)' : null;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// One statement through the sqlite3 CLI; rows as "a|b" lines.
export function sql(dbPath, statement) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', dbPath, statement], { encoding: 'utf8' }).trim();
}

// The CALLERROR code the server answers a call with; 'answered' when it gives a CALLRESULT.
export async function errorCodeOf(station, method, params) {
  try {
    await station.call(method, params);
    return 'answered';
  } catch (error) {
    return error.rpcErrorCode;
  }
}

// Runs `body` with the station connected, then closes the station and stops the server.
export async function inSession(server, station, body) {
  try {
    await station.connect();
    await body();
  } finally {
    await station.close({ force: true }).catch(() => {});
    await server.stop();
  }
}
