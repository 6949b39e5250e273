// The served document is a valid OpenAPI 3.1 document, and its component schemas compile as
// strict JSON Schema 2020-12.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Validator } from '@seriousme/openapi-schema-validator';
import { startServer } from '../e2e/lib/server.js';
import { fetchDocument, schemaValidator } from './lib/document.js';

test('the served document passes the OpenAPI 3.1 validator', async () => {
  const server = await startServer();
  try {
    const { text, contentType } = await fetchDocument(server.apiUrl);
    assert.equal(contentType, 'application/json');
    const doc = JSON.parse(text);

    const validator = new Validator();
    const result = await validator.validate(doc);
    assert.equal(result.valid, true, JSON.stringify(result.errors, null, 2));
    assert.equal(validator.version, '3.1');

    // Every component compiles (unknown keywords, bad types or dangling references throw).
    const check = schemaValidator(doc);
    for (const name of Object.keys(doc.components.schemas)) check(name, {});
    // Every reference names a component (which components there are is checked one to one against
    // the modules' tables by the unit test of the document).
    const refs = new Set(JSON.stringify(doc).match(/#\/components\/schemas\/[^"]+/g).map((r) => r.slice(21)));
    for (const name of refs) assert.ok(name in doc.components.schemas, `reference to ${name}`);
  } finally {
    await server.stop();
  }
});
