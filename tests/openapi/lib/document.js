// Fetching the served document and checking JSON bodies against its component schemas.
import Ajv2020 from 'ajv/dist/2020.js';
import addFormats from 'ajv-formats';

export async function fetchDocument(apiUrl) {
  const res = await fetch(`${apiUrl}/api-doc/openapi.json`);
  if (res.status !== 200) throw new Error(`document answered ${res.status}`);
  return { text: await res.text(), contentType: res.headers.get('content-type') };
}

// The same schemas with every object closed: a member the schema does not declare is an error.
function closed(node) {
  if (Array.isArray(node)) return node.map(closed);
  if (node === null || typeof node !== 'object') return node;
  const out = Object.fromEntries(Object.entries(node).map(([k, v]) => [k, closed(v)]));
  if (node.properties && !('additionalProperties' in node)) out.additionalProperties = false;
  return out;
}

function compiler(components) {
  const ajv = new Ajv2020({ strict: true, allowUnionTypes: true, allErrors: true });
  addFormats(ajv);
  ajv.addVocabulary(['example', 'components']);
  ajv.addSchema({ $id: 'https://velkora.local/openapi.json', components });
  const compiled = new Map();
  return (name) => {
    if (!compiled.has(name))
      compiled.set(name, ajv.compile({ $ref: `https://velkora.local/openapi.json#/components/schemas/${name}` }));
    return compiled.get(name);
  };
}

// A validator for "#/components/schemas/<name>" of `doc`, strict about the schemas themselves
// (unknown keywords, union types), checking the formats they name and, with `exact`, that the
// value holds no member its schema does not declare. Returns null or the problems as text.
export function schemaValidator(doc) {
  const open = compiler(doc.components);
  const shut = compiler({ schemas: closed(doc.components.schemas) });
  return (name, value, { exact = true } = {}) => {
    if (!(name in doc.components.schemas)) throw new Error(`no component ${name}`);
    const validate = exact ? shut(name) : open(name);
    return validate(value) ? null : validate.errors.map((e) => `${e.instancePath} ${e.message} ${
      JSON.stringify(e.params)}`).join('\n');
  };
}

// The component that the document names for an answer of `status` to `method` `template`.
export function responseSchemaName(doc, method, template, status) {
  const op = doc.paths[template]?.[method.toLowerCase()];
  if (!op) throw new Error(`no operation ${method} ${template}`);
  const response = op.responses[String(status)];
  if (!response) throw new Error(`${method} ${template} documents no ${status}`);
  const ref = response.content?.['application/json']?.schema?.$ref;
  return ref ? ref.replace('#/components/schemas/', '') : null;
}

// Calls the server and checks each answer. `call(method, template, { path, body, auth, apiKey,
// status, documented })` expects `status` and validates the body against the component that the
// operation (`documented` method, default `method`, on `template`) names for that status; returns
// the body. `apiKey` goes in the header that the document's "api_key" scheme names.
export function answerChecker(apiUrl, doc) {
  const check = schemaValidator(doc);
  const checked = [];
  async function call(method, template, { path = template, body, auth, apiKey, status, documented = method }) {
    const res = await fetch(`${apiUrl}${path}`, {
      method,
      headers: { 'content-type': 'application/json', ...(auth ? { authorization: auth } : {}),
        ...(apiKey ? { 'x-api-key': apiKey } : {}) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    if (res.status !== status) throw new Error(`${method} ${path}: ${res.status} instead of ${status}: ${text}`);
    const name = responseSchemaName(doc, documented, template, status);
    const json = text ? JSON.parse(text) : null;
    if (name) {
      const problem = check(name, json);
      if (problem) throw new Error(`${method} ${path} against ${name}:\n${problem}\n${text}`);
      checked.push(`${method} ${template} ${status} ${name}`);
    }
    return json;
  }
  return { call, checked };
}

// Whether the server routes `path` at all: an unrouted path answers 404 with an empty body.
export async function routed(apiUrl, path, auth) {
  const res = await fetch(`${apiUrl}${path}`, { headers: auth ? { authorization: auth } : {} });
  const text = await res.text();
  return !(res.status === 404 && text === '');
}
