// The REST records the dashboard reads (only the fields it uses).

export interface ConnectorDto {
  connector_id: number;
  status: string;
  error_code: string | null;
  error_info: string | null;
  price_per_kwh: number;
  currency: string;
  total_energy_wh: number;
  total_amount: number;
  total_transaction_count: number;
  shift_energy_wh: number;
  shift_amount: number;
  shift_transaction_count: number;
  last_shift_reset: string | null;
}

export interface ChargePointDto {
  id: string;
  vendor: string | null;
  model: string | null;
  serial_number: string | null;
  firmware_version: string | null;
  ocpp_version: string | null;
  is_online: boolean;
  status?: string;
  connectors: ConnectorDto[];
}

export interface ChargePointStats {
  total: number;
  online: number;
  offline: number;
  charging: number;
}

export interface TransactionDto {
  id: number;
  charge_point_id: string;
  connector_id: number;
  id_tag: string;
  status: string;
  meter_start: number | null;
  meter_stop: number | null;
  last_meter_value: number | null;
  energy_consumed_wh: number | null;
  current_power_w: number | null;
  current_soc: number | null;
  started_at: string;
  stopped_at: string | null;
}

export interface IdTagDto {
  id_tag: string;
  name: string | null;
  status: string;
  is_active: boolean;
  user_id: string | null;
  parent_id_tag: string | null;
  expiry_date: string | null;
  max_active_transactions: number | null;
}

export interface ApiKeyResponse {
  id: string;
  name: string;
  prefix: string;
  scopes: string[];
  is_active: boolean;
  created_at: string;
  expires_at: string | null;
  last_used_at: string | null;
}

export interface Paged<T> {
  items: T[];
  total: number;
}
