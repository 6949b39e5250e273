import { apiClient, field, unwrapData } from './client';
import type { IdTagDto } from './types';
import { seg } from '@/lib/utils';

export const ID_TAG_STATUSES = ['Accepted', 'Blocked', 'Expired', 'Invalid'] as const;
export const ID_TAGS_PER_PAGE = 20;

export interface IdTagPage {
  items: IdTagDto[];
  total: number;
  page: number;
  total_pages: number;
}

export function decodeIdTagPage(body: unknown): IdTagPage {
  const s = unwrapData<unknown>(body);
  const listed = field(s, 'items');
  const items = (Array.isArray(listed) ? listed : Array.isArray(s) ? s : []) as IdTagDto[];
  const total = field(s, 'total');
  const page = field(s, 'page');
  const pages = field(s, 'total_pages');
  return {
    items,
    total: typeof total === 'number' ? total : items.length,
    page: typeof page === 'number' ? page : 1,
    total_pages: typeof pages === 'number' ? pages : 1,
  };
}

export async function fetchIdTags(query: Record<string, string | number> = {}): Promise<IdTagPage> {
  const res = await apiClient.get('/api/v1/id-tags', { params: { page_size: 1000, ...query } });
  return decodeIdTagPage(res.data);
}

export async function fetchAllIdTags(): Promise<IdTagDto[]> {
  return (await fetchIdTags()).items;
}

export async function createIdTag(body: Record<string, unknown>): Promise<IdTagDto> {
  return unwrapData<IdTagDto>((await apiClient.post('/api/v1/id-tags', body)).data);
}

export async function updateIdTag(idTag: string, body: Record<string, unknown>): Promise<IdTagDto> {
  return unwrapData<IdTagDto>((await apiClient.put(`/api/v1/id-tags/${seg(idTag)}`, body)).data);
}

export async function deleteIdTag(idTag: string): Promise<void> {
  await apiClient.delete(`/api/v1/id-tags/${seg(idTag)}`);
}

export async function blockIdTag(idTag: string): Promise<IdTagDto> {
  return unwrapData<IdTagDto>((await apiClient.post(`/api/v1/id-tags/${seg(idTag)}/block`)).data);
}

export async function unblockIdTag(idTag: string): Promise<IdTagDto> {
  return unwrapData<IdTagDto>((await apiClient.post(`/api/v1/id-tags/${seg(idTag)}/unblock`)).data);
}

export interface IdTagForm {
  id_tag: string;
  name: string;
  parent_id_tag: string;
  expiry_date: string;
  user_id: string;
  status: string;
  max_active_transactions: number | null;
  is_active: boolean;
}

export const EMPTY_ID_TAG_FORM: IdTagForm = {
  id_tag: '',
  name: '',
  parent_id_tag: '',
  expiry_date: '',
  user_id: '',
  status: 'Accepted',
  max_active_transactions: null,
  is_active: true,
};

const orNull = (text: string) => (text === '' ? null : text);

/** A chosen calendar date as an instant whose UTC date is that date (noon keeps it on the
 *  same local day in every time zone from UTC-11 to UTC+11). */
export function expiryInstant(date: string): string | null {
  return date === '' ? null : `${date}T12:00:00Z`;
}

export function createIdTagBody(form: IdTagForm): Record<string, unknown> {
  return {
    id_tag: form.id_tag,
    name: orNull(form.name),
    parent_id_tag: orNull(form.parent_id_tag),
    status: form.status,
    expiry_date: expiryInstant(form.expiry_date),
    user_id: orNull(form.user_id),
    max_active_transactions: form.max_active_transactions,
  };
}

export function updateIdTagBody(form: IdTagForm): Record<string, unknown> {
  return {
    name: orNull(form.name),
    parent_id_tag: orNull(form.parent_id_tag),
    status: form.status,
    expiry_date: expiryInstant(form.expiry_date),
    user_id: orNull(form.user_id),
    max_active_transactions: form.max_active_transactions,
    is_active: form.is_active,
  };
}

export function formFromTag(tag: IdTagDto): IdTagForm {
  return {
    id_tag: tag.id_tag,
    name: tag.name ?? '',
    parent_id_tag: tag.parent_id_tag ?? '',
    user_id: tag.user_id ?? '',
    status: tag.status,
    max_active_transactions: tag.max_active_transactions ?? null,
    is_active: tag.is_active ?? true,
    expiry_date: tag.expiry_date ? tag.expiry_date.split('T')[0] : '',
  };
}
