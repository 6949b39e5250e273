import { describe, expect, it, vi } from 'vitest';
import { apiClient } from '@/lib/api/client';
import { ACCEPTED, UNLOCKED, stationRefusal } from '@/lib/api/commands';
import type { ConnectorDto, TransactionDto } from '@/lib/api/types';
import { CommandsPanel } from '@/pages/charge-points/CommandsPanel';
import { ConnectorCard } from '@/pages/charge-points/ConnectorCard';
import { failedReply, mountedPage, toastsShown as shown } from './page';

vi.mock('sonner', () => ({ toast: { success: vi.fn(), warning: vi.fn(), error: vi.fn(), info: vi.fn() } }));

describe('stationRefusal', () => {
  it.each([
    [{ status: 'Accepted', message: 'Reset accepted' }, ACCEPTED, null],
    [{ status: 'Rejected', message: 'Reset rejected by charge point' }, ACCEPTED, 'Rejected'],
    [{ status: 'NotImplemented' }, ACCEPTED, 'NotImplemented'],
    [{ status: 'Scheduled' }, ACCEPTED, 'Scheduled'],
    [{ status: 'RebootRequired' }, ACCEPTED, 'RebootRequired'],
    [{ status: 'Unlocked' }, UNLOCKED, null],
    [{ status: 'Accepted' }, UNLOCKED, 'Accepted'],
    [{ status: 'UnlockFailed' }, UNLOCKED, 'UnlockFailed'],
    [{ status: 'accepted' }, ACCEPTED, 'accepted'],
    [{ results: [{ status: 'Accepted' }, { status: 'Accepted' }] }, ACCEPTED, null],
    [{ results: [{ status: 'Accepted' }, { status: 'UnknownVariable' }, { status: 'Rejected' }] }, ACCEPTED, 'UnknownVariable'],
    [{ results: [] }, ACCEPTED, null],
    [{ status: 'Accepted', results: [{ status: 'Rejected' }] }, ACCEPTED, null],
    [{ request_id: 3 }, ACCEPTED, null],
    [null, ACCEPTED, null],
    [undefined, ACCEPTED, null],
    [{ status: 7 }, ACCEPTED, null],
  ])('%j against %j → %s', (reply, success, refused) => {
    expect(stationRefusal(reply, success)).toBe(refused);
  });
});

// The panels as the operator uses them: a click, the server's reply, the toast shown.
describe('command toasts', () => {
  const { show, click } = mountedPage();

  const ok = (data: unknown) => ({ data: { success: true, data } });

  // The server's reply to every command call: its data, or (null) a failed call.
  const answering = (reply: unknown) => {
    const post = vi.spyOn(apiClient, 'post');
    if (reply === null) post.mockRejectedValue(failedReply(500, 'Charge point did not answer'));
    else post.mockResolvedValue(ok(reply));
  };

  it.each([
    ['Hard Reset', { status: 'Accepted', message: 'Reset accepted' }, { success: ['Hard Reset: Command sent'], warning: [], error: [] }],
    ['Hard Reset', { status: 'Rejected', message: 'Reset rejected by charge point' },
      { success: [], warning: ['Hard Reset: Station answered: Rejected'], error: [] }],
    ['Clear Cache', { status: 'Rejected' }, { success: [], warning: ['Clear Cache: Station answered: Rejected'], error: [] }],
    ['Heartbeat', { status: 'NotImplemented' }, { success: [], warning: ['Heartbeat: Station answered: NotImplemented'], error: [] }],
    ['Soft Reset', null, { success: [], warning: [], error: ['Charge point did not answer'] }],
  ])('the commands panel: %s answered %j', async (name, reply, expected) => {
    answering(reply);
    await show(<CommandsPanel stationId="CP-1" online connectors={[]} ocpp201={false} idTags={[]} />);
    await click(name);
    expect(shown()).toEqual(expected);
  });

  const connector: ConnectorDto = {
    connector_id: 1, status: 'Charging', error_code: 'NoError', error_info: null,
  } as unknown as ConnectorDto;
  const transaction = { id: 42, id_tag: 'TAG', started_at: new Date().toISOString() } as unknown as TransactionDto;

  it.each([
    ['Unlock', { status: 'Unlocked' }, { success: ['Command sent'], warning: [], error: [] }],
    ['Unlock', { status: 'UnlockFailed' }, { success: [], warning: ['Unlock: Station answered: UnlockFailed'], error: [] }],
    ['Disable', { status: 'Rejected' }, { success: [], warning: ['Disable: Station answered: Rejected'], error: [] }],
    ['Remote Stop', { status: 'Accepted' }, { success: ['Command sent'], warning: [], error: [] }],
    ['Remote Stop', { status: 'Rejected' }, { success: [], warning: ['Remote Stop: Station answered: Rejected'], error: [] }],
    ['Remote Stop', null, { success: [], warning: [], error: ['Charge point did not answer'] }],
  ])('the connector card: %s answered %j', async (name, reply, expected) => {
    answering(reply);
    const refresh = vi.fn();
    await show(<ConnectorCard connector={connector} stationId="CP-1" online transaction={transaction} idTags={[]} onRefresh={refresh} />);
    await click(name);
    expect(shown()).toEqual(expected);
    // Read again after every command: a failed one may still have changed the station.
    expect(refresh).toHaveBeenCalledTimes(1);
  });

  it('the connector card: a force stop is the server\'s own answer, whatever the session\'s status', async () => {
    answering({ id: 42, status: 'Completed' });
    const stuck = { ...connector, status: 'Available' } as ConnectorDto;
    await show(<ConnectorCard connector={stuck} stationId="CP-1" online transaction={transaction} idTags={[]} onRefresh={() => {}} />);
    await click('Force Stop');
    expect(shown()).toEqual({ success: ['Command sent'], warning: [], error: [] });
  });
});
