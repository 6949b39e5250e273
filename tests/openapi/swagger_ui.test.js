// Swagger UI, served from the binary, renders the server's document in headless Chromium: every
// documented operation is listed, and a screenshot is kept as a build artifact.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { startServer } from '../e2e/lib/server.js';
import { fetchDocument } from './lib/document.js';

const run = promisify(execFile);
const chromium = process.env.CHROMIUM_BIN;

async function headless(url, profile, extra) {
  const args = ['--headless', '--no-sandbox', '--disable-gpu', '--hide-scrollbars', `--user-data-dir=${profile}`,
    '--virtual-time-budget=20000', '--window-size=1280,2400', ...extra, url];
  return run(chromium, args, { maxBuffer: 64 * 1024 * 1024, timeout: 90000 });
}

test('Swagger UI lists every documented operation', { skip: chromium ? false : 'chromium not installed' }, async () => {
  const server = await startServer();
  const profile = mkdtempSync(join(tmpdir(), 'velkora-chromium-'));
  try {
    const url = `${server.apiUrl}/docs`;  // the redirect to /docs/ is followed
    const { stdout: dom } = await headless(url, profile, ['--dump-dom']);
    // As many blocks of each method as the served document has operations of it.
    const doc = JSON.parse((await fetchDocument(server.apiUrl)).text);
    for (const method of ['get', 'put', 'post', 'delete']) {
      const documented = Object.values(doc.paths).filter((item) => method in item).length;
      const rendered = dom.match(new RegExp(`class="opblock opblock-${method}[ "]`, 'g')) ?? [];
      assert.equal(rendered.length, documented, `${method} operations rendered`);
    }
    for (const text of ['Velkora CSMS API', 'data-path="/api/v1/auth/login"', 'data-path="/health"',
      'WebSocket Notifications', 'href="#/Commands/remote_start"'])
      assert.ok(dom.includes(text), `page shows ${text}`);

    const shot = join(process.env.VELKORA_ARTIFACT_DIR ?? tmpdir(), 'swagger-ui.png');
    await headless(url, profile, [`--screenshot=${shot}`]);
    assert.ok(statSync(shot).size > 20000, `screenshot at ${shot}`);
  } finally {
    rmSync(profile, { recursive: true, force: true });
    await server.stop();
  }
});
