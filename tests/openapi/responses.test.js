// Real answers of the server validate against the schema that their documented operation names.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from '../e2e/lib/server.js';
import { answerChecker, fetchDocument } from './lib/document.js';

const ADMIN = { email: 'admin@velkora-csms.local', password: 'docs-check-admin-1' };

test('answers of the documented routes match their schemas', async () => {
  const server = await startServer({
    extraToml: ['[admin]', `password = "${ADMIN.password}"`, '', '[rate_limit]', 'api_requests_per_minute = 1000',
      'login_attempts_per_minute = 100'].join('\n'),
  });
  try {
    const doc = JSON.parse((await fetchDocument(server.apiUrl)).text);
    const { call, checked } = answerChecker(server.apiUrl, doc);

    await call('GET', '/health', { status: 200 });

    const login = await call('POST', '/api/v1/auth/login', {
      body: { username: ADMIN.email, password: ADMIN.password }, status: 200,
    });
    const bearer = `Bearer ${login.data.token}`;
    await call('GET', '/api/v1/auth/me', { auth: bearer, status: 200 });
    await call('POST', '/api/v1/auth/register', {
      body: { username: 'docs_reader', email: 'reader@example.com', password: 'reader-pass-1' }, status: 201,
    });

    const created = await call('POST', '/api/v1/users', {
      auth: bearer, body: { username: 'docs_operator', email: 'op@example.com', password: 'operator-pass-1',
        role: 'operator' }, status: 201,
    });
    const userPath = `/api/v1/users/${created.data.id}`;
    await call('GET', '/api/v1/users/{id}', { path: userPath, auth: bearer, status: 200 });
    await call('PUT', '/api/v1/users/{id}', { path: userPath, auth: bearer, body: { is_active: false }, status: 200 });
    await call('GET', '/api/v1/users', { path: '/api/v1/users?page=1&page_size=2&sort_by=username', auth: bearer,
      status: 200 });
    await call('GET', '/api/v1/users', { path: '/api/v1/users?search=nobody', auth: bearer, status: 200 });

    const key = await call('POST', '/api/v1/api-keys', {
      auth: bearer, body: { name: 'docs', scopes: ['admin'], expires_in_days: 30 }, status: 201,
    });
    await call('POST', '/api/v1/api-keys', { auth: bearer, body: { name: 'plain', scopes: [] }, status: 201 });
    // A request made with the key fills its last-used time, which the list then shows.
    await call('GET', '/api/v1/auth/me', { auth: key.data.key, status: 200 });
    await call('GET', '/api/v1/users', { apiKey: key.data.key, status: 200 });
    await new Promise((r) => setTimeout(r, 200));
    const keys = await call('GET', '/api/v1/api-keys', { auth: bearer, status: 200 });
    assert.ok(keys.data.some((k) => k.last_used_at !== null), JSON.stringify(keys.data));
    await call('DELETE', '/api/v1/api-keys/{id}', { path: `/api/v1/api-keys/${key.data.api_key.id}`, auth: bearer,
      status: 200 });
    await call('GET', '/api/v1/api-keys', { auth: bearer, status: 200 });

    // The document files the operation under POST; the server takes PUT as well.
    await call('POST', '/api/v1/auth/change-password', {
      auth: bearer, body: { current_password: ADMIN.password, new_password: 'docs-check-admin-2' }, status: 200,
    });
    // The change ended the tokens issued before it.
    const again = await call('POST', '/api/v1/auth/login', {
      body: { username: ADMIN.email, password: 'docs-check-admin-2' }, status: 200,
    });
    await call('DELETE', '/api/v1/users/{id}', { path: userPath, auth: `Bearer ${again.data.token}`, status: 200 });

    assert.ok(checked.length >= 14, checked.join('\n'));
  } finally {
    await server.stop();
  }
});
