// Starts the real headless server on free loopback ports with a throw-away config and database
// (the same fixture as the station sessions use).
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function waitForPort(port, deadlineMs) {
  const started = Date.now();
  return new Promise((resolve, reject) => {
    const attempt = () => {
      const sock = connect(port, '127.0.0.1');
      sock.once('connect', () => { sock.destroy(); resolve(); });
      sock.once('error', () => {
        sock.destroy();
        if (Date.now() - started > deadlineMs) reject(new Error(`port ${port} never opened`));
        else setTimeout(attempt, 50);
      });
    };
    attempt();
  });
}

export async function startServer({ extraToml = '' } = {}) {
  const bin = process.env.VELKORA_SERVER_BIN;
  if (!bin) throw new Error('VELKORA_SERVER_BIN is not set');
  const dir = mkdtempSync(join(tmpdir(), 'velkora-e2e-'));
  const apiPort = await freePort();
  const wsPort = await freePort();
  const dbPath = join(dir, 'ocpp.db');
  const configPath = join(dir, 'config.toml');
  writeFileSync(configPath, [
    '[server]',
    'api_host = "127.0.0.1"',
    `api_port = ${apiPort}`,
    'ws_host = "127.0.0.1"',
    `ws_port = ${wsPort}`,
    '',
    '[database.sqlite]',
    `path = ${JSON.stringify(dbPath)}`,
    '',
    extraToml,
  ].join('\n'), { mode: 0o600 });

  const env = { ...process.env };
  for (const k of Object.keys(env)) if (k.startsWith('OCPP_')) delete env[k];
  const child = spawn(bin, ['--config', configPath], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)));

  try {
    await Promise.race([
      Promise.all([waitForPort(apiPort, 15000), waitForPort(wsPort, 15000)]),
      exited.then((code) => { throw new Error(`server exited early (${code}):\n${output}`); }),
    ]);
  } catch (e) {
    child.kill('SIGKILL');
    throw e;
  }

  return {
    dir, dbPath, apiPort, wsPort,
    wsUrl: `ws://127.0.0.1:${wsPort}/ocpp`,
    apiUrl: `http://127.0.0.1:${apiPort}`,
    output: () => output,
    // Log lines reach us through a pipe, possibly after the answer that followed them.
    async waitForOutput(re, timeoutMs = 5000) {
      const deadline = Date.now() + timeoutMs;
      while (!re.test(output) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      return output;
    },
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
        await exited;
        clearTimeout(timer);
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
