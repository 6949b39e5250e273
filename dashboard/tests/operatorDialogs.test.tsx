import { beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '@/lib/api/client';
import { ChargePointsPage } from '@/pages/charge-points/ChargePointsPage';
import { TransactionsPage } from '@/pages/TransactionsPage';
import { failedReply, mountedPage, toastsShown as shown } from './page';

vi.mock('sonner', () => ({ toast: { success: vi.fn(), warning: vi.fn(), error: vi.fn(), info: vi.fn() } }));
vi.mock('@/lib/desktop', async (original) => ({
  ...(await original<typeof import('@/lib/desktop')>()),
  getServerStatus: vi.fn(async () => ({ running: true, api_port: 3000 })),
}));

const STATION = {
  id: 'CP-1', vendor: 'Volt', model: 'M', status: 'Online', is_online: true, registered_at: '2025-01-01T00:00:00Z',
  connectors: [{ connector_id: 1, status: 'Available', error_code: 'NoError' }],
};
const SESSION = {
  id: 42, charge_point_id: 'CP-1', connector_id: 1, id_tag: 'TAG', meter_start: 0, status: 'Active',
  energy_consumed_wh: null, started_at: new Date().toISOString(), stopped_at: null,
};

// The confirmations of the operator's two actions that touch a live session's money, as the
// operator meets them: what the dialog says, and how the server's answer is shown.
describe('operator dialogs', () => {
  const { show, click } = mountedPage();
  beforeEach(() => {
    vi.spyOn(apiClient, 'get').mockImplementation(async (url: string) => {
      if (url.startsWith('/api/v1/transactions')) return { data: { success: true, data: { items: [SESSION], total: 1 } } };
      return { data: { success: true, data: [STATION] } };
    });
  });

  const dialogText = () => document.body.querySelector('[role="dialog"] p')?.textContent;

  it('the force stop says that the station is not told and that its final reading completes the bill', async () => {
    await show(<TransactionsPage />);
    await click('Force Stop');
    expect(dialogText()).toBe('Are you sure you want to force stop transaction #42? '
      + 'The station is not told: if it keeps charging, its final meter reading completes the bill.');
  });

  const inProgress = "Cannot delete charge point 'CP-1' — transaction 42 is in progress";
  it.each([
    ['kept by its session', failedReply(409, inProgress), { success: [], warning: [inProgress], error: [] }],
    ['failing', failedReply(500, 'Validation: Database error: disk I/O error'),
      { success: [], warning: [], error: ['Validation: Database error: disk I/O error'] }],
    ['deleted', null, { success: ['Station deleted'], warning: [], error: [] }],
  ])('a station delete %s', async (_name, failure, expected) => {
    const del = vi.spyOn(apiClient, 'delete');
    if (failure) del.mockRejectedValue(failure);
    else del.mockResolvedValue({ data: { success: true, data: null } });
    await show(<ChargePointsPage />);
    await click('delete');
    expect(dialogText()).toBe('Are you sure you want to delete station CP-1? '
      + 'Its connectors and its whole transaction history are deleted with it. This action cannot be undone.');
    await click('Delete');
    expect(del).toHaveBeenCalledWith('/api/v1/charge-points/CP-1');
    expect(shown()).toEqual(expected);
  });
});
