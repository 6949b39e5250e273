// The headless server's start as an operator meets it: a port that cannot be bound, API or
// station, ends the process with a text naming the listener, the address and the error; a
// configuration file that does not load ends it with status 1 after every problem, and the file
// stays as it was; a missing file is written with the defaults.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { freePort } from './lib/server.js';
import { serverRunsNothing } from './lib/session.js';

const skipReason = serverRunsNothing();

// Runs the server on `config` until it exits by itself (SIGKILL after the limit): its status and output.
function run(configPath, env = {}, limitMs = 60000) {
  const childEnv = { ...process.env };
  for (const k of Object.keys(childEnv)) if (k.startsWith('OCPP_')) delete childEnv[k];
  Object.assign(childEnv, env);
  const child = spawn(process.env.VELKORA_SERVER_BIN, ['--config', configPath], {
    env: childEnv, stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const timer = setTimeout(() => child.kill('SIGKILL'), limitMs);
  return new Promise((resolve) => child.once('close', (code, signal) => {
    clearTimeout(timer);
    resolve({ code, signal, output });
  }));
}

function accepts(port) {
  return new Promise((resolve) => {
    const sock = connect(port, '127.0.0.1');
    sock.once('connect', () => { sock.destroy(); resolve(true); });
    sock.once('error', () => { sock.destroy(); resolve(false); });
  });
}

async function holdPort() {
  for (;;) {
    const port = await freePort();
    const holder = createServer();
    const held = await new Promise((resolve) => {
      holder.once('error', () => resolve(false));
      holder.listen(port, '127.0.0.1', () => resolve(true));
    });
    if (held) return { port, close: () => new Promise((r) => holder.close(r)) };
  }
}

function configText({ apiPort, wsPort, dbPath, extra = '' }) {
  return [
    '[server]', 'api_host = "127.0.0.1"', `api_port = ${apiPort}`, 'ws_host = "127.0.0.1"', `ws_port = ${wsPort}`,
    '', '[database.sqlite]', `path = ${JSON.stringify(dbPath)}`, '', extra,
  ].join('\n');
}

test('a port that cannot be bound ends the start, naming the listener, address and error', { skip: skipReason ?? false }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'velkora-e2e-start-'));
  const taken = await holdPort();
  try {
    for (const listener of ['REST API', 'WebSocket']) {
      const other = await freePort();
      const ports = listener === 'REST API' ? { apiPort: taken.port, wsPort: other } : { apiPort: other, wsPort: taken.port };
      const configPath = join(dir, 'config.toml');
      writeFileSync(configPath, configText({ ...ports, dbPath: join(dir, 'ocpp.db') }), { mode: 0o600 });
      const { code, output } = await run(configPath);
      assert.equal(code, 1, output);
      assert.match(output, new RegExp(
        `Server start failed: Failed to bind ${listener} listener on 127\\.0\\.0\\.1:${taken.port}: Address already in use`));
      assert.doesNotMatch(output, /All servers started|Headless server running|WebSocket server error/);
      // The other port was let go with the failed start.
      assert.equal(await accepts(other), false);
    }
  } finally {
    await taken.close();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a file that does not load ends the start with status 1 after every problem', { skip: skipReason ?? false }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'velkora-e2e-start-'));
  try {
    const apiPort = await freePort();
    const wsPort = await freePort();
    const configPath = join(dir, 'config.toml');
    // Its own signing phrase and station passwords asked for, and values out of range: no start
    // on the built-in defaults (every interface, the public phrase, stations let in freely).
    const text = configText({
      apiPort, wsPort, dbPath: join(dir, 'ocpp.db'),
      extra: '[security]\njwt_secret = "the-file-s-own-signing-phrase"\njwt_expiration_hours = 0\n\n'
        + '[ws_auth]\nmode = "basic"\n',
    }).replace(`ws_port = ${wsPort}`, `ws_port = ${wsPort}\nheartbeat_interval = 5`);
    writeFileSync(configPath, text, { mode: 0o600 });
    const { code, output } = await run(configPath);
    assert.equal(code, 1, output);
    assert.ok(output.includes(`Configuration ${configPath} could not be loaded; the server does not start:\n`
      + 'Configuration validation failed:\n'
      + '  • Heartbeat interval (5) must be at least 10 seconds\n'
      + '  • JWT expiration (0 hours) must be between 1 and 720\n'), output);
    assert.doesNotMatch(output, /Starting Velkora CSMS|Using the default configuration/);
    assert.equal(readFileSync(configPath, 'utf8'), text);
    assert.equal(existsSync(join(dir, 'ocpp.db')), false);
    for (const port of [apiPort, wsPort]) assert.equal(await accepts(port), false, `port ${port}`);

    // A file that does not parse, likewise.
    writeFileSync(configPath, '[server\napi_port = 1\n', { mode: 0o600 });
    const broken = await run(configPath);
    assert.equal(broken.code, 1, broken.output);
    assert.match(broken.output, new RegExp(`could not be loaded; the server does not start:\\nInvalid TOML in ${configPath}: TOML parse error at line 1`));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a missing file is written with the defaults', { skip: skipReason ?? false }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'velkora-e2e-start-'));
  try {
    // The defaults bind every interface: a short signing phrase from the environment stops this
    // start after the file was written, before anything binds.
    const configPath = join(dir, 'fresh', 'config.toml');
    const { code, output } = await run(configPath, { OCPP_JWT_SECRET: 'short' });
    assert.equal(code, 1, output);
    assert.match(output, /  • JWT secret must be at least 16 characters \(got 5\)/);
    const written = readFileSync(configPath, 'utf8');
    assert.match(written, /^# Velkora CSMS — Configuration\n/);
    assert.match(written, /\napi_port = 8080\n/);
    assert.match(written, /\njwt_secret = "replace-this-signing-phrase-on-deploy"\n/);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
