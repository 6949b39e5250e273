import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { AxiosError, AxiosHeaders } from 'axios';
import { toast } from 'sonner';
import i18n from '@/i18n';
import { apiClient } from '@/lib/api/client';
import { ChargePointsPage } from '@/pages/charge-points/ChargePointsPage';
import { TransactionsPage } from '@/pages/TransactionsPage';

vi.mock('sonner', () => ({ toast: { success: vi.fn(), warning: vi.fn(), error: vi.fn(), info: vi.fn() } }));
vi.mock('@/lib/desktop', async (original) => ({
  ...(await original<typeof import('@/lib/desktop')>()),
  getServerStatus: vi.fn(async () => ({ running: true, api_port: 3000 })),
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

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
  let container: HTMLDivElement;
  let root: Root;

  beforeAll(async () => {
    await i18n.changeLanguage('en');
  });
  beforeEach(() => {
    for (const f of [toast.success, toast.warning, toast.error]) vi.mocked(f).mockClear();
    vi.spyOn(apiClient, 'get').mockImplementation(async (url: string) => {
      if (url.startsWith('/api/v1/transactions')) return { data: { success: true, data: { items: [SESSION], total: 1 } } };
      return { data: { success: true, data: [STATION] } };
    });
    container = document.createElement('div');
    document.body.append(container);
    root = createRoot(container);
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    vi.restoreAllMocks();
  });

  const refused = (status: number, error: string) => {
    const response = { status, statusText: '', headers: {}, config: { headers: new AxiosHeaders() }, data: { success: false, data: null, error } };
    return new AxiosError(String(status), 'ERR_BAD_REQUEST', undefined, undefined, response);
  };
  // The dialog is portalled to the body.
  const button = (name: string) => [...document.body.querySelectorAll('button')].find(
    (b) => b.textContent === name || b.getAttribute('aria-label') === name || b.getAttribute('title') === name);
  const click = async (name: string) => {
    const b = button(name);
    expect(b, name).toBeDefined();
    await act(async () => {
      b!.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    });
  };
  const dialogText = () => document.body.querySelector('[role="dialog"] p')?.textContent;
  const shown = () => ({
    success: vi.mocked(toast.success).mock.calls.map((c) => c[0]),
    warning: vi.mocked(toast.warning).mock.calls.map((c) => c[0]),
    error: vi.mocked(toast.error).mock.calls.map((c) => c[0]),
  });

  it('the force stop says that the station is not told and that its final reading completes the bill', async () => {
    await act(async () => root.render(<TransactionsPage />));
    await click('Force Stop');
    expect(dialogText()).toBe('Are you sure you want to force stop transaction #42? '
      + 'The station is not told: if it keeps charging, its final meter reading completes the bill.');
  });

  const inProgress = "Cannot delete charge point 'CP-1' — transaction 42 is in progress";
  it.each([
    ['kept by its session', refused(409, inProgress), { success: [], warning: [inProgress], error: [] }],
    ['failing', refused(500, 'Validation: Database error: disk I/O error'),
      { success: [], warning: [], error: ['Validation: Database error: disk I/O error'] }],
    ['deleted', null, { success: ['Station deleted'], warning: [], error: [] }],
  ])('a station delete %s', async (_name, failure, expected) => {
    const del = vi.spyOn(apiClient, 'delete');
    if (failure) del.mockRejectedValue(failure);
    else del.mockResolvedValue({ data: { success: true, data: null } });
    await act(async () => root.render(<ChargePointsPage />));
    await click('delete');
    expect(dialogText()).toBe('Are you sure you want to delete station CP-1? '
      + 'Its connectors and its whole transaction history are deleted with it. This action cannot be undone.');
    await click('Delete');
    expect(del).toHaveBeenCalledWith('/api/v1/charge-points/CP-1');
    expect(shown()).toEqual(expected);
  });
});
