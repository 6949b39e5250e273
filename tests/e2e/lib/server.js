// Starts the real headless server on free loopback ports with a throw-away config and database.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// Outgoing connections and port-0 listeners of the tests running beside this one take their ports
// from the kernel's ephemeral range, so a port picked there can be gone before the server binds it.
// The pick comes from below that range instead.
function ephemeralStart() {
  try {
    const low = Number.parseInt(readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8'), 10);
    return Number.isInteger(low) && low > 0 ? low : 32768;
  } catch {
    return 32768;
  }
}

function tryPort(port) {
  return new Promise((resolve) => {
    const srv = createServer();
    srv.once('error', () => resolve(null));
    srv.listen(port, '127.0.0.1', () => {
      const bound = srv.address().port;
      srv.close(() => resolve(bound));
    });
  });
}

export async function freePort() {
  const lowest = 10000;
  const start = ephemeralStart();
  for (let tries = 0; start > lowest + 1 && tries < 1000; tries++) {
    const port = await tryPort(lowest + Math.floor(Math.random() * (start - lowest)));
    if (port !== null) return port;
  }
  const port = await tryPort(0);
  if (port === null) throw new Error('no free loopback port');
  return port;
}

class PortTaken extends Error {}

const takenPort = /Address already in use/;

// Resolves once the port accepts; rejects at the deadline.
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

// Resolves once `read()` matches `re`; rejects at the deadline.
function waitForText(read, re, deadlineMs, what) {
  const started = Date.now();
  return new Promise((resolve, reject) => {
    const look = () => {
      if (re.test(read())) resolve();
      else if (Date.now() - started > deadlineMs) reject(new Error(`${what} never opened`));
      else setTimeout(look, 20);
    };
    look();
  });
}

// Options besides `extraToml` and `env`: `dbDir`, a directory the database file goes into and
// that outlives the server (a start on it again finds the same file); `wrap`, a command and its
// arguments that run the server (e.g. in another mount namespace); `ports`, the `{ apiPort,
// wsPort }` of an earlier start, to start again where its stations connect.
export async function startServer(options = {}) {
  // A port can still be taken between its pick and the bind (by another test's pick): then the
  // server says so, and it starts again on new ports.
  for (let attempt = 1; ; attempt++) {
    try {
      return await launch(options);
    } catch (e) {
      if (!(e instanceof PortTaken) || attempt === 5 || options.ports) throw e;
    }
  }
}

async function launch({ extraToml = '', env: extraEnv = {}, dbDir, wrap = [], ports }) {
  const bin = process.env.VELKORA_SERVER_BIN;
  if (!bin) throw new Error('VELKORA_SERVER_BIN is not set');
  const dir = mkdtempSync(join(tmpdir(), 'velkora-e2e-'));
  const apiPort = ports?.apiPort ?? await freePort();
  let wsPort = ports?.wsPort ?? await freePort();
  while (wsPort === apiPort) wsPort = await freePort();
  const dbPath = join(dbDir ?? dir, 'ocpp.db');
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
  Object.assign(env, extraEnv);
  const [command, ...args] = [...wrap, bin, '--config', configPath];
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)));

  // A port that cannot be bound, API or station, ends the start: the server exits saying so
  // ("Failed to bind … listener on …: Address already in use"). An open port alone may be another
  // test's server that took it first: the start is ours once it logs that it listens, which it does
  // only after binding both.
  const listening = new RegExp(`REST API server listening on http://127\\.0\\.0\\.1:${apiPort}(?!\\d)`);
  try {
    await Promise.race([
      Promise.all([waitForPort(apiPort, 15000), waitForPort(wsPort, 15000),
        waitForText(() => output, listening, 15000, `the server's listener on port ${apiPort}`)]),
      exited.then((code) => {
        throw new (takenPort.test(output) ? PortTaken : Error)(`server exited early (${code}):\n${output}`);
      }),
    ]);
  } catch (e) {
    child.kill('SIGKILL');
    await exited;
    rmSync(dir, { recursive: true, force: true });
    if (!(e instanceof PortTaken) && /never opened/.test(e.message)) e.message += `; the server printed:\n${output}`;
    throw e;
  }

  return {
    dir, dbPath, apiPort, wsPort,
    pid: child.pid,  // the server's own when the wrap execs it (as prlimit does)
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
