// The real server, the built dashboard and headless Chromium for a browser test, with pages that
// open already signed in, in a chosen interface language and web view locale.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

import { startServer } from '../../../tests/e2e/lib/server.js';
import { serveDashboard } from './static.js';
import { installDesktopStub } from './desktop_stub.js';

export const ADMIN = { username: 'admin', password: 'e2e-admin-pw' };
// The web view locale each interface language is tried with (numbers follow the language, never the locale).
export const LANGUAGES = [
  { lang: 'ru', locale: 'ru-RU' },
  { lang: 'en', locale: 'en-US' },
  { lang: 'uz', locale: 'uz-UZ' },
];

/** A fresh folder for this test's pictures under the run's screenshot folder. */
export function shotsDir(name) {
  const root = process.env.VELKORA_DASHBOARD_SHOTS ?? join(process.cwd(), 'screenshots');
  const dir = join(root, name);
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  return dir;
}

export async function api(stack, method, path, body) {
  const headers = { authorization: `Bearer ${stack.token}` };
  if (body !== undefined) headers['content-type'] = 'application/json';
  const res = await fetch(`${stack.server.apiUrl}${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await res.text();
  let json;
  try { json = JSON.parse(text); } catch { json = undefined; }
  return { status: res.status, json, text };
}

export async function startStack() {
  const dist = process.env.VELKORA_DASHBOARD_DIST;
  assert.ok(dist, 'VELKORA_DASHBOARD_DIST is not set');
  const server = await startServer({
    // The test's own REST calls and the page's polling share one address: far above the per-address limit.
    extraToml: [
      '[admin]', `username = "${ADMIN.username}"`, `password = "${ADMIN.password}"`, '',
      '[rate_limit]', 'api_requests_per_minute = 100000', 'login_attempts_per_minute = 1000', '',
    ].join('\n'),
  });
  const site = await serveDashboard(dist);
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu'],
  });
  const res = await fetch(`${server.apiUrl}/api/v1/auth/login`, {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(ADMIN),
  });
  const login = await res.json();
  assert.equal(res.status, 200, JSON.stringify(login));
  const stack = { server, site, browser, token: login.data.token, user: login.data.user };
  stack.close = async () => {
    await browser.close().catch(() => {});
    await site.close();
    await server.stop();
  };
  return stack;
}

/** A page signed in as the administrator, in `lang`, with numbers in `locale`. */
export async function openPage(stack, { lang, locale, width = 1440, height = 900 }) {
  const context = await stack.browser.newContext({ viewport: { width, height }, locale });
  await context.addInitScript(installDesktopStub, {
    apiPort: stack.server.apiPort, wsPort: stack.server.wsPort, configPath: join(stack.server.dir, 'config.toml'),
  });
  await context.addInitScript(({ token, user, lang }) => {
    localStorage.setItem('csms-auth', JSON.stringify({ state: { token, user, isAuthenticated: true }, version: 0 }));
    localStorage.setItem('csms-settings', JSON.stringify({ state: { lang, theme: 'light' }, version: 0 }));
  }, { token: stack.token, user: stack.user, lang });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e));
  return page;
}
