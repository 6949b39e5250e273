// The REST records the dashboard reads: the types generated from the server's OpenAPI document
// (schema.gen.ts), by the names the pages use, and the shapes the dashboard decodes answers into.
import type { ConfigValue, ConnectionStatsDto, HeartbeatStatusDto } from './schema.gen';

export type {
  AnalyticsSummary,
  ApiKeyResponse,
  ChargePointDto,
  ChargePointStats,
  ConnectorDto,
  ConnectorTotalsResponse,
  CreatedApiKeyResponse,
  EnergyBucket,
  IdTagDto,
  LoginResponse,
  PeakHourEntry,
  RevenueBucket,
  StationUptimeEntry,
  TransactionDto,
  UpdateConnectorPricingRequest,
  UserInfo,
} from './schema.gen';

export type ConfigEntry = ConfigValue;
export type ConnectionStats = ConnectionStatsDto;
export type HeartbeatStatus = HeartbeatStatusDto;

/** A list page as the dashboard decodes it, whichever of its shapes the server gave. */
export interface Paged<T> {
  items: T[];
  total: number;
}
