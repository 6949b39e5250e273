import { apiClient, field, unwrapData } from './client';
import type { ConfigEntry } from './types';
import { seg } from '@/lib/utils';

export const TRIGGER_MESSAGES_16 = [
  'BootNotification', 'DiagnosticsStatusNotification', 'FirmwareStatusNotification',
  'Heartbeat', 'MeterValues', 'StatusNotification',
] as const;

export const TRIGGER_MESSAGES_201 = [
  'BootNotification', 'Heartbeat', 'MeterValues', 'StatusNotification', 'FirmwareStatusNotification',
  'TransactionEvent', 'SignChargingStationCertificate', 'LogStatusNotification',
  'PublishFirmwareStatusNotification',
] as const;

export const CONFIG_KEY_CATEGORIES: ReadonlyArray<{ category: string; keys: readonly string[] }> = [
  {
    category: 'Core',
    keys: [
      'AuthorizeRemoteTxRequests', 'ClockAlignedDataInterval', 'ConnectionTimeOut', 'GetConfigurationMaxKeys',
      'HeartbeatInterval', 'MeterValueSampleInterval', 'MeterValuesSampledData', 'NumberOfConnectors',
      'ResetRetries', 'TransactionMessageAttempts', 'TransactionMessageRetryInterval', 'StopTransactionOnInvalidId',
    ],
  },
  { category: 'Connectivity', keys: ['WebSocketPingInterval'] },
  { category: 'LocalAuthList', keys: ['LocalAuthListEnabled', 'LocalAuthListMaxLength', 'SendLocalListMaxLength'] },
];

export type { ConfigEntry };

export function categoryOf(key: string): string {
  return CONFIG_KEY_CATEGORIES.find((c) => c.keys.includes(key))?.category ?? 'Other';
}

/** Groups in the order their first entry occurs; entries keep the reply's order. */
export function groupConfiguration(entries: ConfigEntry[]): Array<{ category: string; entries: ConfigEntry[] }> {
  const groups = new Map<string, ConfigEntry[]>();
  for (const e of entries) {
    const c = categoryOf(e.key);
    if (!groups.has(c)) groups.set(c, []);
    groups.get(c)!.push(e);
  }
  return [...groups].map(([category, list]) => ({ category, entries: list }));
}

/** Whether the station speaks the 2.0.1 family (2.1 included). */
export function isOcpp201(version: string | null | undefined): boolean {
  return version === '2.0.1' || version === '2.1';
}

/** The statuses a station answers when it did what was asked; most commands say "Accepted". */
export const ACCEPTED: readonly string[] = ['Accepted'];
export const UNLOCKED: readonly string[] = ['Unlocked'];

/**
 * The station's status when it is not one of `success`, else null: the reply's own `status`, or
 * the first such status in its `results` list (variables). A reply without a status is not a refusal.
 */
export function stationRefusal(reply: unknown, success: readonly string[] = ACCEPTED): string | null {
  const status = field(reply, 'status');
  if (typeof status === 'string') return success.includes(status) ? null : status;
  const results = field(reply, 'results');
  if (!Array.isArray(results)) return null;
  for (const result of results) {
    const each = field(result, 'status');
    if (typeof each === 'string' && !success.includes(each)) return each;
  }
  return null;
}

const base = (id: string) => `/api/v1/charge-points/${seg(id)}`;
const post = async (id: string, path: string, body?: unknown) =>
  unwrapData((await apiClient.post(`${base(id)}${path}`, body)).data);

export const postRemoteStart = (id: string, idTag: string, connectorId?: number) =>
  post(id, '/remote-start', connectorId === undefined ? { id_tag: idTag } : { id_tag: idTag, connector_id: connectorId });
export const postRemoteStop = (id: string, transactionId: number) =>
  post(id, '/remote-stop', { transaction_id: transactionId });
export const postUnlockConnector = (id: string, connectorId: number) =>
  post(id, '/unlock-connector', { connector_id: connectorId });
export const postChangeAvailability = (id: string, connectorId: number, type: 'Inoperative' | 'Operative') =>
  post(id, '/change-availability', { connector_id: connectorId, type });
export const postClearCache = (id: string) => post(id, '/clear-cache');
export const postReset = (id: string, type: 'Soft' | 'Hard') => post(id, '/reset', { type });
export const postTriggerMessage = (id: string, message: string) => post(id, '/trigger-message', { message });
export const postBaseReport = (id: string, reportBase: string) => post(id, '/report', { report_base: reportBase });

export async function fetchConfiguration(id: string): Promise<ConfigEntry[]> {
  const data = unwrapData<unknown>((await apiClient.get(`${base(id)}/configuration`)).data);
  const list = (data as { configuration?: unknown })?.configuration;
  if (!Array.isArray(list)) return [];
  return list.map((e: { key?: unknown; value?: unknown; readonly?: unknown }) => ({
    key: String(e.key ?? ''),
    value: typeof e.value === 'string' ? e.value : null,
    readonly: e.readonly === true,
  }));
}

export async function putConfiguration(id: string, key: string, value: string) {
  return unwrapData((await apiClient.put(`${base(id)}/configuration`, { key, value })).data);
}

export const postGetVariables = (id: string, component: string, variable: string) =>
  post(id, '/variables/get', { variables: [{ component, variable }] });
export const postSetVariables = (id: string, component: string, variable: string, value: string) =>
  post(id, '/variables/set', { variables: [{ component, variable, value }] });
