import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import { errorText } from '@/lib/api/client';
import { postGetVariables, postSetVariables } from '@/lib/api/commands';
import { toastStationAnswer } from './stationCommand';

export function VariablesPanel({ stationId, online }: { stationId: string; online: boolean }) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const [getForm, setGetForm] = useState({ component: '', variable: '' });
  const [setForm, setSetForm] = useState({ component: '', variable: '', value: '' });
  const [result, setResult] = useState<unknown>(undefined);

  const run = async (call: () => Promise<unknown>, onDone: (reply: unknown) => void) => {
    setBusy(true);
    try {
      onDone(await call());
    } catch (e) {
      toast.error(errorText(e, t('common.error')));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="space-y-4">
      <p className="text-sm text-muted-foreground">{t('charge_points.config_hint_201')}</p>
      <Card>
        <CardHeader><CardTitle className="text-base">{t('charge_points.get_variable')}</CardTitle></CardHeader>
        <CardContent className="space-y-4">
          <div className="grid grid-cols-1 gap-2 sm:grid-cols-[1fr_1fr_auto]">
            <Input placeholder={t('charge_points.component')} value={getForm.component}
              onChange={(e) => setGetForm({ ...getForm, component: e.target.value })} />
            <Input placeholder={t('charge_points.variable')} value={getForm.variable}
              onChange={(e) => setGetForm({ ...getForm, variable: e.target.value })} />
            <Button size="sm" className="h-10" disabled={!online || busy || !getForm.component || !getForm.variable}
              onClick={() => void run(() => postGetVariables(stationId, getForm.component, getForm.variable), (reply) => {
                setResult(reply);
                toastStationAnswer(t, reply, t('charge_points.get_variable'), t('charge_points.cmd_sent'));
              })}>
              {t('charge_points.get')}
            </Button>
          </div>
          {result !== undefined && (
            <pre className="max-h-64 overflow-auto rounded-md bg-muted p-3 font-mono text-xs">{JSON.stringify(result, null, 2)}</pre>
          )}
        </CardContent>
      </Card>
      <Card>
        <CardHeader><CardTitle className="text-base">{t('charge_points.set_variable')}</CardTitle></CardHeader>
        <CardContent>
          <div className="grid grid-cols-1 gap-2 sm:grid-cols-[1fr_1fr_1fr_auto]">
            <Input placeholder={t('charge_points.component')} value={setForm.component}
              onChange={(e) => setSetForm({ ...setForm, component: e.target.value })} />
            <Input placeholder={t('charge_points.variable')} value={setForm.variable}
              onChange={(e) => setSetForm({ ...setForm, variable: e.target.value })} />
            <Input placeholder={t('charge_points.value')} value={setForm.value}
              onChange={(e) => setSetForm({ ...setForm, value: e.target.value })} />
            <Button size="sm" className="h-10" disabled={!online || busy || !setForm.component || !setForm.variable || !setForm.value}
              onClick={() => void run(() => postSetVariables(stationId, setForm.component, setForm.variable, setForm.value),
                (reply) => toastStationAnswer(t, reply, t('charge_points.set_variable'), t('charge_points.config_saved')))}>
              {t('charge_points.set')}
            </Button>
          </div>
        </CardContent>
      </Card>
    </div>
  );
}
