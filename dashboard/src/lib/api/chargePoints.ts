import { AxiosError } from 'axios';
import { apiClient, asList, payloadOf, unwrapData } from './client';
import type { ChargePointDto, ChargePointStats, ConnectorTotalsResponse, UpdateConnectorPricingRequest } from './types';
import { seg } from '@/lib/utils';

// The add-station form; createChargePointBody makes the request body of it.
export interface CreateChargePointRequest {
  id: string;
  vendor: string;
  model: string;
  serial_number: string;
  num_connectors: number;
}

export async function fetchChargePointStats(): Promise<ChargePointStats> {
  const res = await apiClient.get('/api/v1/charge-points/stats');
  return unwrapData<ChargePointStats>(res.data);
}

export async function fetchChargePoints(): Promise<ChargePointDto[]> {
  const res = await apiClient.get('/api/v1/charge-points');
  return asList<ChargePointDto>(payloadOf(res.data));
}

/** One page of the station list, in the whole list's order (the server reads that page alone). */
export async function fetchChargePointPage(page: number, limit: number): Promise<ChargePointDto[]> {
  const res = await apiClient.get(`/api/v1/charge-points?page=${page}&limit=${limit}`);
  return asList<ChargePointDto>(payloadOf(res.data));
}

/** Empty optional texts are left out; the id goes as typed. */
export function createChargePointBody(form: CreateChargePointRequest): Record<string, unknown> {
  const body: Record<string, unknown> = { id: form.id };
  if (form.vendor) body.vendor = form.vendor;
  if (form.model) body.model = form.model;
  if (form.serial_number) body.serial_number = form.serial_number;
  body.num_connectors = form.num_connectors;
  return body;
}

export async function createChargePoint(form: CreateChargePointRequest): Promise<void> {
  await apiClient.post('/api/v1/charge-points', createChargePointBody(form));
}

export async function deleteChargePoint(id: string): Promise<void> {
  await apiClient.delete(`/api/v1/charge-points/${seg(id)}`);
}

export type ConnectorPricing = UpdateConnectorPricingRequest;

/** Whether the connector's stored figures are the pricing that was sent, member for member. */
export function storedAsSent(sent: ConnectorPricing, stored: Partial<ConnectorTotalsResponse> | undefined): boolean {
  return (Object.keys(sent) as (keyof ConnectorPricing)[]).every((key) => stored?.[key] === sent[key]);
}

/** Sets the pricing, then reads back what the server stored: the write's answer carries no figures. */
export async function putConnectorPricing(id: string, connectorId: number, pricing: ConnectorPricing): Promise<Partial<ConnectorTotalsResponse>> {
  const connector = `/api/v1/charge-points/${seg(id)}/connectors/${seg(connectorId)}`;
  await apiClient.put(`${connector}/pricing`, pricing);
  return unwrapData<Partial<ConnectorTotalsResponse>>((await apiClient.get(`${connector}/totals`)).data) ?? {};
}

export async function postResetShift(id: string, connectorId: number) {
  await apiClient.post(`/api/v1/charge-points/${seg(id)}/connectors/${seg(connectorId)}/reset-shift`);
}

export async function postResetAllShifts() {
  await apiClient.post('/api/v1/charge-points/reset-all-shifts');
}

/** One station; null when the server no longer knows it. */
export async function fetchChargePoint(id: string): Promise<ChargePointDto | null> {
  try {
    return unwrapData<ChargePointDto>((await apiClient.get(`/api/v1/charge-points/${seg(id)}`)).data);
  } catch (e) {
    if (e instanceof AxiosError && e.response?.status === 404) return null;
    throw e;
  }
}
