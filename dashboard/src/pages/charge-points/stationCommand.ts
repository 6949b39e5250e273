import { useState } from 'react';
import type { TFunction } from 'i18next';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '@/lib/api/client';
import { ACCEPTED, stationRefusal } from '@/lib/api/commands';

/**
 * Toasts a station's answer to a command: `sent` when it did what was asked, else a warning with
 * the command's label and the station's own status (a refusal is not a success). True on success.
 */
export function toastStationAnswer(
  t: TFunction, reply: unknown, label: string, sent: string, success: readonly string[] = ACCEPTED,
): boolean {
  const refused = stationRefusal(reply, success);
  if (refused === null) {
    toast.success(sent);
    return true;
  }
  toast.warning(`${label}: ${t('charge_points.cmd_refused', { status: refused })}`);
  return false;
}

/**
 * One command at a time with its toast. `success` null: the reply is the server's own (no station
 * answered), so only a failed call is reported otherwise than as sent.
 */
export function useStationCommand({ labelled, onDone }: { labelled: boolean; onDone?: () => void }) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);

  const run = async (label: string, call: () => Promise<unknown>, success: readonly string[] | null = ACCEPTED) => {
    setBusy(true);
    try {
      const reply = await call();
      const sent = labelled ? `${label}: ${t('charge_points.cmd_sent')}` : t('charge_points.cmd_sent');
      if (success === null) toast.success(sent);
      else toastStationAnswer(t, reply, label, sent, success);
    } catch (e) {
      toast.error(errorText(e, t('common.error')));
    } finally {
      // A refused or failed command may still have changed the station: read it again either way.
      onDone?.();
      setBusy(false);
    }
  };

  return { busy, run };
}
