import { apiClient, field } from './client';
import type { Paged, TransactionDto } from './types';
import { seg } from '@/lib/utils';

export type Query = Record<string, string | number | undefined>;

/** {items, total} of a paged reply, whichever of its shapes the server gave. */
export function decodePaged<T>(body: unknown): Paged<T> {
  const data = field(body, 'data');
  let items: unknown = field(data, 'items');
  if (!Array.isArray(items)) items = field(body, 'items');
  if (!Array.isArray(items)) items = Array.isArray(data) ? data : [];
  let total = field(data, 'total');
  if (typeof total !== 'number') total = field(body, 'total');
  return { items: items as T[], total: typeof total === 'number' ? total : 0 };
}

function dataOrItems(body: unknown): unknown {
  const data = field(body, 'data');
  if (data !== undefined) return data;
  const items = field(body, 'items');
  return items !== undefined ? items : body;
}

export async function fetchTransactions(query: Query): Promise<Paged<TransactionDto>> {
  const res = await apiClient.get('/api/v1/transactions', { params: query });
  return decodePaged<TransactionDto>(res.data);
}

export async function forceStopTransaction(id: number): Promise<unknown> {
  const res = await apiClient.post(`/api/v1/transactions/${seg(id)}/force-stop`);
  return dataOrItems(res.data);
}

export async function fetchActiveTransactions(chargePointId: string): Promise<TransactionDto[]> {
  const res = await apiClient.get(`/api/v1/charge-points/${seg(chargePointId)}/transactions/active`);
  const list = dataOrItems(res.data);
  return Array.isArray(list) ? (list as TransactionDto[]) : [];
}

export async function fetchStationTransactions(chargePointId: string, query: Query): Promise<Paged<TransactionDto>> {
  const res = await apiClient.get(`/api/v1/charge-points/${seg(chargePointId)}/transactions`, { params: query });
  return decodePaged<TransactionDto>(res.data);
}

