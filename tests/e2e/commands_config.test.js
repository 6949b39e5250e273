// Configuration, device model, monitoring, smart charging, firmware, diagnostics and local lists
// on strict 1.6 and 2.0.1 stations: a table of command -> exact CALL payload -> station answer ->
// REST answer per version, the stored profile rows after set and clear, and a base report filled
// by three NotifyReport parts and read back.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  api, clockRequestId, login, metricValue, ok, recordingStation, runRow, silence, startCommandServer,
} from './lib/commands.js';
import { serverRunsNothing, sql } from './lib/session.js';

const skipReason = serverRunsNothing();
const CP16 = 'CP-CFG-16';
const CP201 = 'CP-CFG-201';
const path16 = (p) => `/api/v1/charge-points/${CP16}/${p}`;
const path201 = (p) => `/api/v1/charge-points/${CP201}/${p}`;
const failure = (error) => ({ success: false, data: null, error });

const profile16 = {
  chargingProfileId: 1, stackLevel: 0, chargingProfilePurpose: 'TxDefaultProfile', chargingProfileKind: 'Absolute',
  validFrom: '2025-06-01T12:00:00+02:00',
  chargingSchedule: { chargingRateUnit: 'W', chargingSchedulePeriod: [{ startPeriod: 0, limit: 11000 }] },
  // Not a member of the 1.6 profile: neither sent nor stored.
  valid_to: '2030-01-01T00:00:00Z',
};
const profile201 = {
  id: 3, stackLevel: 1, chargingProfilePurpose: 'ChargePointMaxProfile', chargingProfileKind: 'Recurring',
  recurrencyKind: 'Daily',
  chargingSchedule: [{ id: 1, chargingRateUnit: 'A', chargingSchedulePeriod: [{ startPeriod: 0, limit: 16.5 }] }],
};

const rows16 = [
  { name: 'all configuration keys', method: 'GET', path: path16('configuration'), action: 'GetConfiguration',
    reply: { configurationKey: [{ key: 'HeartbeatInterval', readonly: false, value: '300' }, { key: 'Secret', readonly: true }],
      unknownKey: [] },
    sent: {}, status: 200,
    answer: ok({ configuration: [{ key: 'HeartbeatInterval', value: '300', readonly: false },
      { key: 'Secret', value: null, readonly: true }], unknown_keys: [] }) },
  { name: 'chosen keys, trimmed, empties kept', method: 'GET',
    path: path16('configuration?keys=%20HeartbeatInterval%20,+Foo,,Foo,'), action: 'GetConfiguration',
    reply: { unknownKey: ['Foo'] }, sent: { key: ['HeartbeatInterval', 'Foo', '', 'Foo', ''] }, status: 200,
    answer: ok({ configuration: [], unknown_keys: ['Foo'] }) },
  { name: 'keys given twice', method: 'GET', path: path16('configuration?keys=a&keys=b'), status: 400,
    text: /^Failed to deserialize query string/ },
  { name: 'change a key', method: 'PUT', path: path16('configuration'), body: ['HeartbeatInterval', '60'],
    action: 'ChangeConfiguration', reply: { status: 'RebootRequired' }, sent: { key: 'HeartbeatInterval', value: '60' },
    status: 200, answer: ok({ status: 'RebootRequired', message: "Configuration 'HeartbeatInterval' update processed" }) },
  { name: 'variables are 2.0.1 only', path: path16('variables/get'), body: { variables: [] }, status: 500,
    answer: failure('Unsupported version: GetVariables is not available in OCPP 1.6. Use GetConfiguration instead.') },
  { name: 'base report is 2.0.1 only', path: path16('report'), body: { report_base: 'FullInventory' }, status: 500,
    answer: failure('Failed to send: GetBaseReport is not supported for OCPP 1.6 charge points') },
  { name: 'no report was opened for it', method: 'GET', path: path16('report'), status: 404,
    answer: failure(`No device report found for charge point '${CP16}'`) },
  { name: 'monitors are 2.0.1 only', path: path16('monitoring/clear'), body: { ids: [1] }, status: 500,
    answer: failure('Unsupported version: ClearVariableMonitoring is not supported for OCPP 1.6') },
  { name: 'set a 1.6 profile', path: path16('charging-profile/set'), body: { evse_id: 1, charging_profile: profile16 },
    action: 'SetChargingProfile', reply: { status: 'Accepted' },
    sent: { connectorId: 1, csChargingProfiles: {
      chargingProfileId: 1, stackLevel: 0, chargingProfilePurpose: 'TxDefaultProfile', chargingProfileKind: 'Absolute',
      // Written from the typed value: in UTC with "Z", not with the offset it was sent with.
      validFrom: '2025-06-01T10:00:00Z',
      chargingSchedule: { chargingRateUnit: 'W', chargingSchedulePeriod: [{ startPeriod: 0, limit: 11000 }] } } },
    status: 200, answer: ok({ status: 'Accepted', message: 'Charging profile set' }) },
  { name: 'a refused profile is not stored', path: path16('charging-profile/set'),
    body: [0, { ...profile16, chargingProfileId: 2, chargingProfilePurpose: 'ChargePointMaxProfile' }],
    action: 'SetChargingProfile', reply: { status: 'NotSupported' },
    sent: (p) => ({ connectorId: 0, csChargingProfiles: p.csChargingProfiles }), status: 200,
    answer: ok({ status: 'NotSupported', message: 'Charging profile rejected by station' }) },
  { name: 'a 2.0.1 profile does not fit a 1.6 station', path: path16('charging-profile/set'),
    body: { evse_id: 1, charging_profile: profile201 }, status: 500,
    error: /^Invalid response: Invalid v1\.6 ChargingProfile JSON: / },
  { name: 'clear of an unknown purpose', path: path16('charging-profile/clear'),
    body: { charging_profile_purpose: 'txprofile' }, status: 400,
    answer: failure('Unknown charging profile purpose: txprofile') },
  { name: 'clear by id, nothing there', path: path16('charging-profile/clear'),
    body: { charging_profile_id: 5, stack_level: 2 }, action: 'ClearChargingProfile', reply: { status: 'Unknown' },
    sent: { id: 5, stackLevel: 2 }, status: 200,
    answer: ok({ status: 'Unknown', message: 'No matching charging profiles found' }) },
  { name: 'the external constraints have no 1.6 purpose', path: path16('charging-profile/clear'),
    body: { charging_profile_purpose: 'ChargingStationExternalConstraints' }, status: 500,
    answer: failure('Unsupported version: ChargingStationExternalConstraints is not available in OCPP 1.6') },
  { name: 'profiles request is 2.0.1 only', path: path16('charging-profiles/request'), body: { request_id: 1 },
    status: 500, answer: failure('Unsupported version: GetChargingProfiles is not supported for OCPP 1.6') },
  { name: 'composite schedule in amperes', path: path16('composite-schedule'),
    body: { connector_id: 0, duration: 3600, charging_rate_unit: 'a' }, action: 'GetCompositeSchedule',
    reply: { status: 'Accepted', connectorId: 0, scheduleStart: '2024-05-01T10:00:00Z',
      chargingSchedule: { chargingRateUnit: 'A', chargingSchedulePeriod: [{ startPeriod: 0, limit: 16 }] } },
    sent: { connectorId: 0, duration: 3600, chargingRateUnit: 'A' }, status: 200,
    answer: ok({ status: 'Accepted',
      schedule: { chargingRateUnit: 'A', chargingSchedulePeriod: [{ startPeriod: 0, limit: 16 }] },
      connector_id: 0, schedule_start: '2024-05-01T10:00:00+00:00' }) },
  { name: 'composite schedule in watts by default', path: path16('composite-schedule'),
    body: { connector_id: 1, duration: 60, charging_rate_unit: 'kW' }, action: 'GetCompositeSchedule',
    reply: { status: 'Rejected' }, sent: { connectorId: 1, duration: 60, chargingRateUnit: 'W' }, status: 200,
    answer: ok({ status: 'Rejected' }) },
  { name: 'firmware at a local time', path: path16('firmware/update'),
    body: { location: 'ftp://fw/1.bin', retrieve_date: '2025-06-01T12:00:00+02:00' }, action: 'UpdateFirmware',
    reply: {}, sent: { location: 'ftp://fw/1.bin', retrieveDate: '2025-06-01T10:00:00Z' }, status: 200,
    answer: ok({ status: 'Accepted' }) },
  { name: 'firmware with fractions and retries', path: path16('firmware/update'),
    body: ['ftp://fw/2.bin', '2025-06-01T10:00:00.123456Z', 0, -1], action: 'UpdateFirmware', reply: {},
    sent: { location: 'ftp://fw/2.bin', retrieveDate: '2025-06-01T10:00:00.123456Z', retries: 0, retryInterval: -1 },
    status: 200, answer: ok({ status: 'Accepted' }) },
  { name: 'firmware date without offset', path: path16('firmware/update'),
    body: { location: 'x', retrieve_date: '2025-06-01T12:00:00' }, status: 400, error: /^Invalid retrieve_date: / },
  { name: 'diagnostics from a local time', path: path16('diagnostics'),
    body: { location: 'ftp://diag', start_time: '2025-06-01T08:00:00+02:00', log_type: 'SecurityLog' },
    action: 'GetDiagnostics', reply: { fileName: 'diag.zip' },
    sent: { location: 'ftp://diag', startTime: '2025-06-01T06:00:00Z' }, status: 200,
    answer: ok({ status: 'Accepted', filename: 'diag.zip' }) },
  { name: 'diagnostics silence', path: path16('diagnostics'), body: { location: 'ftp://diag' },
    action: 'GetDiagnostics', reply: silence, sent: { location: 'ftp://diag' }, status: 500,
    error: 'Response timeout' },
  { name: 'diagnostics with a bad start and stop', path: path16('diagnostics'),
    body: { location: 'x', start_time: 'yesterday', stop_time: 'today' }, status: 400, error: /^Invalid start_time: / },
  { name: 'full local list', path: path16('local-list'),
    body: { list_version: 3, update_type: 'FULL', local_authorization_list: [
      { id_tag: 'A', status: 'BLOCKED', expiry_date: '2030-01-01T12:00:00+05:00', parent_id_tag: 'P' },
      { id_tag: 'B', expiry_date: '2030-01-01T12:00:00Z' },
      { id_tag: 'C', status: 'no_allowed_credit' },
      { id_tag: 'D', status: 'concurrent_tx', expiry_date: 'soon' }] },
    action: 'SendLocalList', reply: { status: 'VersionMismatch' },
    sent: { listVersion: 3, updateType: 'Full', localAuthorizationList: [
      { idTag: 'A', idTagInfo: { status: 'Blocked', expiryDate: '2030-01-01T07:00:00Z', parentIdTag: 'P' } },
      { idTag: 'B' },
      { idTag: 'C', idTagInfo: { status: 'Invalid' } },
      { idTag: 'D', idTagInfo: { status: 'ConcurrentTx' } }] },
    status: 200, answer: ok({ status: 'VersionMismatch', message: 'Local list update failed or not supported' }) },
  { name: 'local list update type with a blank', path: path16('local-list'),
    body: { list_version: 1, update_type: ' full' }, status: 400,
    answer: failure("update_type must be 'Full' or 'Differential'") },
  { name: 'local list entry of an unknown status', path: path16('local-list'),
    body: { list_version: 1, update_type: 'Differential', local_authorization_list: [{ id_tag: 'A', status: 'gold' }] },
    status: 400, answer: failure('Unknown authorization status: gold') },
  { name: 'local list version', method: 'GET', path: path16('local-list-version'), action: 'GetLocalListVersion',
    reply: { listVersion: 3 }, sent: {}, status: 200, answer: ok({ list_version: 3 }) },
  { name: 'a bad update type for a missing station', path: '/api/v1/charge-points/NOPE/local-list',
    body: { list_version: 1, update_type: 'bogus' }, status: 404, answer: failure("Charge point 'NOPE' is not connected") },
];

const rows201 = [
  { name: 'configuration keys are 1.6 only', method: 'GET', path: path201('configuration'), status: 500,
    answer: failure('Unsupported version: GetConfiguration is not available in OCPP 2.0.1. Use GetVariables instead.') },
  { name: 'get variables', path: path201('variables/get'),
    body: { variables: [{ component: 'OCPPCommCtrlr', variable: 'HeartbeatInterval' }, ['SecurityCtrlr', 'OrganizationName']] },
    action: 'GetVariables',
    reply: { getVariableResult: [
      { attributeStatus: 'Accepted', attributeValue: '300', component: { name: 'OCPPCommCtrlr' }, variable: { name: 'HeartbeatInterval' } },
      { attributeStatus: 'UnknownVariable', component: { name: 'SecurityCtrlr' }, variable: { name: 'OrganizationName' } }] },
    sent: { getVariableData: [
      { component: { name: 'OCPPCommCtrlr' }, variable: { name: 'HeartbeatInterval' } },
      { component: { name: 'SecurityCtrlr' }, variable: { name: 'OrganizationName' } }] },
    status: 200, answer: ok({ results: [
      { component: 'OCPPCommCtrlr', variable: 'HeartbeatInterval', status: 'Accepted', value: '300' },
      { component: 'SecurityCtrlr', variable: 'OrganizationName', status: 'UnknownVariable' }] }) },
  { name: 'set variables', path: path201('variables/set'),
    body: { variables: [['OCPPCommCtrlr', 'HeartbeatInterval', '60']] }, action: 'SetVariables',
    reply: { setVariableResult: [{ attributeStatus: 'RebootRequired', component: { name: 'OCPPCommCtrlr' }, variable: { name: 'HeartbeatInterval' } }] },
    sent: { setVariableData: [{ attributeValue: '60', component: { name: 'OCPPCommCtrlr' }, variable: { name: 'HeartbeatInterval' } }] },
    status: 200, answer: ok({ results: [{ component: 'OCPPCommCtrlr', variable: 'HeartbeatInterval', status: 'RebootRequired' }] }) },
  { name: 'set monitors', path: path201('monitoring/set'),
    body: { monitors: [
      { component: 'EVSE', variable: 'Power', monitor_type: 'Delta', value: 0.5, severity: 3 },
      { component: 'EVSE', variable: 'Power', monitor_type: 'UpperThreshold', value: 50, severity: 5, transaction: true, id: 7 }] },
    action: 'SetVariableMonitoring',
    reply: { setMonitoringResult: [
      { id: 11, status: 'Accepted', type: 'Delta', severity: 3, component: { name: 'EVSE' }, variable: { name: 'Power' } },
      { status: 'Rejected', type: 'UpperThreshold', severity: 5, component: { name: 'EVSE' }, variable: { name: 'Power' } }] },
    sent: { setMonitoringData: [
      { value: 0.5, type: 'Delta', severity: 3, component: { name: 'EVSE' }, variable: { name: 'Power' } },
      { id: 7, transaction: true, value: 50, type: 'UpperThreshold', severity: 5, component: { name: 'EVSE' }, variable: { name: 'Power' } }] },
    status: 200, answer: ok({ results: [
      { component: 'EVSE', variable: 'Power', status: 'Accepted', monitor_id: 11, monitor_type: 'Delta' },
      { component: 'EVSE', variable: 'Power', status: 'Rejected', monitor_type: 'UpperThreshold' }] }) },
  { name: 'a monitor type in another case', path: path201('monitoring/set'),
    body: { monitors: [{ component: 'EVSE', variable: 'Power', monitor_type: 'lowerthreshold', value: 1, severity: 1 }] },
    status: 400, answer: failure('Unknown monitor type: lowerthreshold') },
  { name: 'a severity beyond a byte', path: path201('monitoring/set'),
    body: { monitors: [{ component: 'EVSE', variable: 'Power', monitor_type: 'Delta', value: 1, severity: 300 }] },
    status: 422 },
  { name: 'monitoring base', path: path201('monitoring/base'), body: { monitoring_base: 'FactoryDefault' },
    action: 'SetMonitoringBase', reply: { status: 'Accepted' }, sent: { monitoringBase: 'FactoryDefault' },
    status: 200, answer: ok({ status: 'Accepted' }) },
  { name: 'monitoring base in another case', path: path201('monitoring/base'), body: { monitoring_base: 'all' },
    status: 400, answer: failure('Unknown monitoring base: all') },
  { name: 'clear monitors', path: path201('monitoring/clear'), body: { ids: [1, 2] }, action: 'ClearVariableMonitoring',
    reply: { clearMonitoringResult: [{ status: 'Accepted', id: 1 }, { status: 'NotFound', id: 2 }] },
    sent: { id: [1, 2] }, status: 200,
    answer: ok({ results: [{ id: 1, status: 'Accepted' }, { id: 2, status: 'NotFound' }] }) },
  { name: 'the 1.6 maximum profile goes out as the station maximum', path: path201('charging-profile/set'),
    body: { evse_id: 0, charging_profile: profile201 }, action: 'SetChargingProfile', reply: { status: 'Accepted' },
    sent: { evseId: 0, chargingProfile: { ...profile201, chargingProfilePurpose: 'ChargingStationMaxProfile' } },
    status: 200, answer: ok({ status: 'Accepted', message: 'Charging profile set' }) },
  { name: 'a second TxProfile', path: path201('charging-profile/set'),
    body: { evse_id: 1, charging_profile: { ...profile201, id: 4, chargingProfilePurpose: 'TxDefaultProfile' } },
    action: 'SetChargingProfile', reply: { status: 'Accepted' },
    sent: { evseId: 1, chargingProfile: { ...profile201, id: 4, chargingProfilePurpose: 'TxDefaultProfile' } },
    status: 200, answer: ok({ status: 'Accepted', message: 'Charging profile set' }) },
  { name: 'clear the maximum profile by its 1.6 name', path: path201('charging-profile/clear'),
    body: { charging_profile_purpose: 'ChargePointMaxProfile' }, action: 'ClearChargingProfile',
    reply: { status: 'Accepted' }, sent: { chargingProfileCriteria: { chargingProfilePurpose: 'ChargingStationMaxProfile' } },
    status: 200, answer: ok({ status: 'Accepted', message: 'Charging profile(s) cleared' }) },
  { name: 'profiles request', path: path201('charging-profiles/request'),
    body: { request_id: 5, purpose: 'TxProfile', profile_ids: [4, 5], evse_id: null }, action: 'GetChargingProfiles',
    reply: { status: 'NoProfiles' },
    sent: { requestId: 5, chargingProfile: { chargingProfilePurpose: 'TxProfile', chargingProfileId: [4, 5] } },
    status: 200, answer: ok({ status: 'NoProfiles' }) },
  { name: 'profiles request of an unknown purpose', path: path201('charging-profiles/request'),
    body: { request_id: 5, purpose: 'txprofile' }, status: 400, answer: failure('Unknown charging profile purpose: txprofile') },
  { name: 'composite schedule of an EVSE', path: path201('composite-schedule'), body: { connector_id: 1, duration: 600 },
    action: 'GetCompositeSchedule', reply: { status: 'Rejected' }, sent: { duration: 600, evseId: 1 }, status: 200,
    answer: ok({ status: 'Rejected' }) },
  { name: 'firmware in milliseconds', path: path201('firmware/update'),
    body: { location: 'https://fw/3.bin', retrieve_date: '2025-06-01T10:00:00.123456Z', retries: 2 },
    action: 'UpdateFirmware', reply: { status: 'InvalidCertificate' },
    sent: (p) => ({ requestId: clockRequestId(p.requestId), retries: 2,
      firmware: { location: 'https://fw/3.bin', retrieveDateTime: '2025-06-01T10:00:00.123Z' } }),
    status: 200, answer: ok({ status: 'InvalidCertificate' }) },
  { name: 'log upload by default', path: path201('diagnostics'),
    body: { location: 'ftp://logs', stop_time: '2025-06-01T08:00:00+02:00', log_type: 'securitylog' },
    action: 'GetLog', reply: { status: 'Rejected' },
    sent: (p) => ({ logType: 'DiagnosticsLog', requestId: clockRequestId(p.requestId),
      log: { remoteLocation: 'ftp://logs', latestTimestamp: '2025-06-01T06:00:00.000Z' } }),
    status: 200, answer: ok({ status: 'Rejected' }) },
  { name: 'security log upload', path: path201('diagnostics'),
    body: { location: 'ftp://logs', log_type: 'SecurityLog' }, action: 'GetLog',
    reply: { status: 'Accepted', filename: 'sec.log' },
    sent: (p) => ({ logType: 'SecurityLog', requestId: clockRequestId(p.requestId), log: { remoteLocation: 'ftp://logs' } }),
    status: 200, answer: ok({ status: 'Accepted', filename: 'sec.log' }) },
  { name: 'differential local list', path: path201('local-list'),
    body: { list_version: 2, update_type: 'differential', local_authorization_list: [
      { id_tag: 'A', status: 'concurrent_tx', expiry_date: '2030-01-01T12:00:00+05:00', parent_id_tag: 'P' },
      { id_tag: 'B', status: 'NoAllowedCredit' },
      { id_tag: 'C' }] },
    action: 'SendLocalList', reply: { status: 'Accepted' },
    sent: { versionNumber: 2, updateType: 'Differential', localAuthorizationList: [
      { idToken: { idToken: 'A', type: 'Central' }, idTokenInfo: { status: 'ConcurrentTx', cacheExpiryDateTime: '2030-01-01T07:00:00.000Z' } },
      { idToken: { idToken: 'B', type: 'Central' }, idTokenInfo: { status: 'NoCredit' } },
      { idToken: { idToken: 'C', type: 'Central' } }] },
    status: 200, answer: ok({ status: 'Accepted', message: 'Local authorization list updated' }) },
  { name: 'empty local list', path: path201('local-list'),
    body: { list_version: 0, update_type: 'Full', local_authorization_list: null }, action: 'SendLocalList',
    reply: { status: 'Failed' }, sent: { versionNumber: 0, updateType: 'Full' }, status: 200,
    answer: ok({ status: 'Failed', message: 'Local list update failed or not supported' }) },
  { name: 'local list version', method: 'GET', path: path201('local-list-version'), action: 'GetLocalListVersion',
    reply: { versionNumber: 7 }, sent: {}, status: 200, answer: ok({ list_version: 7 }) },
];

test('configuration and smart-charging commands, table by version', { skip: skipReason ?? false, timeout: 90000 },
  async () => {
    const server = await startCommandServer();
    const s16 = recordingStation(server, CP16, 'ocpp1.6');
    const s201 = recordingStation(server, CP201, 'ocpp2.0.1');
    try {
      await s16.client.connect();
      await s16.client.call('BootNotification', { chargePointVendor: 'Volt', chargePointModel: 'CFG-16' });
      await s201.client.connect();
      await s201.client.call('BootNotification', { reason: 'PowerUp', chargingStation: { vendorName: 'Volt', model: 'CFG-201' } });
      const token = await login(server);
      for (const row of rows16) await runRow(server, token, s16, row);
      for (const row of rows201) await runRow(server, token, s201, row);

      // Only the successful upload requests are counted.
      assert.equal(await metricValue(server, 'ocpp_commands_total', 'get_diagnostics'), 3);

      // The stored rows follow what the stations accepted, as it was sent.
      const all16 = await api(server, token, 'GET', path16('charging-profiles?active_only=false'));
      assert.equal(all16.status, 200);
      assert.equal(all16.json.data.profiles.length, 1);
      const row16 = all16.json.data.profiles[0];
      assert.deepEqual({ ...row16, id: undefined, created_at: undefined, updated_at: undefined }, {
        id: undefined, charge_point_id: CP16, evse_id: 1, profile_id: 1, stack_level: 0, purpose: 'TxDefaultProfile',
        kind: 'Absolute', valid_from: '2025-06-01T10:00:00+00:00',
        schedule_json: '{"chargingRateUnit":"W","chargingSchedulePeriod":[{"limit":11000.0,"startPeriod":0}]}',
        is_active: true, created_at: undefined, updated_at: undefined });
      assert.match(row16.created_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00$/);

      const active201 = await api(server, token, 'GET', path201('charging-profiles'));
      assert.deepEqual(active201.json.data.profiles.map((p) => [p.profile_id, p.purpose, p.is_active]),
        [[4, 'TxDefaultProfile', true]]);
      const all201 = await api(server, token, 'GET', path201('charging-profiles?active_only=false'));
      assert.deepEqual(all201.json.data.profiles.map((p) => [p.profile_id, p.purpose, p.recurrency_kind, p.is_active]),
        [[4, 'TxDefaultProfile', 'Daily', true], [3, 'ChargingStationMaxProfile', 'Daily', false]]);
      assert.equal(all201.json.data.profiles[1].schedule_json,
        '[{"chargingRateUnit":"A","chargingSchedulePeriod":[{"limit":16.5,"startPeriod":0}],"id":1}]');
      assert.equal(all201.json.data.profiles[1].valid_from, undefined);

      // Clearing everything of the station deactivates what is left; listing needs no station.
      await runRow(server, token, s201, { name: 'clear all', path: path201('charging-profile/clear'), body: {},
        action: 'ClearChargingProfile', reply: { status: 'Accepted' }, sent: {}, status: 200 });
      assert.deepEqual((await api(server, token, 'GET', path201('charging-profiles'))).json, ok({ profiles: [] }));
      assert.equal((await api(server, token, 'GET', path201('charging-profiles?active_only=maybe'))).status, 400);
      assert.deepEqual((await api(server, token, 'GET', '/api/v1/charge-points/NOPE/charging-profiles')).json,
        ok({ profiles: [] }));

      // An accepted profile whose record cannot be stored is no success.
      sql(server.dbPath, 'DROP TABLE charging_profiles');
      await runRow(server, token, s201, { name: 'accepted but not stored', path: path201('charging-profile/set'),
        body: { evse_id: 1, charging_profile: profile201 }, action: 'SetChargingProfile', reply: { status: 'Accepted' },
        sent: (p) => p, status: 500, error: /^Failed to save charging profile: Validation: Database error: / });
      assert.equal((await api(server, token, 'GET', path201('charging-profiles'))).status, 500);
    } finally {
      await s16.client.close({ force: true }).catch(() => {});
      await s201.client.close({ force: true }).catch(() => {});
      await server.stop();
    }
  });

function reportPart(requestId, seqNo, tbc, variables) {
  return {
    requestId, generatedAt: new Date().toISOString(), seqNo, tbc,
    reportData: variables.map(([component, variable, value]) => ({
      component: { name: component }, variable: { name: variable },
      variableAttribute: [{ type: 'Actual', value, mutability: 'ReadWrite' }],
      variableCharacteristics: { dataType: 'integer', supportsMonitoring: false },
    })),
  };
}

test('a base report is filled by its NotifyReport parts and read back', { skip: skipReason ?? false, timeout: 60000 },
  async () => {
    const server = await startCommandServer();
    const station = recordingStation(server, CP201, 'ocpp2.0.1');
    try {
      await station.client.connect();
      await station.client.call('BootNotification', { reason: 'PowerUp', chargingStation: { vendorName: 'Volt', model: 'R' } });
      const token = await login(server);

      const first = await runRow(server, token, station, { name: 'summary report', path: path201('report'),
        body: { report_base: 'SummaryInventory' }, action: 'GetBaseReport', reply: { status: 'Accepted' },
        sent: (p) => ({ requestId: clockRequestId(p.requestId), reportBase: 'SummaryInventory' }), status: 200 });
      const requestId = first.json.data.request_id;
      assert.deepEqual(first.json, ok({ status: 'Accepted', request_id: requestId }));
      assert.equal(station.calls[0].payload.requestId, requestId);

      // A second request within the same second gets an id of its own; refused, it opens nothing.
      const second = await runRow(server, token, station, { name: 'refused report', path: path201('report'),
        body: ['summaryinventory'], action: 'GetBaseReport', reply: { status: 'NotSupported' },
        sent: (p) => ({ requestId: p.requestId, reportBase: 'FullInventory' }), status: 200 });
      assert.notEqual(second.json.data.request_id, requestId);
      assert.equal((await api(server, token, 'GET', path201(`report?request_id=${second.json.data.request_id}`))).status, 404);

      const opened = await api(server, token, 'GET', path201('report'));
      assert.equal(opened.json.data.in_progress, true);
      assert.equal(opened.json.data.parts_received, 0);
      assert.equal('completed_at' in opened.json.data, false);

      await station.client.call('NotifyReport', reportPart(requestId, 0, true, [['OCPPCommCtrlr', 'HeartbeatInterval', '300']]));
      await station.client.call('NotifyReport', reportPart(requestId, 1, true, [['SecurityCtrlr', 'SecurityProfile', '1']]));
      await station.client.call('NotifyReport', reportPart(requestId, 2, false, [['EVSE', 'Power', '22000'], ['EVSE', 'Count', '2']]));

      for (const query of ['report', `report?request_id=${requestId}`]) {
        const read = await api(server, token, 'GET', path201(query));
        assert.equal(read.status, 200);
        const report = read.json.data;
        assert.equal(report.charge_point_id, CP201);
        assert.equal(report.request_id, requestId);
        assert.equal(report.in_progress, false);
        assert.equal(report.parts_received, 3);
        assert.match(report.started_at, /\+00:00$/);
        assert.ok(Date.parse(report.completed_at) >= Date.parse(report.started_at));
        assert.deepEqual(report.variables.map((v) => [v.component, v.variable, v.attributes[0].value]), [
          ['OCPPCommCtrlr', 'HeartbeatInterval', '300'], ['SecurityCtrlr', 'SecurityProfile', '1'],
          ['EVSE', 'Power', '22000'], ['EVSE', 'Count', '2']]);
        // The data type's text is the NotifyReport handling's.
        assert.deepEqual({ ...report.variables[0], data_type: undefined }, {
          component: 'OCPPCommCtrlr', variable: 'HeartbeatInterval',
          attributes: [{ type: 'Actual', value: '300', mutability: 'ReadWrite' }], data_type: undefined });
      }
      // Reading needs no live session.
      await station.client.close({ force: true });
      assert.equal((await api(server, token, 'GET', path201('report'))).status, 200);
      assert.equal((await api(server, token, 'GET', '/api/v1/charge-points/NOPE/report')).status, 404);
    } finally {
      await station.client.close({ force: true }).catch(() => {});
      await server.stop();
    }
  });
