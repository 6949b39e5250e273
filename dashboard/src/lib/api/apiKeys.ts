import { apiClient, payloadOf } from './client';
import type { ApiKeyResponse, CreatedApiKeyResponse } from './types';
import { seg } from '@/lib/utils';

export const API_KEY_SCOPES = [
  'charge_points:read', 'charge_points:write', 'transactions:read', 'transactions:write',
  'id_tags:read', 'id_tags:write', 'analytics:read', 'monitoring:read',
  'configuration:read', 'configuration:write', 'api_keys:read', 'api_keys:write',
] as const;
export const API_KEYS_PER_PAGE = 20;

/** The scopes by the area they open, in the list's order: each area with its read and write scope. */
export function scopeAreas(scopes: readonly string[] = API_KEY_SCOPES): Array<{ area: string; scopes: string[] }> {
  const areas = new Map<string, string[]>();
  for (const scope of scopes) {
    const area = scope.split(':')[0];
    if (!areas.has(area)) areas.set(area, []);
    areas.get(area)!.push(scope);
  }
  return [...areas].map(([area, list]) => ({ area, scopes: list }));
}
// Keeps the expiry well inside the server's date range (about 27 years).
export const MAX_KEY_LIFETIME_DAYS = 10000;

export interface ApiKeyForm { name: string; scopes: string[]; expires_in_days: number | null }
export const EMPTY_API_KEY_FORM: ApiKeyForm = { name: '', scopes: [], expires_in_days: 90 };

export type { CreatedApiKeyResponse };

export async function fetchApiKeys(): Promise<ApiKeyResponse[]> {
  const p = payloadOf<unknown>((await apiClient.get('/api/v1/api-keys')).data);
  return Array.isArray(p) ? (p as ApiKeyResponse[]) : [];
}

export function createApiKeyBody(form: ApiKeyForm): Record<string, unknown> {
  const body: Record<string, unknown> = { name: form.name, scopes: form.scopes };
  if (form.expires_in_days !== null) body.expires_in_days = form.expires_in_days;
  return body;
}

export async function createApiKey(form: ApiKeyForm): Promise<CreatedApiKeyResponse> {
  return payloadOf<CreatedApiKeyResponse>((await apiClient.post('/api/v1/api-keys', createApiKeyBody(form))).data);
}

export async function revokeApiKey(id: string): Promise<void> {
  await apiClient.delete(`/api/v1/api-keys/${seg(id)}`);
}

/** Ticking a scope appends it; unticking removes it, so the list keeps the order of ticking. */
export function toggleScope(scopes: string[], scope: string): string[] {
  return scopes.includes(scope) ? scopes.filter((s) => s !== scope) : [...scopes, scope];
}
